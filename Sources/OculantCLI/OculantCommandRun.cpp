/*
 * Runs a command as a child process while keeping the computer awake for it: a private wake engine
 * holds one local runner hold that native assertions mirror, and the application, while it
 * answers, holds a matching runner hold. RunSession::run calls start first, which may launch the
 * application for a closed-lid run, takes both holds and synchronizes the assertions; only then
 * are signal forwarding and the child set up. waitForChild then polls signals, a boot-clock timer
 * and the child's exit, renewing both holds on each timer tick. finish gives back the
 * application's hold and the assertions once the child has been started, whether it ends with a
 * status or an exception.
 */
#include "OculantCLI/OculantCommand.h"

#include "OculantCLI/ChildProcess.h"
#include "OculantCLI/RunSettings.h"
#include "OculantCLI/SignalForwarding.h"
#include "OculantControl/Protocol/AppConnectionUnavailable.h"
#include "OculantControl/Protocol/InputError.h"
#include "OculantControl/Socket/LocalSocketClient.h"
#include "OculantCore/Holds/StateStore.h"
#include "OculantCore/Holds/WakeEngine.h"
#include "OculantCore/Power/NativeAssertions.h"
#include "OculantCore/Power/SystemPower.h"
#include "OculantPlatform/Foundation/Files.h"
#include "OculantPlatform/PowerManagement/SystemInhibitors.h"
#include "OculantPlatform/Simulation/RuntimeDirectory.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <poll.h>
#include <sys/timerfd.h>

namespace oculant {

namespace {

// The local hold, the application's hold and every renewal last this long.
constexpr double holdSeconds = 30;

constexpr const char* firstHoldRefused = "Couldn't keep awake for this command.";
constexpr const char* closedLidNeedsApp = "Closed-lid run requires the app and closed-lid permission.";
constexpr const char* commandStillRunning = " The command is still running.";

// Only action, id and duration are set; every other field keeps its default.
ControlRequest plainRequest(ControlAction action, std::optional<UUID> id = std::nullopt,
                            std::optional<double> duration = std::nullopt) {
    ControlRequest request;
    request.action = action;
    request.id = id;
    request.duration = duration;
    return request;
}

// A one-shot timer on the clock that keeps running while the computer sleeps.
class PeriodTimer {
  public:
    // CLOCK_BOOTTIME counts time spent asleep, so a period that spans a sleep fires on waking;
    // non-blocking keeps acknowledge from ever waiting.
    PeriodTimer() : m_descriptor(::timerfd_create(CLOCK_BOOTTIME, TFD_CLOEXEC | TFD_NONBLOCK)) {
        if (!m_descriptor.valid())
            throw InputError(systemErrorText("Couldn't start the keep-awake timer", errno) + ".");
    }
    int descriptor() const { return m_descriptor.get(); }
    void arm(double seconds) const {
        itimerspec value{};
        const double whole = std::floor(seconds);
        value.it_value.tv_sec = static_cast<time_t>(whole);
        // The nanoseconds are kept at 1 or more because an all-zero it_value disarms a timerfd: a
        // whole period of 30 gives tv_sec 30 and tv_nsec 1, and 0 gives a timer that fires almost
        // at once.
        value.it_value.tv_nsec = std::max(1L, static_cast<long>((seconds - whole) * 1e9));
        ::timerfd_settime(m_descriptor.get(), 0, &value, nullptr);
    }
    void acknowledge() const {
        std::uint64_t expirations = 0;
        // Reading the expiration count clears the descriptor's readiness, so the next poll does
        // not return at once; the count itself is not used.
        [[maybe_unused]] const auto ignored = ::read(m_descriptor.get(), &expirations, sizeof expirations);
    }

  private:
    FileDescriptor m_descriptor;
};

// One `oculant run`: a private engine and power assertions around the child, and, while the
// application answers, a matching runner hold there.
class RunSession {
  public:
    // The request, command and watcher are kept by reference, so they must outlive the session;
    // the temporary built in OculantCommand::run does.
    RunSession(const OculantCommand& tool, const ControlRequest& request,
               const std::vector<std::string>& command, double period,
               const OculantCommand::PeriodWatcher& periodWatcher)
        : m_tool(tool), m_request(request), m_command(command), m_period(period),
          m_periodWatcher(periodWatcher), m_endpoint(tool.endpoint()), m_store(m_endpoint.stateDirectory) {}

