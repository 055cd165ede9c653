#include "OculantModel/AppModel.h"

#include "OculantControl/Package/PackageHandoffStore.h"
#include "OculantCore/History/HistoryStore.h"
#include "OculantCore/History/SessionHistory.h"
#include "OculantCore/Holds/StateStore.h"
#include "OculantCore/Power/AssertionControlling.h"
#include "OculantCore/Triggers/TriggerStore.h"
#include "OculantPlatform/Foundation/Clock.h"
#include "OculantPlatform/Foundation/Files.h"
#include "OculantModel/AppServices.h"
#include "OculantServices/Downloads/DownloadHolds.h"
#include "OculantServices/Glyphs/BuiltInGlyphImages.h"
#include "OculantModel/SettingsFile.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace oculant {

namespace {

std::string describe(const std::exception& error) { return error.what(); }

// Whether the engine went from `before` to `after` only by ending holds or pausing automation:
// every hold left is one of before's, unchanged, and automation did not resume.
bool onlyEnds(const WakeEngine& before, const WakeEngine& after) {
    if (before.automationPaused() && !after.automationPaused())
        return false;
    const auto& kept = before.holds();
    return std::all_of(after.holds().begin(), after.holds().end(), [&](const Hold& hold) {
        return std::find(kept.begin(), kept.end(), hold) != kept.end();
    });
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
    };
    for (const auto& [present, name] : members)
        if (!present)
            throw std::invalid_argument(std::string("AppServices.") + name + " is missing.");
}

} // namespace

std::shared_ptr<AppModel> AppModel::create(AppServices services) {
    requireComplete(services);
    std::shared_ptr<AppModel> model(new AppModel(services));
    model->wireCallbacks();
    return model;
}

AppModel::AppModel(AppServices& services)
    : m_executor(*services.executor), m_clock(*services.clock),
      m_history(std::make_unique<SessionHistory>()),
      m_historyStore(std::make_unique<HistoryStore>(services.endpoint.stateDirectory, 2000, 2'097'152)),
      m_now(m_clock.now()),
      m_closedLid(std::move(services.closedLid)), m_helperMigration(std::move(services.helperMigration)),
      m_closedLidPermission(std::move(services.closedLidPermission)), m_updater(std::move(services.updater)),
      m_loginItems(std::move(services.loginItems)),
      m_endpoint(services.endpoint),
      m_store(std::make_unique<StateStore>(services.endpoint.stateDirectory, services.writeHoldsFile)),
      m_readPower(std::move(services.readPower)), m_assertions(std::move(services.assertions)),
      m_feedback(std::move(services.feedback)), m_driveAlive(std::move(services.driveAlive)),
      m_triggerSources(std::move(services.triggerSources)),
      m_processID(services.processID),
      m_glyphImages(std::make_unique<BuiltInGlyphImages>(services.resourceBundle, services.glyphImageDecoder)),
      m_customGlyphs(std::move(services.customGlyphs)) {
    const auto& directory = m_endpoint.stateDirectory;

    std::optional<std::string> message;

    // Settings: an unreadable file puts the model into recovery; a missing one means defaults.
    SettingsLoad loaded = SettingsFile(directory).load();
    AppSettings settings = loaded.settings;
    const std::optional<std::string> recovery = loaded.recoveryIssue;
    if (loaded.message)
        message = loaded.message;

    // Trigger rules.
    try {
        m_triggerRules = TriggerStore(directory).load();
    } catch (const std::exception& error) {
        message = "Couldn't load triggers: " + describe(error);
    }

    m_preferences = settings;
    m_historyWasEnabled = settings.historyEnabled;

    // History.
    try {
        *m_history = m_historyStore->load(m_now, settings.historyRetentionDays);
    } catch (const std::exception& error) {
        m_historyIssue = "Couldn't load history: " + describe(error) + " Clear history to start again.";
        m_historyAvailable = false;
    }

    // Saved holds: never read in settings recovery.
    EngineSnapshot snapshot{{}, true};
    if (!recovery) {
        try {
            snapshot = m_store->load();
        } catch (const std::exception& error) {
            message = "Couldn't read saved holds. Automation is paused: " + describe(error);
            snapshot = EngineSnapshot{{}, true};
            // The first save replaces the file: keep its bytes under recovery/ before that.
            try {
                m_store->keepUnreadableCopy();
            } catch (const std::exception& copyError) {
                *message += " Couldn't keep a copy of the file: " + describe(copyError) + ".";
            }
        }
    }

    if (auto ended = DownloadHolds::endedByRestart(snapshot))
        message = std::move(ended);

    const PowerState power = m_readPower();
    const std::optional<int> floor =
        settings.batteryFloor >= 1 ? std::optional<int>(settings.batteryFloor) : std::nullopt;
    m_engine.emplace(snapshot, m_now, power, floor, settings.batteryFloorIgnoresAC);

    m_settingsRecoveryIssue = recovery;
    m_message = message;
    noteClosedLidLostAtLaunch(snapshot);
}

