/*
 * Every hand operation goes through `mutate`, which runs a body on the WakeEngine inside the
 * core's `change` commit and hands back the engine's refusal. A single executor timer drives
 * `tick`, which moves the model's `now`, lets download watches and feedback act, and then either
 * commits expired holds or refreshes the assertions before setting the timer again.
 * `secondsUntilDue` collects every pending moment (refresh, expiries, reminder, quiet deadlines,
 * clock watches) and lets close ones share a single wake-up. Download holds pair an engine hold
 * with a DownloadMonitor kept in `m_downloads` under the hold's id; the monitor's callback ends
 * the hold through `downloadFinished`. Scheduled and monitor callbacks hold a weak reference and
 * do nothing once the feature is gone.
 */
#include "OculantModel/Features/HoldsFeature.h"

#include "OculantControl/Protocol/InputError.h"
#include "OculantCore/Holds/WakeEngine.h"
#include "OculantModel/Features/TriggersFeature.h"
#include "OculantModel/ModelCore.h"
#include "OculantModel/ModelText.h"
#include "OculantModel/UserAsking.h"
#include "OculantPlatform/Foundation/Clock.h"
#include "OculantServices/Bookmarks/SecurityScopedBookmarks.h"
#include "OculantServices/Downloads/DownloadHolds.h"
#include "OculantServices/Downloads/DownloadMonitor.h"
#include "OculantServices/Downloads/DownloadTargetRecord.h"
#include "OculantServices/DriveAlive/DriveAliveControlling.h"
#include "OculantServices/Feedback/FeedbackControlling.h"

#include <algorithm>
#include <set>
#include <utility>
#include <vector>

