#include "OculantModel/ModelCore.h"

#include "OculantCore/Holds/StateStore.h"
#include "OculantCore/Power/AssertionControlling.h"
#include "OculantModel/ModelText.h"
#include "OculantModel/SettingsError.h"
#include "OculantModel/SettingsFaults.h"
#include "OculantModel/SettingsFile.h"
#include "OculantPlatform/Foundation/Clock.h"
#include "OculantPlatform/Foundation/Executor.h"
#include "OculantPlatform/Foundation/FileErrorText.h"
#include "OculantServices/Shortcuts/ShortcutBindings.h"
#include "OculantServices/Updates/AppUpdating.h"

#include <algorithm>
#include <limits>
#include <utility>

namespace oculant {

namespace {

// Whether the holds went from `before` to `after` only by letting go: every hold left is one of
// before's, unchanged or with its closed-lid request dropped, and automation did not resume.
bool onlyLetsGo(const EngineSnapshot& before, const EngineSnapshot& after) {
    if (before.automationPaused && !after.automationPaused)
        return false;
    const auto& kept = before.holds;
    return std::all_of(after.holds.begin(), after.holds.end(), [&](const Hold& hold) {
        return std::any_of(kept.begin(), kept.end(), [&](const Hold& earlier) {
            if (earlier == hold)
                return true;
            Hold released = earlier;
            released.closedLid.reset();
            return released == hold;
        });
    });
}

// Without building the engine's snapshot.
bool sameSnapshot(const WakeEngine& engine, const EngineSnapshot& snapshot) {
    return engine.automationPaused() == snapshot.automationPaused && engine.holds() == snapshot.holds;
}

// One sentence after another, with the full stop the first may lack.
std::string followedBy(std::string text, std::string_view next) {
    if (!text.empty() && text.back() != '.')
        text += '.';
    return text + " " + std::string(next);
}

} // namespace

ModelCore::ModelCore(Executor& executor, const Clock& clock, SocketEndpoint endpoint, UserEnvironment user,
                     std::function<PowerState()> readPower, std::unique_ptr<StateStore> store,
                     std::shared_ptr<AssertionControlling> assertions, std::unique_ptr<AppUpdating> updater,
                     const Launch& launch, ChangeFollowing& following, double retryInterval)
    : m_executor(executor), m_clock(clock), m_endpoint(std::move(endpoint)), m_user(std::move(user)),
      m_readPower(std::move(readPower)), m_store(std::move(store)), m_assertions(std::move(assertions)),
      m_updater(std::move(updater)), m_following(following), m_preferences(launch.settings),
      m_message(launch.message), m_cutLabelsNote(launch.cutLabels), m_settingsStamp(launch.settingsStamp),
      m_now(m_clock.now()),
      m_settingsRecoveryIssue(launch.settingsRecoveryIssue), m_keptTriggerFiles(launch.keptTriggerFiles),
      m_saveRetryInterval(retryInterval) {
    if (launch.unreadHolds)
        m_unreadHolds = UnreadHolds{*launch.unreadHolds, launch.unreadableHoldsCopy, launch.unreadHoldsNotKept,
                                     launch.unreadHoldsSkipped};
    const std::optional<int> floor =
        m_preferences.batteryFloor >= 1 ? std::optional<int>(m_preferences.batteryFloor) : std::nullopt;
    m_engine.emplace(launch.snapshot, m_now, m_readPower(), floor, m_preferences.batteryFloorIgnoresAC);
}

ModelCore::~ModelCore() {
    if (m_saveRetry)
        m_executor.cancel(*m_saveRetry);
}

bool ModelCore::closing() const {
    return m_stopped || m_preparingToQuit || m_updater->blocksNewWork();
}

void ModelCore::setMessage(std::optional<std::string> message) {
    m_messageIsPresetSaveError = false;
    m_messageIsSaveFailure = false;
    m_messageIsNotice = false;
    m_messageIsRefusal = false;
    m_messageIsLinkRefusal = false;
    assign(m_message, std::move(message), ModelField::message);
}

void ModelCore::reportSettingsSaveFailure(std::string message) {
    setMessage(std::move(message));
    m_messageIsSaveFailure = true;
}

void ModelCore::setLinkRefusal(std::string reason) {
    m_log.error("Link refused: {}", reason);
    setMessage(std::move(reason));
    m_messageIsLinkRefusal = true;
}

void ModelCore::setNotice(std::string notice) {
    setMessage(std::move(notice));
    m_messageIsNotice = true;
}

void ModelCore::endNotice() {
    if (m_messageIsNotice || m_messageIsRefusal)
        setMessage(std::nullopt);
}

void ModelCore::writeSettings(const AppSettings& settings, bool recovering) {
    if (m_settingsRecoveryIssue && !recovering)
        throw SettingsError::recoveryPending();
    try {
        // A settings.json this run did not write and has not read is kept, not saved over.
        m_settingsStamp = SettingsFile(stateDirectory())
                              .save(settings, m_settingsStamp,
                                    [this](const std::filesystem::path& kept) { keptChangedSettings(kept); });
    } catch (const std::exception& error) {
        assign(m_settingsSaveFault, std::optional<std::string>(std::string(settingsSaveFailedPrefix) + failureText(error)),
               ModelField::message);
        throw;
    }
    // The file takes writes again: a failure is over, and so is the message that reported it.
    const bool faultOver = std::exchange(m_settingsSaveFault, std::nullopt).has_value();
    if (m_messageIsSaveFailure)
        setMessage(std::nullopt);
    else if (faultOver)
        notify(ModelField::message);
}

void ModelCore::keptChangedSettings(const std::filesystem::path& kept) {
    // The one there now is not the file this run knew: until a save lands, none is.
    m_settingsStamp.reset();
    ++m_keptSettingsCount;
    std::string text =
        "Settings changed outside Oculant were not saved over: the file is kept as " + kept.string() + ".";
    if (m_keptSettingsCount > 1)
        text += " Those kept earlier in this run are in " + kept.parent_path().string() + " too.";
    m_log.error("{}", text);
    m_keptSettingsFiles = std::move(text);
}

std::optional<std::string> ModelCore::settingsFault() const {
    if (m_settingsSaveFault)
        return m_settingsSaveFault;
    if (const auto invalid = ShortcutBindings::validationError(m_preferences.shortcuts))
        return std::string(SettingsFile::shortcutsDisabledPrefix) + *invalid;
    return std::nullopt;
}

void ModelCore::applySettings(const AppSettings& settings) {
    // A section is refused only for what the change makes worse: one stored out of range is
    // written back unchanged, never blocks a change of another preference, and each of its
    // faults can be corrected on its own.
    if (const auto message = SettingsFaults::added(m_preferences.feedback, settings.feedback))
        throw SettingsError(*message);
    if (const auto message = SettingsFaults::added(m_preferences.driveAlive, settings.driveAlive))
        throw SettingsError(*message);
    writeSettings(settings, false);

    const AppSettings previous = m_preferences;
    assign(m_preferences, settings, ModelField::preferences);
    if (m_preferences != previous)
        endNotice();
    takeBatteryFloor();
    m_following.settingsApplied(previous);
}

void ModelCore::replaceSettings(const AppSettings& settings) {
    assign(m_preferences, settings, ModelField::preferences);
    takeBatteryFloor();
    engineChanged();
}

void ModelCore::takeBatteryFloor() {
    m_engine->setBatteryFloor(m_preferences.batteryFloor >= 1 ? std::optional<int>(m_preferences.batteryFloor)
                                                              : std::nullopt);
    m_engine->setBatteryFloorIgnoresAC(m_preferences.batteryFloorIgnoresAC);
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

ChangeOutcome ModelCore::change(const Edit& edit, ChangeOptions options) {
    const std::uint64_t revision = m_engine->revision();
    const WakeEngine entered = *m_engine;
    ChangeOutcome outcome;

    // 1. The power reading, then the edit; an edit the engine refuses leaves what it did so far.
    std::optional<PowerReading> power;
    if (options.readPower) {
        power = PowerReading{m_readPower(), m_clock.now()};
        m_engine->updatePower(power->power, power->at);
    }
    if (edit) {
        try {
            edit(*m_engine);
        } catch (const WakeError& error) {
            outcome.refusal = error;
        }
    }
    m_following.holdsEdited(*m_engine);
    // A passing message gives way to what changed after it: the holds, automation or the
    // engine's note.
    if (m_engine->holds() != entered.holds() || m_engine->automationPaused() != entered.automationPaused() ||
        m_engine->attention() != entered.attention())
        endNotice();

    // 2. The engine's observers hear of it only when something they read moved.
    if (options.onlyWhenHoldsChange && m_engine->holds() == entered.holds())
        return outcome;
    if (m_engine->revision() != revision && !m_engine->sameState(entered))
        engineChanged();
    if (options.reportsToMessage) {
        setMessage(outcome.refusal ? std::optional<std::string>(std::string(outcome.refusal->description()))
                                   : std::nullopt);
        m_messageIsRefusal = outcome.refusal.has_value();
    }

    // 3. The commit; whether the caller is told it failed.
    const bool altered = !sameSnapshot(*m_engine, entered.snapshot());
    const CommitResult result = commitSteps(options.commit, &entered, !options.keepUnsaved, power);
    outcome.undone = result.undone;
    outcome.saved = result.saved;
    outcome.synchronized = result.synchronized;
    outcome.saveError = result.saveError;
    if ((!result.saved && (altered || result.undone)) || !result.synchronized)
        outcome.failure = m_message.value_or(std::string(ModelText::awakeNotSaved));
    return outcome;
}

bool ModelCore::commit(CommitOptions options) {
    const CommitResult result = commitSteps(options, nullptr, false, std::nullopt);
    return result.saved && result.synchronized;
}

ModelCore::CommitResult ModelCore::commitSteps(CommitOptions options, const WakeEngine* entered, bool mayUndo,
                                               const std::optional<PowerReading>& power) {
    setNow(m_clock.now());

    // 1. The holds file first: a change undone here is never recorded, synchronized or seen by
    // the steps below.
    CommitResult result;
    if (options.saveHolds) {
        try {
            storeSnapshot(m_engine->snapshot());
            saveSucceeded();
        } catch (const std::exception& error) {
            saveFailed(failureText(error), entered, mayUndo, power, result);
        }
    }

    // Automation runs again: the unreadable holds file no longer explains anything.
    if (m_unreadHolds && !m_engine->automationPaused())
        m_unreadHolds.reset();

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

void ModelCore::saveSucceeded() {
    if (!m_saved || !sameSnapshot(*m_engine, *m_saved))
        m_saved = m_engine->snapshot();
    if (!m_unsaved)
        return;
    // What could not be saved is saved now: its retry ends, and so does the line that told of it.
    m_unsaved = false;
    if (m_saveRetry) {
        m_executor.cancel(*m_saveRetry);
        m_saveRetry.reset();
    }
    if (m_unsavedText && m_message == m_unsavedText)
        setMessage(std::nullopt);
    m_unsavedText.reset();
}

void ModelCore::saveFailed(const std::string& description, const WakeEngine* entered, bool mayUndo,
                           const std::optional<PowerReading>& power, CommitResult& result) {
    result.saved = false;
    result.saveError = description;
    std::string text = "Couldn't save awake state: " + description;

    // 1. A change that adds, lengthens or resumes anything is undone: the engine is as the change
    // found it, with the same power reading applied.
    if (entered && mayUndo && !onlyLetsGo(entered->snapshot(), m_engine->snapshot())) {
        *m_engine = *entered;
        if (power)
            m_engine->updatePower(power->power, power->at);
        m_following.holdsEdited(*m_engine);
        engineChanged();
        result.undone = true;
    }

    // 2. Holds in memory that holds.json does not hold are saved as soon as they can be; a stop
    // that stands says that it lasts until Oculant quits.
    const bool pending = !m_saved || !sameSnapshot(*m_engine, *m_saved);
    if (!pending) {
        setMessage(text);
        return;
    }
    if (m_saved && onlyLetsGo(*m_saved, m_engine->snapshot()))
        text = followedBy(text, ModelText::stopKeptUntilSaved);
    setMessage(text);
    m_unsaved = true;
    m_unsavedText = text;
    if (m_saveRetry)
        return;
    std::weak_ptr<ModelCore> weak = weakRef(this);
    m_saveRetry = m_executor.schedule(m_saveRetryInterval, [weak] {
        if (auto core = weak.lock())
            core->retrySave();
    });
}

void ModelCore::storeSnapshot(const EngineSnapshot& snapshot) {
    if (m_store->unreadFile()) {
        std::optional<std::filesystem::path> kept;
        try {
            kept = m_store->setAsideUnread();
        } catch (const std::exception& error) {
            const std::string why = failureText(error);
            if (m_unreadHolds)
                m_unreadHolds->notKept = why;
            throw StateStore::SaveRefused("the saved holds could not be read, and setting them aside failed: " +
                                          why + " They are not replaced; Oculant tries again.");
        }
        if (m_unreadHolds) {
            m_unreadHolds->kept = kept;
            m_unreadHolds->notKept.reset();
        }
        if (kept)
            m_log.error("The saved holds that were not read are kept as {}", kept->string());
    }
    m_store->save(snapshot);
}

void ModelCore::saveHolds() {
    storeSnapshot(m_engine->snapshot());
    saveSucceeded();
}

void ModelCore::saveRelaunchHolds(const EngineSnapshot& relaunch) {
    storeSnapshot(relaunch);
    m_saved = relaunch;
}

void ModelCore::restoreRunningHolds() {
    if (m_saved && sameSnapshot(*m_engine, *m_saved))
        return;
    CommitResult result;
    try {
        storeSnapshot(m_engine->snapshot());
        saveSucceeded();
    } catch (const std::exception& error) {
        saveFailed(failureText(error), nullptr, false, std::nullopt, result);
    }
}

std::filesystem::path ModelCore::holdsFile() const {
    return m_store->file();
}

void ModelCore::noticeHoldsFileChanges(bool on) const {
    m_store->noticeChanges(on);
}

void ModelCore::holdsFileChanged() const {
    m_store->fileChanged();
}

void ModelCore::retrySave() {
    m_saveRetry.reset();
    if (m_stopped)
        return;
    // The commit saves what memory holds; a notice only when the outcome changed the status line.
    commit({.quietSince = m_noticeCount});
}

void ModelCore::finish(HoldEndReason reason, bool save) {
    m_unsaved = false;
    if (m_saveRetry) {
        m_executor.cancel(*m_saveRetry);
        m_saveRetry.reset();
    }
    // 1. Every hold ends, and the history records it.
    m_engine->quit(reason, m_clock.now());
    engineChanged();
    setNow(m_clock.now());
    m_following.recordHistory();
    // 2. The holds file keeps no hold, unless an update saved the holds its relaunch keeps.
    if (save) {
        try {
            storeSnapshot(m_engine->snapshot());
        } catch (const std::exception& error) {
            setMessage("Couldn't clear saved holds: " + failureText(error));
        }
    }
    // 3. The assertions are let go.
    m_assertions->releaseAll();
    m_synchronizedHolds.reset();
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