    // If start throws, the child never runs; once start has succeeded, any failure in setting up
    // signals or the child still gives back both holds.
    int run() {
        start();
        std::optional<SignalForwarding> signals;
        std::optional<ChildProcess> child;
        try {
            signals.emplace();
            child.emplace(m_command, m_tool.environment().user.path);
        } catch (...) {
            finish();
            throw;
        }
        try {
            const int status = waitForChild(*child, *signals);
            signals.reset();
            finish();
            return status;
        } catch (...) {
            signals.reset();
            finish();
            throw;
        }
    }

  private:
    // Everything before the child starts; a refusal here means it never does.
    void start() {
        // A closed-lid run cannot go on without the application, so one that does not answer is
        // launched here; launchApp throws when it cannot start it.
        if (m_request.closedLid) {
            try {
                LocalSocketClient::send(plainRequest(ControlAction::status), m_endpoint);
            } catch (const AppConnectionUnavailable&) {
                m_tool.launchApp(m_endpoint);
            }
        }

        const auto settings = RunSettings::read(m_endpoint.stateDirectory, m_request.lowPowerOverride);
        m_lowPowerOverride = settings.lowPowerOverride;
        const Date now = Date::systemNow();
        // The engine starts from an empty snapshot, so it holds only this run's hold, apart from
        // the application's state.
        m_engine.emplace(EngineSnapshot{}, now, SystemPower::read(m_tool.environment().simulatedRoot),
                         settings.batteryFloor, true);
        m_localHold = m_engine
                          ->start({.source = HoldSource::runner,
                                   .label = m_request.label,
                                   .duration = holdSeconds,
                                   .displayAwake = m_request.displayAwake,
                                   .lowPowerOverride = m_lowPowerOverride},
                                  now)
                          .id;
        m_assertions.emplace(runtimeDirectory(m_tool.environment().simulatedRoot, m_tool.environment().user),
                             std::make_shared<SystemInhibitors>(m_tool.environment().buses));

        ControlResponse answer;
        // When the application cannot be reached, a closed-lid run and paused automation both stop
        // before the child starts; otherwise the run goes on with no application hold, and tick
        // asks for one later.
        try {
            answer = LocalSocketClient::send(runnerRequest(m_request.closedLid), m_endpoint);
        } catch (const std::exception&) {
            if (m_request.closedLid)
                throw InputError(closedLidNeedsApp);
            if (m_store.load().automationPaused)
                throw WakeError(WakeError::Code::automationPaused);
            answer.ok = true; // carry on without the application
        }
        if (!answer.ok)
            throw InputError(answer.message.value_or(firstHoldRefused));
        m_appHold = answer.id;

        // run does not cover start with finish, so a failed synchronize releases the application's
        // hold taken just above here.
        try {
            m_assertions->synchronize(m_engine->holds(), Date::systemNow());
        } catch (...) {
            finish();
            throw;
        }
    }

    ControlRequest runnerRequest(bool closedLid) const {
        ControlRequest request = plainRequest(ControlAction::runner, std::nullopt, holdSeconds);
        request.label = m_request.label;
        request.displayAwake = m_request.displayAwake;
        request.lowPowerOverride = m_lowPowerOverride;
        request.closedLid = closedLid;
        return request;
    }

    int waitForChild(ChildProcess& child, SignalForwarding& signals) {
        // A child that has already ended returns before the timer is created or keeping awake
        // begins.
        if (const auto status = child.poll())
            return *status;
        m_keepingAwake = true;
        const PeriodTimer timer;
        timer.arm(m_period);
        while (true) {
            pollfd descriptors[3] = {{signals.descriptor(), POLLIN, 0}, {timer.descriptor(), POLLIN, 0},
                                     {child.exitDescriptor(), POLLIN, 0}};
            // Without an exit descriptor only signals and the timer are polled, and the child's
            // end is seen on the next tick at the latest.
            const nfds_t count = child.exitDescriptor() >= 0 ? 3 : 2;
            // An interrupted poll falls through to the checks below, as a signal may have arrived.
            if (::poll(descriptors, count, -1) < 0 && errno != EINTR)
                throw InputError(systemErrorText("Couldn't wait for the command", errno) + ".");
            // A terminal's Ctrl-C has already reached a child in this process group; passing
            // it on as well would make it a second one.
            for (const auto& arrival : signals.take())
                if (!arrival.fromTerminal || !child.sharesProcessGroup())
                    child.signal(arrival.number);
            if (const auto status = child.poll())
                return *status;
            // Each tick renews only while keeping awake, but the period watcher and the child
            // check run on every tick, even after keeping awake has stopped.
            if (descriptors[1].revents & POLLIN) {
                timer.acknowledge();
                if (m_keepingAwake)
                    tick();
                if (m_periodWatcher)
                    m_periodWatcher();
                if (const auto status = child.poll())
                    return *status;
                timer.arm(m_period); // also watches the child where the kernel offers no exit descriptor
            }
        }
    }

