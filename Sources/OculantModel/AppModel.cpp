#include "OculantModel/AppModel.h"

#include "OculantControl/Package/PackageHandoffStore.h"
#include "OculantCore/ClosedLid/Service/ClosedLidStopReason.h"
#include "OculantCore/ClosedLid/Session/ClosedLidMarkerStore.h"
#include "OculantCore/Holds/StateStore.h"
#include "OculantCore/Power/AssertionControlling.h"
#include "OculantCore/Triggers/TriggerStore.h"
#include "OculantModel/AppServices.h"
#include "OculantModel/ModelText.h"
#include "OculantModel/Features/AutomationFeature.h"
#include "OculantModel/Features/ClosedLidFeature.h"
#include "OculantModel/Features/ControlFeature.h"
#include "OculantModel/Features/HistoryFeature.h"
#include "OculantModel/Features/HoldsFeature.h"
#include "OculantModel/Features/ImportsFeature.h"
#include "OculantModel/Features/LifecycleFeature.h"
#include "OculantModel/Features/SettingsFeature.h"
#include "OculantModel/Features/StatusPresentation.h"
#include "OculantModel/Features/TriggersFeature.h"
#include "OculantModel/SettingsFile.h"
#include "OculantModel/UserAsking.h"
#include "OculantPlatform/Foundation/Clock.h"
#include "OculantPlatform/Foundation/Executor.h"
#include "OculantPlatform/Foundation/FileErrorText.h"
#include "OculantPlatform/Foundation/Files.h"
#include "OculantPlatform/Foundation/Log.h"
#include "OculantPlatform/Foundation/SetAside.h"
#include "OculantServices/ClosedLid/ClosedLidControlling.h"
#include "OculantServices/Downloads/DownloadHolds.h"
#include "OculantServices/DriveAlive/DriveAliveControlling.h"
#include "OculantServices/Feedback/FeedbackControlling.h"
#include "OculantServices/Glyphs/BuiltInGlyphImages.h"
#include "OculantServices/Glyphs/CustomGlyphStoring.h"
#include "OculantServices/Updates/AppUpdating.h"

#include <stdexcept>
#include <utility>

namespace oculant {

namespace {

std::string describe(const std::exception& error) {
    return failureText(error);
}

// Every member of the record is required: a missing one is the caller's mistake, reported
// before anything is built.
void requireComplete(const AppServices& services) {
    const std::pair<bool, const char*> members[] = {
        {services.readPower != nullptr, "readPower"},
        {services.assertions != nullptr, "assertions"},
        {services.executor != nullptr, "executor"},
        {services.clock != nullptr, "clock"},
        {services.closedLid != nullptr, "closedLid"},
        {services.helperMigration != nullptr, "helperMigration"},
        {services.closedLidPermission != nullptr, "closedLidPermission"},
        {services.updater != nullptr, "updater"},
        {services.loginItems != nullptr, "loginItems"},
        {services.feedback != nullptr, "feedback"},
        {services.driveAlive != nullptr, "driveAlive"},
        {services.triggerSources != nullptr, "triggerSources"},
        {services.glyphImageDecoder != nullptr, "glyphImageDecoder"},
        {services.customGlyphs != nullptr, "customGlyphs"},
        {services.asking != nullptr, "asking"},
    };
    for (const auto& [present, name] : members)
        if (!present)
            throw std::invalid_argument(std::string("AppServices.") + name + " is missing.");
}

} // namespace

// What the launch read from the state directory.
struct AppModel::Launch {
    ModelCore::Launch core;
    std::vector<TriggerRule> rules;
    std::optional<std::string> rulesFailure;
    std::unique_ptr<StateStore> store;