namespace oculant {

HoldsFeature::HoldsFeature(ModelCore& core, TriggersFeature& triggers, FeedbackControlling& feedback,
                           DriveAliveControlling& driveAlive, UserAsking& asking)
    : m_core(core), m_triggers(triggers), m_feedback(feedback), m_driveAlive(driveAlive), m_asking(asking) {}

// Cancelling the pending timer keeps its closure from running a tick on a model that is being
// taken down.
HoldsFeature::~HoldsFeature() {
    if (m_timer)
        m_core.executor().cancel(*m_timer);
}

std::optional<WakeError> HoldsFeature::mutate(const std::function<void(WakeEngine&)>& body) {
    // `reportsToMessage` lets the commit turn a failure into the model's message; a refusal is
    // announced here as well, and it is returned so that callers such as `start` can act on its
    // code.
    const ChangeOutcome outcome = m_core.change(body, {.reportsToMessage = true});
    if (outcome.refusal)
        m_core.announceChange();
    return outcome.refusal;
}

// Below one minute, including zero, means indefinite: 30 minutes gives 1800 seconds, and 0 gives
// none.
std::optional<double> HoldsFeature::defaultDuration() const {
    const AppSettings& settings = m_core.settings();
    if (settings.defaultMinutes >= 1)
        return settings.defaultMinutes * 60.0;
    return std::nullopt;
}

void HoldsFeature::start(std::optional<double> duration, bool batteryOverride) {
    if (!m_core.allowNewWork(false))
        return;
    // The label follows whether a duration was given, not where it came from, so `startDefault`
    // with a default of 0 gets "Keep awake".
    const std::string label = duration ? "Manual timer" : "Keep awake";
    const AppSettings& settings = m_core.settings();
    const auto error = mutate([&](WakeEngine& engine) {
        engine.start({.source = HoldSource::manual,
                      .label = label,
                      .duration = duration,
                      .displayAwake = !settings.allowDisplaySleep,
                      .lowPowerOverride = settings.overrideLowPower,
                      .batteryOverride = batteryOverride},
                     m_core.clock().now());
    });
    // Only a low-battery refusal of a start without override asks the user; a refusal that still
    // comes with the override set is not asked again, so the question cannot repeat.
    if (error && error->code() == WakeError::Code::lowBattery && !batteryOverride)
        m_asking.askBatteryOverride(duration);
}

void HoldsFeature::startDefault() {
    start(defaultDuration(), false);
}

// Starts are attributed to the command line, use the default duration and never carry a battery
// override; a refusal is committed and announced but not asked about.
void HoldsFeature::automaticStart(const std::string& label) {
    if (!m_core.allowNewWork(false))
        return;
    const AppSettings& settings = m_core.settings();
    mutate([&](WakeEngine& engine) {
        engine.start({.source = HoldSource::cli,
                      .label = label,
                      .duration = defaultDuration(),
                      .displayAwake = !settings.allowDisplaySleep,
                      .lowPowerOverride = settings.overrideLowPower},
                     m_core.clock().now());
    });
}

void HoldsFeature::stop(UUID id) {
    mutate([&](WakeEngine& engine) { engine.stop(id, HoldEndReason::stopped, m_core.clock().now()); });
}

void HoldsFeature::stopAll() {
    mutate([&](WakeEngine& engine) { engine.stopAll(HoldEndReason::stopped, m_core.clock().now()); });
}

void HoldsFeature::extend(UUID id, double seconds) {
    if (!m_core.allowNewWork(false))
        return;
    mutate([&](WakeEngine& engine) { engine.extend(id, seconds, m_core.clock().now()); });
}

void HoldsFeature::setDisplayAwake(UUID id, bool enabled) {
    mutate([&](WakeEngine& engine) { engine.setDisplayAwake(id, enabled); });
}

void HoldsFeature::toggle() {
    // With any hold present, this stops them all; only an empty engine starts the default hold.
    if (!m_core.engine().holds().empty()) {
        stopAll();
        return;
    }
    startDefault();
}

void HoldsFeature::toggleDisplaySleep() {
    if (m_core.engine().holds().empty()) {
        m_core.setMessage("Start an awake hold first.");
        m_core.announceChange();
        return;
    }
    // The new value is the opposite of the engine's combined desired display state and is given to
    // every hold, so afterwards all holds agree.
    const bool target = !m_core.engine().desiredState().displayAwake;
    mutate([&](WakeEngine& engine) {
        // The ids are copied first so that whatever `setDisplayAwake` changes in the holds cannot
        // disturb the loop over them.
        std::vector<UUID> ids;
        for (const auto& hold : engine.holds())
            ids.push_back(hold.id);
        for (const auto& id : ids)
            engine.setDisplayAwake(id, target);
    });
}

void HoldsFeature::handleSystemTransition(SystemTransition transition) {
    const AppSettings& settings = m_core.settings();
    const Clock& clock = m_core.clock();
    switch (transition) {
    case SystemTransition::sleep:
        if (settings.stopOnSystemSleep)
            mutate([&](WakeEngine& engine) { engine.stopAll(HoldEndReason::sleep, clock.now()); });
        return;
    case SystemTransition::userSwitch:
        if (settings.stopOnUserSwitch) {
            // Download holds are never brought back on return.
            const bool capture = settings.resumeOnUserReturn;
            // The ids of holds with a download watch are passed so that the engine can leave them
            // out of what it brings back on return.
            std::set<UUID> watched;
            for (const auto& [id, monitor] : m_downloads)
                watched.insert(id);
            mutate([&](WakeEngine& engine) { engine.suspendForUserSwitch(capture, watched, clock.now()); });
        }
        return;
    case SystemTransition::userReturn: {
        if (!settings.stopOnUserSwitch) {
            // Without stop-on-switch nothing was suspended, and any restoration still kept is
            // dropped so that a later return cannot bring it back.
            mutate([](WakeEngine& engine) { engine.discardUserReturnRestoration(); });
            return;
        }
        if (settings.resumeOnUserReturn && m_core.allowNewWork(false)) {
            std::optional<UserReturnRestoration> restoration;
            mutate([&](WakeEngine& engine) { restoration = engine.resumeAfterUserReturn(clock.now()); });
            // Triggers start their evaluation again only when a restoration came back and
            // automation was not paused in it.
            if (restoration && !restoration->wasPaused) {
                m_triggers.restartEvaluation();
                m_triggers.refresh();
            }
            return;
        }
        // Resume is off or new work is refused: the suspended holds are dropped rather than kept
        // for a later return.
        mutate([](WakeEngine& engine) { engine.discardUserReturnRestoration(); });
        return;
    }
    }
}

void HoldsFeature::resumeAutomation() {
    const bool allowed = m_core.allowNewWork(false);
    // Read before the change, so the evaluation restarts only when automation really went from
    // paused to running; the refresh happens either way.
    const bool pausedBefore = m_core.engine().automationPaused();
    m_core.log().info("resumeAutomation allowNewWork={} pausedBefore={}", allowed, pausedBefore);
    if (!allowed)
        return;
    mutate([](WakeEngine& engine) { engine.resumeAutomation(); });
    m_core.log().info("resumeAutomation pausedAfter={}", m_core.engine().automationPaused());
    if (pausedBefore)
        m_triggers.restartEvaluation();
    m_triggers.refresh();
}

void HoldsFeature::tick() {
    const Clock& clock = m_core.clock();
    // 1. The model's clock.
    m_core.setNow(clock.now());
    const Date now = m_core.now();

    // 2. Download watches whose quiet period has passed scan again; a due reminder is given.
    refreshDownloads();
    m_feedback.tick(clock.uptime());

    // 3. Holds whose time ran out end and are committed; unchanged holds have their assertions
    // renewed and history checkpointed once the refresh interval has passed.
    const auto& holds = m_core.engine().holds();
    // Only an expired hold needs an engine commit (power not reread, unsaved state kept);
    // otherwise the core refreshes the assertions if their interval has passed. Either way the
    // change is announced.
    if (std::any_of(holds.begin(), holds.end(),
                    [now](const Hold& hold) { return hold.expiry && *hold.expiry <= now; }))
        m_core.change([now](WakeEngine& engine) { engine.tick(now); },
                      {.readPower = false, .keepUnsaved = true});
    else
        m_core.refreshIfDue();
    m_core.announceChange();

    // 4. The timer waits for what is due next.
    updateTimer();
}

void HoldsFeature::refreshPower() {
    // An empty body still commits, so the power state is read again and the assertions follow it
    // before the triggers look at the new power.
    m_core.change({}, {.keepUnsaved = true});
    m_triggers.refresh();
}

void HoldsFeature::catchUp() {
    // The timer exists only while holds exist and the model runs, so without holds nothing moves
    // `now` here.
    if (m_timer)
        tick();
}

HoldsFeature::ClockWatchID HoldsFeature::watchClock(NextChange nextChange) {
    // Ids start at 1 and only increase, so a removed watch's id is never reused during a run.
    const ClockWatchID id = m_nextClockWatch++;
    m_clockWatches.emplace(id, std::move(nextChange));
    // The tick sets the timer for this watch too.
    catchUp();
    return id;
}

void HoldsFeature::unwatchClock(ClockWatchID id) {
    // The timer is set again only if a watch was actually removed and a timer is running; a later
    // moment it waited for may now be the earliest.
    if (m_clockWatches.erase(id) != 0 && m_timer)
        updateTimer();
}

void HoldsFeature::updateTimer() {
    Executor& executor = m_core.executor();
    // Cancelling first keeps at most one timer pending.
    if (m_timer) {
        executor.cancel(*m_timer);
        m_timer.reset();
    }
    if (m_core.engine().holds().empty() || m_core.stopped())
        return;
    std::weak_ptr<HoldsFeature> weak = m_core.weakRef(this);
    m_timer = executor.schedule(secondsUntilDue(), [weak] {
        if (auto holds = weak.lock()) {
            // The fired timer's id is cleared before the tick, so the tick's own `updateTimer`
            // does not cancel a timer that already ran.
            holds->m_timer.reset();
            holds->tick();
        }
    });
}

double HoldsFeature::secondsUntilDue() const {
    const Clock& clock = m_core.clock();
    const Date now = clock.now();
    const double uptime = clock.uptime();
    std::vector<double> waits;
    // A moment already past waits on work the tick has started or tried (a scan under way, a
    // refused refresh): it is looked at again after the retry interval.
    const auto waitFor = [&](double seconds, double margin) {
        // A moment already reached waits the retry interval: an expiry 12.5 s away waits 12.501 s,
        // while one at 0 or −3 s waits 1 s.
        waits.push_back(seconds > 0 ? seconds + margin : retryInterval);
    };
    // 1. The assertions' refresh and the history checkpoint, on the continuous clock.
    waitFor(m_core.nextRefresh() - clock.continuous(), 0);
    // 2. Expiries.
    for (const Hold& hold : m_core.engine().holds())
        if (hold.expiry)
            waitFor(hold.expiry->since(now), wallClockMargin);
    // 3. The next reminder.
    if (const auto reminder = m_feedback.nextReminder())
        waitFor(*reminder - uptime, 0);
    // 4. Download watches at rest whose quiet period ends; a scan under way tells its outcome.
    for (const auto& [id, monitor] : m_downloads)
        if (monitor->active() && !monitor->reading() && monitor->quietDeadline())
            waitFor(*monitor->quietDeadline() - uptime, 0);
    // 5. The next change of what is on screen.
    for (const auto& [id, nextChange] : m_clockWatches)
        if (const auto change = nextChange(now))
            waitFor(change->since(now), wallClockMargin);

    // 6. The last moment due within the coalescing interval of the first, a view's later changes
    // in it included (a hundred countdowns change one after the other).
    const double earliest = *std::min_element(waits.begin(), waits.end());
    // The refresh entry is always pushed, so `waits` is never empty. Example: waits {3.0, 3.5,
    // 4.2, 60} give earliest 3.0 and last 3.9, so the timer waits 3.5 s and covers both the 3.0
    // and 3.5 moments.
    const double last = earliest + coalescing;
    double wait = earliest;
    for (const double other : waits)
        if (other <= last)
            wait = std::max(wait, other);
    // Each watch is followed past its first change while its changes fall within the window: with
    // earliest 0.201 s and changes at 0.2 s and 1.2 s, the second (1.201 s) is past 1.101 s and
    // ends the walk.
    for (const auto& [id, nextChange] : m_clockWatches) {
        for (auto change = nextChange(now); change && *change > now;) {
            const double seconds = change->since(now) + wallClockMargin;
            if (seconds > last)
                break;
            wait = std::max(wait, seconds);
            const auto next = nextChange(*change);
            // A next change that is not strictly later ends the walk, so a `nextChange` that
            // stands still cannot loop forever.
            change = next && *next > *change ? next : std::nullopt;
        }
    }
    return wait;
}

void HoldsFeature::configureDriveAlive(bool held) {
    // The current drive-alive settings and the automation pause are passed in with `held` on each
    // call.
    m_driveAlive.configure(m_core.settings().driveAlive, held, m_core.engine().automationPaused());
}

void HoldsFeature::stopTimer() {
    if (m_timer) {
        m_core.executor().cancel(*m_timer);
        m_timer.reset();
    }
}

void HoldsFeature::stopWatches() {
    m_driveAlive.stop();
    // The map is emptied before any monitor stops, so a finish callback fired while stopping finds
    // no entry and returns.
    const auto monitors = std::exchange(m_downloads, {});
    for (const auto& [id, monitor] : monitors)
        monitor->stop();
}

UUID HoldsFeature::startDownload(const DownloadTarget& target, double quietSeconds,
                                 const DownloadMonitorMaker& makeMonitor) {
    // The refusal's message is thrown as an InputError, with a general text when no message was
    // set.
    if (!m_core.allowNewWork(false))
        throw InputError(m_core.message().value_or(std::string(ModelText::unavailable)));
    const Clock& clock = m_core.clock();

    // 1. The hold starts with its watch made; a watch that cannot be made ends it again before
    // anything is saved.
    UUID id;
    std::exception_ptr failure;
    std::shared_ptr<DownloadMonitor> monitor;
    // The hold is started and its watch made in one commit, so a watch that cannot be made ends
    // its hold before anything is saved.
    const ChangeOutcome outcome = m_core.change([&](WakeEngine& engine) {
        try {
            id = engine
                     .start({.source = HoldSource::manual,
                             .label = std::string(DownloadHolds::labelPrefix) + target.lastPathComponent(),
                             .duration = std::nullopt,
                             .displayAwake = !m_core.settings().allowDisplaySleep,
                             .lowPowerOverride = m_core.settings().overrideLowPower},
                            clock.now())
                     .id;
        } catch (const WakeError& error) {
            // The engine's refusal text becomes the message before the error leaves the body.
            m_core.setMessage(std::string(error.description()));
            throw;
        }
        try {
            std::weak_ptr<HoldsFeature> weak = m_core.weakRef(this);
            monitor = makeMonitor(target, quietSeconds, [weak, id](std::optional<std::string> message) {
                if (auto holds = weak.lock())
                    holds->downloadFinished(id, std::move(message));
            });
        } catch (...) {
            // The maker's exception is kept and rethrown after the commit, once the hold it left
            // has been ended.
            failure = std::current_exception();
        }
        if (!monitor) {
            engine.stop(id, HoldEndReason::conditionEnded, clock.now());
            return;
        }
        m_downloads[id] = monitor;
        // A finished scan may bring a new quiet deadline, so the timer is recomputed, but only
        // while one runs.
        monitor->scanFinished = [weak = m_core.weakRef(this)] {
            if (auto holds = weak.lock(); holds && holds->m_timer)
                holds->updateTimer();
        };
        // A successful start clears any message left by an earlier refusal.
        m_core.setMessage(std::nullopt);
    });
    if (outcome.refusal)
        throw *outcome.refusal;
    if (!monitor)
        std::rethrow_exception(failure);

    // 2. The watch starts once the hold stands; a hold that cannot be saved or watched ends.
    if (outcome.ok()) {
        // The watch starts only after the commit, so a failing start meets a hold that stands and
        // can be undone by the steps below.
        try {
            monitor->start();
            return id;
        } catch (...) {
            failure = std::current_exception();
        }
    } else {
        // A commit that was neither refused nor ok becomes an InputError carrying its failure
        // text.
        failure =
            std::make_exception_ptr(InputError(outcome.failure.value_or("Couldn't keep the Mac awake.")));
    }
    // The same undo for both failures: forget the watch, stop it, and end the hold without
    // rereading power.
    m_downloads.erase(id);
    monitor->stop();
    m_core.change([&](WakeEngine& engine) { engine.stop(id, HoldEndReason::conditionEnded, clock.now()); },
                  {.readPower = false});
    std::rethrow_exception(failure);
}

UUID HoldsFeature::startDownload(const DownloadTargetRecord& record, double quietSeconds,
                                 const SecurityScopedBookmarks& bookmarks) {
    DownloadTargetRecord::Resolved resolved = record.resolve(bookmarks);
    return startDownload(
        resolved.target, quietSeconds,
        [this, access = resolved.access](const DownloadTarget& target, double quiet,
                                         std::function<void(std::optional<std::string>)> finished) {
            auto monitor = DownloadMonitor::createNative(target, quiet, m_core.executor(), m_core.clock(),
                                                         std::move(finished));
            // The access resolved from the bookmark is stored on the monitor, so it stays held
            // exactly as long as the monitor lives.
            monitor->scopeAccess = access;
            return monitor;
        });
}

void HoldsFeature::downloadFinished(UUID id, std::optional<std::string> message) {
    const auto entry = m_downloads.find(id);
    if (entry == m_downloads.end())
        return; // the watch is already gone
    // The shared pointer is copied before the entry is erased, so the monitor stays alive through
    // its own `stop`.
    const std::shared_ptr<DownloadMonitor> monitor = entry->second;
    m_downloads.erase(entry);
    monitor->stop();
    m_core.change(
        [&](WakeEngine& engine) {
            engine.stop(id, HoldEndReason::conditionEnded, m_core.clock().now());
            // The watch's message, when it gives one, replaces the model's message in the same
            // commit that ends the hold.
            if (message)
                m_core.setMessage(std::move(message));
        },
        {.readPower = false});
}

void HoldsFeature::forgetEndedDownloads() {
    if (m_downloads.empty())
        return;
    // A watch is kept only while the engine still has a hold with its id; every other watch is
    // erased and stopped.
    std::set<UUID> live;
    for (const auto& hold : m_core.engine().holds())
        live.insert(hold.id);
    for (auto entry = m_downloads.begin(); entry != m_downloads.end();) {
        if (live.contains(entry->first)) {
            ++entry;
            continue;
        }
        const std::shared_ptr<DownloadMonitor> monitor = entry->second;
        // `erase` returns the next entry, so the walk goes on without touching a removed iterator.
        entry = m_downloads.erase(entry);
        monitor->stop();
    }
}

void HoldsFeature::refreshDownloads() {
    // Over a copy, so that nothing a monitor does can disturb the walk.
    const auto monitors = m_downloads;
    for (const auto& [id, monitor] : monitors)
        monitor->refreshIfQuiet();
}

} // namespace oculant