    // One renewal: the local hold always, the application's hold while it answers.
    void tick() {
        m_engine->updatePower(SystemPower::read(m_tool.environment().simulatedRoot), Date::systemNow());
        if (m_engine->holds().empty()) { // low battery, Low Power Mode, or expired during sleep
            stopKeepingAwake();
            return;
        }

        // With no application hold yet, because the application did not answer at start or on an
        // earlier tick, a new runner hold is asked for instead of a renewal.
        const bool asksForHold = !m_appHold;
        ControlResponse answer;
        try {
            answer = LocalSocketClient::send(asksForHold ? runnerRequest(false)
                                                         : plainRequest(ControlAction::renew, m_appHold, holdSeconds),
                                             m_endpoint);
        } catch (const std::exception&) {
            // An unreachable application leaves the decision to its saved state: paused
            // automation, or a saved state without our hold (the application ended it), stops
            // keeping awake; otherwise only the local hold is renewed. With no application hold at
            // all, appHoldSaved is true and the local renewal goes on.
            const auto saved = m_store.load();
            if (saved.automationPaused) {
                stopKeepingAwake();
                return;
            }
            const bool appHoldSaved = !m_appHold || std::any_of(saved.holds.begin(), saved.holds.end(),
                                                                [&](const Hold& hold) { return hold.id == *m_appHold; });
            if (!appHoldSaved) {
                stopKeepingAwake();
                return;
            }
            renewLocally();
            return;
        }
        // A refusal is reported with a closing period added: no message gives "Keep-awake ended:
        // hold ended. The command is still running."
        if (!answer.ok) {
            stopKeepingAwake();
            std::string reason = answer.message.value_or("hold ended");
            if (reason.empty() || reason.back() != '.')
                reason += '.';
            m_tool.writeError("Keep-awake ended: " + reason + commandStillRunning);
            return;
        }
        if (asksForHold)
            m_appHold = answer.id;
        renewLocally();
    }

    void renewLocally() {
        const Date now = Date::systemNow();
        // Each renewal extends the local hold by holdSeconds from now, and the assertions then
        // follow the engine's holds.
        m_engine->renew(*m_localHold, holdSeconds, now);
        m_assertions->synchronize(m_engine->holds(), now);
    }

    // The child keeps running; only the assertions are released, and tick is no longer called.
    void stopKeepingAwake() {
        m_assertions->releaseAll();
        m_keepingAwake = false;
    }

    // Gives back the application's hold (whatever it answers) and the local assertions.
    void finish() {
        // Errors from the release are ignored, and the id is cleared so that a later finish sends
        // nothing.
        if (m_appHold) {
            try {
                LocalSocketClient::send(plainRequest(ControlAction::release, m_appHold), m_endpoint);
            } catch (const std::exception&) {
            }
            m_appHold.reset();
        }
        if (m_assertions)
            m_assertions->releaseAll();
    }

    const OculantCommand& m_tool;
    const ControlRequest& m_request;
    const std::vector<std::string>& m_command;
    double m_period;
    const OculantCommand::PeriodWatcher& m_periodWatcher;
    SocketEndpoint m_endpoint;
    StateStore m_store;
    bool m_lowPowerOverride = false;
    std::optional<WakeEngine> m_engine;
    std::optional<UUID> m_localHold;
    std::optional<NativeAssertions> m_assertions;
    std::optional<UUID> m_appHold;
    bool m_keepingAwake = false;
};

} // namespace

// Each run uses a fresh session, with the timer period and watcher from this command's
// configuration.
int OculantCommand::run(const CLIInput& input) const {
    return RunSession(*this, *input.request, input.command, m_timing.runPeriod, m_runPeriodWatcher).run();
}

} // namespace oculant