    // Every load failure becomes a state: the message, settings recovery, paused automation.
    explicit Launch(const AppServices& services) {
        const auto& directory = services.endpoint.stateDirectory;
        store = std::make_unique<StateStore>(directory, services.writeHoldsFile);
        std::optional<std::string> message;

        // 1. Settings: an unreadable file puts the model into recovery; a missing one means
        // defaults.
        SettingsLoad loaded = SettingsFile(directory).load(core.settingsStamp);
        core.settings = loaded.settings;
        core.settingsRecoveryIssue = loaded.recoveryIssue;
        if (loaded.message)
            message = loaded.message;

        // 2. Trigger rules. A file that cannot be read is set aside, unread, and named; the rules
        // of the other file still count.
        try {
            auto triggers = TriggerStore(directory).loadSettingAside();
            rules = std::move(triggers.rules);
            for (const auto& kept : triggers.setAside) {
                std::string text = TriggersFeature::loadFailureText(std::runtime_error(kept.reason));
                if (!text.empty() && text.back() != '.')
                    text += '.';
                text += " The file is kept as " + kept.keptAs.string() + ".";
                message = message && message->starts_with("Couldn't load triggers: ") ? *message + " " + text : text;
                core.keptTriggerFiles = core.keptTriggerFiles ? *core.keptTriggerFiles + " " + text : text;
                Log("AppModel").error("{}", text);
            }
        } catch (const std::exception& error) {
            rulesFailure = TriggersFeature::loadFailureText(error);
            message = rulesFailure;
        }

        // 3. Saved holds: never read in settings recovery. A file that is not read is set aside,
        // unread, before anything is saved over it (now, or at a later save while it cannot be).
        if (!core.settingsRecoveryIssue) {
            try {
                core.snapshot = store->load();
                if (const std::size_t cut = store->labelsCut()) {
                    core.cutLabels =
                        ModelText::cutLabels(cut, "saved hold", "saved holds") + keepUncutHolds();
                    Log("AppModel").info("{}", *core.cutLabels);
                }
            } catch (const std::exception& error) {
                core.snapshot = EngineSnapshot{{}, true};
                // Once the file is out of the way, what happened is said without what to do.
                std::string kept;
                const std::string why = keepUnreadHolds(kept) ? faultText(error) : failureText(error);
                message = "Couldn't read saved holds. Automation is paused: " + why + kept;
                core.unreadHolds = "Couldn't read saved holds at start: " + why;
                Log("AppModel").error("{}", *message);
            }
        } else if (std::error_code error; std::filesystem::symlink_status(store->file(), error).type() !=
                                          std::filesystem::file_type::not_found) {
            core.unreadHolds = std::string("Saved holds weren't restored because settings couldn't be read.");
            core.unreadHoldsSkipped = true;
            store->markUnread();
            std::string note = *core.unreadHolds;
            keepUnreadHolds(note);
            Log("AppModel").error("{}", note);
        }

        // 4. Download watches the last run saved ended with it: the message says so.
        if (auto ended = DownloadHolds::endedByRestart(core.snapshot))
            message = std::move(ended);
        core.message = message;
    }

    // Keeps holds.json as it was, with the labels it held whole, before the shortened ones are
    // saved over it: the file is renamed into recovery/ and the holds as read written at once, so
    // that a start after a crash still finds them. When they cannot be written the file goes back
    // to its place, to be set aside before a later save replaces it. Returns what the user is told.
    std::string keepUncutHolds() {
        std::optional<std::filesystem::path> kept;
        try {
            kept = store->setAsideUnread();
        } catch (const std::exception& error) {
            store->markUnread();
            return " The file as it was could not be set aside yet (" + failureText(error) +
                   "), so nothing is saved over it until it is.";
        }
        if (!kept)
            return {};
        try {
            store->save(core.snapshot);
        } catch (const std::exception&) {
            // The file goes back, and is set aside again before a later save replaces it.
            std::error_code error;
            const auto standing = std::filesystem::symlink_status(store->file(), error).type();
            if (standing == std::filesystem::file_type::not_found) {
                std::filesystem::rename(*kept, store->file(), error);
                if (!error) {
                    store->markUnread();
                    return " The file as it was is kept before anything is saved over it.";
                }
            }
        }
        return " The file as it was is kept as " + kept->string() + ".";
    }

    // Sets the unread holds file aside and adds what became of it to `text`. True when it is out
    // of the way now.
    bool keepUnreadHolds(std::string& text) {
        try {
            core.unreadableHoldsCopy = store->setAsideUnread();
            if (core.unreadableHoldsCopy)
                text += " The file is kept as " + core.unreadableHoldsCopy->string() + ".";
            return true;
        } catch (const std::exception& keepError) {
            core.unreadHoldsNotKept = failureText(keepError);
            text += " Couldn't set the file aside, so nothing is saved over it until it can be: " +
                    *core.unreadHoldsNotKept;
            return false;
        }
    }
};

std::shared_ptr<AppModel> AppModel::create(AppServices services) {
    requireComplete(services);
    Launch launch(services);
    std::shared_ptr<AppModel> model(new AppModel(services, launch));
    model->m_core.setOwner(model);
    model->wireCallbacks();
    return model;
}

// The features, in the order they are built; each keeps references to those before it. The
// triggers come first: closed lid reaches them, and they keep a reference to closed lid that they
// use only once both exist.
struct AppModel::Features {
    Features(AppModel& model, AppServices& services, Launch& launch)
        : triggers(model.m_core, closedLid, std::move(services.triggerSources), std::move(launch.rules),
                   services.triggerPollInterval, std::move(launch.rulesFailure)),
          closedLid(model.m_core, triggers, std::move(services.closedLid),
                    std::move(services.helperMigration), std::move(services.closedLidPermission),
                    *model.m_feedback, *model.m_asking, launch.core.snapshot),
          holds(model.m_core, triggers, *model.m_feedback, *model.m_driveAlive, *model.m_asking),
          history(model.m_core, *model.m_feedback, std::move(services.readHistoryFile)),
          settingsChanges(model.m_core, *model.m_asking, *model.m_driveAlive),
          status(model.m_core,
                 std::make_unique<BuiltInGlyphImages>(services.resourceBundle, services.glyphImageDecoder),
                 *model.m_customGlyphs),
          imports(model.m_core, *model.m_customGlyphs, status, *model.m_feedback),
          lifecycle(model.m_core, closedLid, triggers, holds, *model.m_feedback,
                    std::move(services.loginItems), services.program),
          control(model.m_core, closedLid, lifecycle, status, triggers, history, model.m_processID),
          automation(model.m_core, holds, closedLid, triggers, control) {}

