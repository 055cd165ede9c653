#include "OculantModel/AppModel.h"

#include "OculantControl/Package/PackageHandoffStore.h"
#include "OculantCore/Holds/StateStore.h"
#include "OculantCore/Power/AssertionControlling.h"
#include "OculantCore/Triggers/TriggerStore.h"
#include "OculantModel/AppServices.h"
#include "OculantModel/SettingsFile.h"
#include "OculantModel/UserAsking.h"
#include "OculantPlatform/Foundation/Clock.h"
#include "OculantPlatform/Foundation/Executor.h"
#include "OculantPlatform/Foundation/Files.h"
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
    return error.what();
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
    std::unique_ptr<StateStore> store;

    // Every load failure becomes a state: the message, settings recovery, paused automation.
    explicit Launch(const AppServices& services) {
        const auto& directory = services.endpoint.stateDirectory;
        store = std::make_unique<StateStore>(directory, services.writeHoldsFile);
        std::optional<std::string> message;

        // 1. Settings: an unreadable file puts the model into recovery; a missing one means
        // defaults.
        SettingsLoad loaded = SettingsFile(directory).load();
        core.settings = loaded.settings;
        core.settingsRecoveryIssue = loaded.recoveryIssue;
        if (loaded.message)
            message = loaded.message;

        // 2. Trigger rules.
        try {
            rules = TriggerStore(directory).load();
        } catch (const std::exception& error) {
            message = "Couldn't load triggers: " + describe(error);
        }

        // 3. Saved holds: never read in settings recovery.
        if (!core.settingsRecoveryIssue) {
            try {
                core.snapshot = store->load();
            } catch (const std::exception& error) {
                message = "Couldn't read saved holds. Automation is paused: " + describe(error);
                core.snapshot = EngineSnapshot{{}, true};
                // The first save replaces the file: keep its bytes under recovery/ before that.
                try {
                    store->keepUnreadableCopy();
                } catch (const std::exception& copyError) {
                    *message += " Couldn't keep a copy of the file: " + describe(copyError) + ".";
                }
            }
        }

        // 4.
        if (auto ended = DownloadHolds::endedByRestart(core.snapshot))
            message = std::move(ended);
        core.message = message;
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

AppModel::AppModel(AppServices& services, Launch& launch)
    : m_processID(services.processID), m_asking(std::move(services.asking)),
      m_feedback(std::move(services.feedback)), m_driveAlive(std::move(services.driveAlive)),
      m_customGlyphs(std::move(services.customGlyphs)),
      m_core(*services.executor, *services.clock, services.endpoint, std::move(services.readPower),
             std::move(launch.store), std::move(services.assertions), std::move(services.updater),
             launch.core, *this),
      m_triggers(m_core, m_closedLid, std::move(services.triggerSources), std::move(launch.rules)),
      m_closedLid(m_core, m_triggers, std::move(services.closedLid), std::move(services.helperMigration),
                  std::move(services.closedLidPermission), *m_feedback, *m_asking, launch.core.snapshot),
      m_holds(m_core, m_triggers, *m_feedback, *m_driveAlive, *m_asking),
      m_history(m_core, m_triggers, *m_feedback), m_settingsChanges(m_core, *m_asking, *m_driveAlive),
      m_status(m_core,
               std::make_unique<BuiltInGlyphImages>(services.resourceBundle, services.glyphImageDecoder),
               *m_customGlyphs),
      m_imports(m_core, *m_customGlyphs, m_status, *m_feedback),
      m_lifecycle(m_core, m_closedLid, m_triggers, m_holds, m_history, *m_feedback,
                  std::move(services.loginItems)),
      m_control(m_core, m_closedLid, m_lifecycle, m_status, m_processID),
      m_automation(m_core, m_holds, m_closedLid, m_triggers, m_control) {}

AppModel::~AppModel() = default;

void AppModel::wireCallbacks() {
    std::weak_ptr<AppModel> weak = weak_from_this();
    auto announce = [weak] {
        if (auto model = weak.lock())
            model->announceChange();
    };
    ClosedLidControlling& controller = m_closedLid.controller();
    controller.onChange = announce;
    controller.onEnded = [weak](const std::string& text) {
        if (auto model = weak.lock())
            model->m_closedLid.ended(text);
    };
    m_driveAlive->onChange = announce;
    m_feedback->onChange = announce;
    AppUpdating& updater = m_core.updater();
    updater.onChange = announce;
    updater.activity = [weak] {
        auto model = weak.lock();
        return model ? model->m_lifecycle.updateActivity() : UpdateActivity::starting;
    };
    m_settingsChanges.followDriveAliveGrants();
}

void AppModel::begin() {
    m_core.markBegun();
    m_closedLid.start();

    // 1. Saves cut short by a crash leave their temporary files behind. The application that
    // begins owns the state directory, so none of them belongs to a save under way.
    for (const auto& folder : {stateDirectory(), stateDirectory() / recoveryFolderName})
        if (const std::size_t removed = removeAbandonedTemporaryFiles(folder))
            m_core.log().info("Removed {} unfinished save(s) in {}", removed, folder.string());

    // 2. A package preparation of the previous run handed over its record; it is read once.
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

    // 3.
    if (const auto attention = m_closedLid.migrationAttention())
        setMessage(*attention);
    m_core.commit();

    // 4.
    if (settings().startAtLaunch && m_core.allowNewWork(false))
        m_holds.automaticStart("At launch");

    // 5. The migration and the permission check run as one task after start-up.
    std::weak_ptr<AppModel> weak = weak_from_this();
    m_core.executor().post([weak, helperWasApproved] {
        if (auto model = weak.lock())
            model->m_closedLid.checkAfterLaunch(helperWasApproved);
    });

    // 6.
    m_core.updater().start();
    m_triggers.refresh();
}

void AppModel::holdsChanging() {
    m_triggers.disarmUnlessAutomated();
    m_holds.forgetEndedDownloads();
    m_triggers.stopMonitorWhilePaused();
}

void AppModel::recordHistory() {
    m_history.record();
}

void AppModel::assertionsSynchronized(bool held) {
    m_holds.configureDriveAlive(held);
}

void AppModel::closedLidResetAsked() {
    m_closedLid.queueReset();
}

void AppModel::holdsCommitted(bool stands) {
    m_holds.updateTimer();
    m_triggers.holdsCommitted(stands);
}

void AppModel::settingsApplied(const AppSettings& previous) {
    const AppSettings& settings = m_core.settings();
    if (settings.closedLidBatteryFloor != previous.closedLidBatteryFloor ||
        settings.closedLidBatteryMinutes != previous.closedLidBatteryMinutes ||
        settings.closedLidACOnly != previous.closedLidACOnly ||
        settings.overrideLowPower != previous.overrideLowPower) {
        m_triggers.disarm();
        m_core.engine().clearClosedLidRequests();
    }
    if (settings.historyEnabled != previous.historyEnabled ||
        settings.historyRetentionDays != previous.historyRetentionDays)
        m_history.needCompaction();
    if (settings.triggersEnabled != previous.triggersEnabled)
        m_triggers.reconcile(m_triggers.lastInputs());

    m_holds.refreshPower();
}

} // namespace oculant
