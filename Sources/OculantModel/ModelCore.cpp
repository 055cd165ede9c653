#include "OculantModel/ModelCore.h"

#include "OculantCore/Holds/StateStore.h"
#include "OculantCore/Power/AssertionControlling.h"
#include "OculantModel/ModelText.h"
#include "OculantModel/SettingsError.h"
#include "OculantModel/SettingsFile.h"
#include "OculantPlatform/Foundation/Clock.h"
#include "OculantPlatform/Foundation/Executor.h"
#include "OculantServices/Updates/AppUpdating.h"

#include <algorithm>
#include <limits>
#include <utility>

namespace oculant {

namespace {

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

} // namespace

ModelCore::ModelCore(Executor& executor, const Clock& clock, SocketEndpoint endpoint,
                     std::function<PowerState()> readPower, std::unique_ptr<StateStore> store,
                     std::shared_ptr<AssertionControlling> assertions, std::unique_ptr<AppUpdating> updater,
                     const Launch& launch, ChangeFollowing& following)
    : m_executor(executor), m_clock(clock), m_endpoint(std::move(endpoint)),
      m_readPower(std::move(readPower)), m_store(std::move(store)), m_assertions(std::move(assertions)),
      m_updater(std::move(updater)), m_following(following), m_preferences(launch.settings),
      m_message(launch.message), m_now(m_clock.now()), m_settingsRecoveryIssue(launch.settingsRecoveryIssue) {
    const std::optional<int> floor =
        m_preferences.batteryFloor >= 1 ? std::optional<int>(m_preferences.batteryFloor) : std::nullopt;
    m_engine.emplace(launch.snapshot, m_now, m_readPower(), floor, m_preferences.batteryFloorIgnoresAC);
}

ModelCore::~ModelCore() = default;

bool ModelCore::closing() const {
    return m_stopped || m_preparingToQuit || m_updater->blocksNewWork();
}

void ModelCore::setMessage(std::optional<std::string> message) {
    m_messageIsPresetSaveError = false;
    assign(m_message, std::move(message), ModelField::message);
}

void ModelCore::writeSettings(const AppSettings& settings, bool recovering) const {
    if (m_settingsRecoveryIssue && !recovering)
        throw SettingsError::recoveryPending();
    SettingsFile(stateDirectory()).save(settings);
}

void ModelCore::applySettings(const AppSettings& settings) {
    if (const auto message = settings.feedback.validationMessage())
        throw SettingsError(*message);
    if (const auto message = settings.driveAlive.validationMessage())
        throw SettingsError(*message);
    writeSettings(settings, false);

    const AppSettings previous = m_preferences;
    assign(m_preferences, settings, ModelField::preferences);

    m_engine->setBatteryFloor(settings.batteryFloor >= 1 ? std::optional<int>(settings.batteryFloor)
                                                         : std::nullopt);
    m_engine->setBatteryFloorIgnoresAC(settings.batteryFloorIgnoresAC);
    m_following.settingsApplied(previous);
}

bool ModelCore::allowNewWork(bool allowSettingsRecovery) {
    if (closing()) {
        m_log.info("allowNewWork refused: stopped={} preparingToQuit={} updaterBlocks={}", m_stopped,
                   m_preparingToQuit, m_updater->blocksNewWork());
        setMessage("Oculant is finishing an update or quitting.");
        announceChange();
        return false;
    }
    if (m_settingsRecoveryIssue && !allowSettingsRecovery) {
        m_log.info("allowNewWork refused: settings recovery issue");
        setMessage(std::string(ModelText::settingsRecovery));
        announceChange();
        return false;
    }
    return true;
}

bool ModelCore::commit(CommitOptions options) {
    const CommitResult result = commitSteps(options, std::nullopt);
    return result.saved && result.synchronized;
}

bool ModelCore::commitChange(WakeEngine before, CommitOptions options) {
    const CommitResult result = commitSteps(options, std::move(before));
    return !result.undone && result.synchronized;
}

ModelCore::CommitResult ModelCore::commitSteps(CommitOptions options, std::optional<WakeEngine> before) {
    setNow(m_clock.now());

    // 1. The holds file first: a change undone here is never recorded, synchronized or seen by
    // the steps below. A change that stands is saved by the next commit that can.
    CommitResult result;
    if (options.saveHolds) {
        try {
            m_store->save(m_engine->snapshot());
        } catch (const std::exception& error) {
            setMessage("Couldn't save awake state: " + std::string(error.what()));
            result.saved = false;
            if (before && !onlyEnds(*before, *m_engine)) {
                *m_engine = std::move(*before);
                engineChanged();
                result.undone = true;
            }
        }
    }

    // 2. The features hear that the holds change, and the history records them.
    m_following.holdsChanging();
    m_following.recordHistory();
    // 3. The assertions are a function of the holds; held for the same holds and renewed within
    // the refresh interval, they stand as they are (a request that changes nothing writes
    // nothing). After a sleep the continuous clock has moved on and they are renewed.
    const bool current = m_synchronizedHolds && *m_synchronizedHolds == m_engine->holds() &&
                         m_lastAssertionRefresh &&
                         m_clock.continuous() - *m_lastAssertionRefresh < refreshInterval;
    result.synchronized = current || synchronizeAssertions();
    m_following.assertionsSynchronized(result.synchronized && !m_engine->holds().empty());

    // 4. Closed lid is reset when asked, and the features hear how the commit went.
    if (options.resetClosedLid)
        m_following.closedLidResetAsked();
    m_following.holdsCommitted(result.saved && result.synchronized);

    // 5. A change notice, unless the caller's work changed nothing anyone sees.
    if (!options.quietSince || m_noticeCount != *options.quietSince)
        announceChange();
    return result;
}

bool ModelCore::synchronizeAssertions() {
    try {
        m_synchronizedHolds.reset();
        m_assertions->synchronize(m_engine->holds(), m_clock.now());
        m_lastAssertionRefresh = m_clock.continuous();
        m_synchronizedHolds = m_engine->holds();
        return true;
    } catch (const std::exception& error) {
        setMessage(std::string(error.what()));
        return false;
    }
}

void ModelCore::refreshIfDue() {
    if (m_lastAssertionRefresh && m_clock.continuous() - *m_lastAssertionRefresh < refreshInterval)
        return;
    synchronizeAssertions();
    m_following.recordHistory();
}

double ModelCore::nextRefresh() const {
    return m_lastAssertionRefresh ? *m_lastAssertionRefresh + refreshInterval
                                  : -std::numeric_limits<double>::infinity();
}

void ModelCore::releaseAssertions() {
    m_assertions->releaseAll();
    m_synchronizedHolds.reset();
}

ModelCore::ObserverID ModelCore::observe(std::function<void(ModelField)> observer) {
    const ObserverID id = m_nextObserver++;
    m_observers.emplace(id, std::make_shared<const std::function<void(ModelField)>>(std::move(observer)));
    return id;
}

void ModelCore::removeObserver(ObserverID id) {
    m_observers.erase(id);
}

void ModelCore::queueUpdaterRefresh() {
    // The updater reads the activity again once the change that caused this is complete; the
    // changes of one turn of the main loop are read once.
    std::weak_ptr<ModelCore> weak = weakRef(this);
    if (m_updaterRefreshQueued || weak.expired())
        return;
    m_updaterRefreshQueued = true;
    m_executor.post([weak] {
        if (auto core = weak.lock()) {
            core->m_updaterRefreshQueued = false;
            core->m_updater->refreshActivity();
        }
    });
}

void ModelCore::notify(ModelField field) {
    ++m_noticeCount;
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