AppModel::~AppModel() {
    if (m_timer)
        m_executor.cancel(*m_timer);
    stopTriggerMonitor();
}

void AppModel::wireCallbacks() {
    std::weak_ptr<AppModel> weak = weak_from_this();
    m_closedLid->onChange = [weak] {
        if (auto model = weak.lock())
            model->announceChange();
    };
    m_closedLid->onEnded = [weak](const std::string& text) {
        if (auto model = weak.lock())
            model->closedLidEnded(text);
    };
    m_driveAlive->onChange = [weak] {
        if (auto model = weak.lock())
            model->announceChange();
    };
    m_feedback->onChange = [weak] {
        if (auto model = weak.lock())
            model->announceChange();
    };
    m_updater->onChange = [weak] {
        if (auto model = weak.lock())
            model->announceChange();
    };
    m_updater->activity = [weak] {
        auto model = weak.lock();
        return model ? model->updateActivity() : UpdateActivity::starting;
    };
    installDriveAliveGrantHook();
}

void AppModel::begin() {
    m_hasBegun = true;
    m_closedLid->startService();
    // Closed lid was lost with the previous run: the service's state is read once, so that
    // `status` shows it as it is rather than nothing.
    if (m_closedLidLoss)
        m_closedLid->refresh([](std::optional<ClosedLidFailure>) {});

    // Saves cut short by a crash leave their temporary files behind. The application that
    // begins owns the state directory, so none of them belongs to a save under way.
    for (const auto& folder : {stateDirectory(), stateDirectory() / recoveryFolderName})
        if (const std::size_t removed = removeAbandonedTemporaryFiles(folder))
            m_log.info("Removed {} unfinished save(s) in {}", removed, folder.string());

    // A package preparation of the previous run handed over its record; it is read once.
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

    auto migrationNeedsAttention = [this] {
        const auto& record = m_helperMigration->record();
        return record && record->needsAttention();
    };
    if (migrationNeedsAttention())
        setMessage(m_helperMigration->record()->message);

    commit(true, true);

    if (m_preferences.startAtLaunch && allowNewWork(false))
        automaticStart("At launch");

    // The migration and the permission check run as one task after start-up.
    std::weak_ptr<AppModel> weak = weak_from_this();
    m_executor.post([weak, helperWasApproved, migrationNeedsAttention] {
        auto owner = weak.lock();
        if (!owner)
            return;
        owner->m_helperMigration->run([weak, helperWasApproved, migrationNeedsAttention] {
            auto migrated = weak.lock();
            if (!migrated)
                return;
            if (migrationNeedsAttention())
                migrated->setMessage(migrated->m_helperMigration->record()->message);
            migrated->m_closedLidPermission->refresh([weak, helperWasApproved] {
                auto refreshed = weak.lock();
                if (!refreshed)
                    return;
                if (helperWasApproved)
                    refreshed->noteHelperApprovalNoLongerApplies();
                refreshed->announceChange();
            });
        });
    });

    m_updater->start();
    refreshTriggers();
}

bool AppModel::commit(bool resetClosedLid, bool saveState) {
    const CommitResult result = commitSteps(resetClosedLid, saveState, std::nullopt);
    return result.saved && result.synchronized;
}

bool AppModel::commitChange(WakeEngine before) {
    const CommitResult result = commitSteps(true, true, std::move(before));
    return !result.undone && result.synchronized;
}