    TriggersFeature triggers;
    ClosedLidFeature closedLid;
    HoldsFeature holds;
    HistoryFeature history;
    SettingsFeature settingsChanges;
    StatusPresentation status;
    ImportsFeature imports;
    LifecycleFeature lifecycle;
    ControlFeature control;
    AutomationFeature automation;
};

AppModel::AppModel(AppServices& services, Launch& launch)
    : m_processID(services.processID), m_asking(std::move(services.asking)),
      m_feedback(std::move(services.feedback)), m_driveAlive(std::move(services.driveAlive)),
      m_customGlyphs(std::move(services.customGlyphs)),
      m_core(*services.executor, *services.clock, services.endpoint, services.user, std::move(services.readPower),
             std::move(launch.store), std::move(services.assertions), std::move(services.updater),
             launch.core, *this, services.saveRetryInterval.value_or(ModelCore::saveRetryInterval)),
      m_features(std::make_unique<Features>(*this, services, launch)) {}

AppModel::~AppModel() = default;

HoldsFeature& AppModel::holds() {
    return m_features->holds;
}

const HoldsFeature& AppModel::holds() const {
    return m_features->holds;
}

TriggersFeature& AppModel::triggers() {
    return m_features->triggers;
}

const TriggersFeature& AppModel::triggers() const {
    return m_features->triggers;
}

ClosedLidFeature& AppModel::closedLid() {
    return m_features->closedLid;
}

const ClosedLidFeature& AppModel::closedLid() const {
    return m_features->closedLid;
}

HistoryFeature& AppModel::history() {
    return m_features->history;
}

const HistoryFeature& AppModel::history() const {
    return m_features->history;
}

SettingsFeature& AppModel::settingsChanges() {
    return m_features->settingsChanges;
}

const SettingsFeature& AppModel::settingsChanges() const {
    return m_features->settingsChanges;
}

StatusPresentation& AppModel::status() {
    return m_features->status;
}

const StatusPresentation& AppModel::status() const {
    return m_features->status;
}

ImportsFeature& AppModel::imports() {
    return m_features->imports;
}

LifecycleFeature& AppModel::lifecycle() {
    return m_features->lifecycle;
}

const LifecycleFeature& AppModel::lifecycle() const {
    return m_features->lifecycle;
}

ControlFeature& AppModel::control() {
    return m_features->control;
}

AutomationFeature& AppModel::automation() {
    return m_features->automation;
}

void AppModel::wireCallbacks() {
    std::weak_ptr<AppModel> weak = weak_from_this();
    auto announce = [weak] {
        if (auto model = weak.lock())
            model->announceChange();
    };
    ClosedLidControlling& controller = m_features->closedLid.controller();
    controller.onChange = [weak] {
        if (auto model = weak.lock()) {
            model->m_features->closedLid.controllerChanged();
            model->tellSetAsideEntries();
            model->announceChange();
        }
    };
    controller.onEnded = [weak](const std::string& text) {
        auto model = weak.lock();
        if (!model)
            return;
        // A state folder that cannot be written because of what stands at its own path is
        // said in words naming that path.
        const auto problem = stateFolderProblem(model->stateDirectory());
        const bool folder = text == description(ClosedLidStopReason::stateFolderUnusable);
        model->m_features->closedLid.ended(folder && problem ? *problem : text);
    };
    m_driveAlive->onChange = announce;
    m_feedback->onChange = announce;
    AppUpdating& updater = m_core.updater();
    updater.onChange = announce;
    updater.activity = [weak] {
        auto model = weak.lock();
        return model ? model->m_features->lifecycle.updateActivity() : UpdateActivity::starting;
    };
    m_features->settingsChanges.followDriveAliveGrants();
}

void AppModel::tellSetAsideEntries() {
    auto entries = takeSetAsideNotices();
    // What the crash-recovery watchdog set aside while this application was gone or not
    // answering, which it noted in the state folder.
    for (auto& noted : ClosedLidMarkerStore::inDirectory(stateDirectory()).takeRecordedSetAsides())
        entries.push_back(std::move(noted));
    if (entries.empty())
        return;
    std::string text;
    for (const auto& entry : entries) {
        const std::string line = setAsideText(entry);
        m_core.log().info("{}", line);
        text += (text.empty() ? "" : " ") + line;
    }
    m_core.setStateFolderNote(text);
    setMessage(text);
    announceChange();
}

void AppModel::begin() {
    m_core.markBegun();
    m_features->closedLid.start();

    // 1. Saves cut short by a crash leave their temporary files behind. The application that
    // begins owns the state directory, so none of them belongs to a save under way. A link
    // where "recovery" goes is never followed out of the state folder.
    for (const bool recovery : {false, true}) {
        const auto folder = recovery ? stateDirectory() / recoveryFolderName : stateDirectory();
        if (const std::size_t removed = removeAbandonedTemporaryFiles(folder, !recovery))
            m_core.log().info("Removed {} unfinished save(s) in {}", removed, folder.string());
    }

    // 2. What was set aside in the state folder at start is told.
    tellSetAsideEntries();

    // 3. A package preparation of the previous run handed over its record; it is read once.
    bool helperWasApproved = false;
    PackageHandoffStore handoff(stateDirectory());
    try {
        if (auto record = handoff.peek())
            helperWasApproved = record->helperWasApproved;
    } catch (const std::exception&) {
        // An unreadable record is dropped below like any other.
    }
    try {
        handoff.clear();
    } catch (const std::exception& error) {
        setMessage("Couldn't clear package preparation: " + describe(error));
    }

    // 4. A helper migration that needs attention says so, and the restored holds are committed.
    if (const auto attention = m_features->closedLid.migrationAttention())
        setMessage(*attention);
    m_core.commit();

    // 5. The automatic start at launch, when the settings ask for it.
    if (settings().startAtLaunch && m_core.allowNewWork(false))
        m_features->holds.automaticStart("At launch");

    // 6. The migration and the permission check run as one task after start-up.
    std::weak_ptr<AppModel> weak = weak_from_this();
    m_core.executor().post([weak, helperWasApproved] {
        if (auto model = weak.lock())
            model->m_features->closedLid.checkAfterLaunch(helperWasApproved);
    });

    // 7. The updater starts, and the trigger rules are evaluated.
    m_core.updater().start();
    m_features->triggers.refresh();
}

void AppModel::holdsEdited(WakeEngine& engine) {
    m_features->triggers.powerGuardEnded(engine);
}

void AppModel::holdsChanging() {
    m_features->triggers.disarmUnlessAutomated();
    m_features->holds.forgetEndedDownloads();
    m_features->triggers.stopMonitorWhilePaused();
}

void AppModel::recordHistory() {
    m_features->history.record();
}

void AppModel::assertionsSynchronized(bool held) {
    m_features->holds.configureDriveAlive(held);
}

void AppModel::closedLidResetAsked() {
    m_features->closedLid.queueReset();
}

void AppModel::holdsCommitted(bool stands) {
    m_features->holds.updateTimer();
    m_features->triggers.holdsCommitted(stands);
    m_features->closedLid.holdsCommitted();
}

void AppModel::settingsApplied(const AppSettings& previous) {
    const AppSettings& settings = m_core.settings();
    if (settings.closedLidBatteryFloor != previous.closedLidBatteryFloor ||
        settings.closedLidBatteryMinutes != previous.closedLidBatteryMinutes ||
        settings.closedLidACOnly != previous.closedLidACOnly ||
        settings.overrideLowPower != previous.overrideLowPower) {
        m_features->triggers.disarm();
        // Closed lid started under the old limits no longer holds.
        if (m_core.engine().desiredState().closedLid)
            m_core.change([](WakeEngine& engine) { engine.clearClosedLidRequests(); },
                          {.readPower = false, .keepUnsaved = true});
    }
    if (settings.historyEnabled != previous.historyEnabled ||
        settings.historyRetentionDays != previous.historyRetentionDays)
        m_features->history.needCompaction();
    if (settings.triggersEnabled != previous.triggersEnabled)
        m_features->triggers.reconcile(m_features->triggers.lastInputs());

    m_features->holds.refreshPower();
}

} // namespace oculant