AppModel::CommitResult AppModel::commitSteps(bool resetClosedLid, bool saveState,
                                             std::optional<WakeEngine> before) {
    setNow(m_clock.now());

    // The holds file first: a change undone here is never recorded, synchronized or seen by the
    // steps below. A change that stands is saved by the next commit that can.
    CommitResult result;
    if (saveState) {
        try {
            m_store->save(m_engine->snapshot());
        } catch (const std::exception& error) {
            setMessage("Couldn't save awake state: " + describe(error));
            result.saved = false;
            if (before && !onlyEnds(*before, *m_engine)) {
                *m_engine = std::move(*before);
                engineChanged();
                result.undone = true;
            }
        }
    }

    if ((m_engine->automationPaused() || !m_preferences.triggersEnabled) &&
        (!m_armedClosedLidTriggers.empty() || m_armingClosedLidTrigger))
        resetTriggerLidArming();
    forgetEndedDownloads();
    if (m_engine->automationPaused())
        stopTriggerMonitor();

    recordHistory();
    // The assertions are a function of the holds; held for the same holds and renewed within
    // the refresh interval, they stand as they are (a request that changes nothing writes
    // nothing). After a sleep the continuous clock has moved on and they are renewed.
    const bool current = m_synchronizedHolds && *m_synchronizedHolds == m_engine->holds() &&
                         m_lastAssertionRefresh &&
                         m_clock.continuous() - *m_lastAssertionRefresh < refreshInterval;
    result.synchronized = current || synchronizeAssertions();

    m_driveAlive->configure(m_preferences.driveAlive, result.synchronized && !m_engine->holds().empty(),
                            m_engine->automationPaused());

    if (resetClosedLid)
        queueClosedLidReset();

    updateTimer();
    updateTriggerLidStatuses();
    if (result.saved && result.synchronized)
        queueTriggerClosedLid();

    announceChange();
    return result;
}

void AppModel::updateTimer() {
    if (m_engine->holds().empty()) {
        if (m_timer) {
            m_executor.cancel(*m_timer);
            m_timer.reset();
        }
        return;
    }
    if (m_timer || m_stopped)
        return;
    std::weak_ptr<AppModel> weak = weak_from_this();
    m_timer = m_executor.scheduleRepeating(1.0, [weak] {
        if (auto model = weak.lock())
            model->tick();
    });
}

bool AppModel::synchronizeAssertions() {
    try {
        m_synchronizedHolds.reset();
        m_assertions->synchronize(m_engine->holds(), m_clock.now());
        m_lastAssertionRefresh = m_clock.continuous();
        m_synchronizedHolds = m_engine->holds();
        return true;
    } catch (const std::exception& error) {
        setMessage(describe(error));
        return false;
    }
}

void AppModel::tick() {
    setNow(m_clock.now());
    // The engine's tick only ends holds: the same count is the same holds.
    const std::size_t before = m_engine->holds().size();
    m_engine->tick(m_now);
    engineChanged();

    refreshDownloads();
    m_feedback->tick(m_clock.uptime());

    if (m_engine->holds().size() == before) {
        if (!m_lastAssertionRefresh || m_clock.continuous() - *m_lastAssertionRefresh >= refreshInterval) {
            synchronizeAssertions();
            recordHistory();
        }
    } else {
        commit(true, true);
    }
    announceChange();
}

void AppModel::refreshPower() {
    const PowerState power = m_readPower();
    m_engine->updatePower(power, m_clock.now());
    engineChanged();
    commit(true, true);
    refreshTriggers();
}

void AppModel::setMessage(std::optional<std::string> message) {
    m_messageIsPresetSaveError = false;
    assign(m_message, std::move(message), ModelField::message);
}

AppModel::ObserverID AppModel::observe(std::function<void(ModelField)> observer) {
    const ObserverID id = m_nextObserver++;
    m_observers.emplace(id, std::make_shared<const std::function<void(ModelField)>>(std::move(observer)));
    return id;
}

void AppModel::removeObserver(ObserverID id) { m_observers.erase(id); }

void AppModel::queueUpdaterRefresh() {
    // The updater reads the activity again once the change that caused this is complete; the
    // changes of one turn of the main loop are read once.
    std::weak_ptr<AppModel> weak = weak_from_this();
    if (m_updaterRefreshQueued || weak.expired())
        return;
    m_updaterRefreshQueued = true;
    m_executor.post([weak] {
        if (auto model = weak.lock()) {
            model->m_updaterRefreshQueued = false;
            model->m_updater->refreshActivity();
        }
    });
}

void AppModel::notify(ModelField field) {
    queueUpdaterRefresh();
    // Observers may remove themselves or others while being told; every observer of the
    // moment of the notice is told.
    std::vector<std::shared_ptr<const std::function<void(ModelField)>>> observers;
    observers.reserve(m_observers.size());
    for (const auto& [id, observer] : m_observers)
        observers.push_back(observer);
    for (const auto& observer : observers)
        (*observer)(field);
}

} // namespace oculant
