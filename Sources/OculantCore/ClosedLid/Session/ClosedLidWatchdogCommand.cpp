// The crash-recovery watchdog command: its command line and its run as a process.
#include "OculantCore/ClosedLid/Session/ClosedLidWatchdogCommand.h"

#include "OculantCore/ClosedLid/Session/ClosedLidMarkerStore.h"
#include "OculantCore/ClosedLid/Power/ClosedLidPowerReading.h"
#include "OculantCore/ClosedLid/Session/ClosedLidSessionError.h"
#include "OculantCore/ClosedLid/Session/ClosedLidWatchdog.h"
#include "OculantCore/ClosedLid/Power/SerialPowerDriver.h"
#include "OculantCore/ClosedLid/Power/SudoPowerRunner.h"
#include "OculantPlatform/Foundation/Decimal.h"
#include "OculantPlatform/Foundation/Clock.h"
#include "OculantPlatform/Foundation/SetAside.h"
#include "OculantPlatform/Processes/ProcessExit.h"
#include "OculantPlatform/Processes/ProcessStartTime.h"
#include "OculantPlatform/Processes/TimerTicker.h"

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace oculant::ClosedLidWatchdogCommand {

namespace {

// Both `parse` and `arguments` use these names, so timing options that are written out are read
// back under the same keys.
constexpr std::string_view markerPollOption = "--marker-poll-ms";
constexpr std::string_view heartbeatTimeoutOption = "--heartbeat-timeout-ms";

// Whole milliseconds from 1 on, of the option `name`; nothing for anything else.
std::optional<std::chrono::milliseconds> milliseconds(const std::map<std::string, std::string>& options,
                                                      std::string_view name) {
    const auto found = options.find(std::string(name));
    if (found == options.end())
        return std::nullopt;
    // A value that is not a 32-bit decimal, or is 0 or below, gives nothing, and the watchdog
    // keeps its default timing. For example, "250" gives 250 ms and "0" gives nothing.
    const auto value = Decimal::parse<std::int32_t>(found->second);
    if (!value || *value < 1)
        return std::nullopt;
    return std::chrono::milliseconds(*value);
}

// How often the wait for the owner's command looks whether it still runs.
constexpr double commandPollInterval = 0.05;

// Polls every 0.05 s until the named process is gone and returns true, or returns false once
// `commandWaitLimit` (30 s) has passed while it still runs. A requested `stop` makes
// `sleepContinuous` throw CancellationError, which leaves this function at once.
bool waitForOwnersCommand(const ClosedLidSessionMarker::Enabling& command, std::stop_token stop) {
    // With no named process there is nothing to poll: it waits `unnamedCommandWait` (10 s) once
    // and treats the command as over.
    if (!command.process) {
        ClosedLidWatchdog::sleepContinuous(unnamedCommandWait, stop);
        return true;
    }
    const Clock& clock = SystemClock::shared();
    // The deadline is set once per call. A further wait is a new call with a new 30 s limit.
    const double deadline = clock.continuous() + commandWaitLimit;
    // A reused pid has another start time, and an ended (or zombie) process none.
    while (ProcessStartTime::micros(command.process->pid) == command.process->processStartMicros) {
        // The start-time check runs before the deadline check, so a command that ends just as the
        // limit is reached still counts as ended.
        if (clock.continuous() >= deadline)
            return false;
        ClosedLidWatchdog::sleepContinuous(commandPollInterval, stop);
    }
    return true;
}

} // namespace

std::optional<ClosedLidWatchdogLaunch> parse(const std::vector<std::string>& arguments) {
    // The name plus complete option/value pairs gives an odd count of at least 3. The three
    // required pairs make 7.
    if (arguments.size() < 3 || arguments.size() % 2 == 0 || arguments.front() != name)
        return std::nullopt;
    std::map<std::string, std::string> options;
    // Pairs are read in order into a map, so a repeated option keeps its last value. Unknown
    // options are stored but never looked at.
    for (std::size_t i = 1; i + 1 < arguments.size(); i += 2)
        options[arguments[i]] = arguments[i + 1];

    const auto pidText = options.find("--pid");
    const auto marker = options.find("--marker");
    const auto generationText = options.find("--generation");
    if (pidText == options.end() || marker == options.end() || generationText == options.end())
        return std::nullopt;
    const auto pid = Decimal::parse<std::int32_t>(pidText->second, Decimal::Sign::plusOrMinus);
    // A signed text is accepted for parsing, and then only a pid above 0 is kept.
    if (!pid || *pid <= 0)
        return std::nullopt;
    // Here only the leading slash is checked. `acceptsMarker` checks the full path when the
    // watchdog runs.
    if (marker->second.empty() || marker->second.front() != '/')
        return std::nullopt;
    const auto generation = UUID::parse(generationText->second);
    if (!generation)
        return std::nullopt;
    ClosedLidWatchdogLaunch launch{*pid, marker->second, *generation};
    // A bad timing option only leaves its field empty and does not fail the parse.
    launch.markerPoll = milliseconds(options, markerPollOption);
    launch.heartbeatTimeout = milliseconds(options, heartbeatTimeoutOption);
    return launch;
}

std::vector<std::string> arguments(const ClosedLidWatchdogLaunch& launch) {
    // The three required pairs come in a fixed order, and each optional pair follows only when it
    // is set, giving 7, 9 or 11 entries. `session` is not among them.
    std::vector<std::string> all{
        std::string(name),      "--pid",        std::to_string(launch.pid), "--marker",
        launch.marker.string(), "--generation", launch.generation.string()};
    if (launch.markerPoll) {
        all.emplace_back(markerPollOption);
        all.push_back(std::to_string(launch.markerPoll->count()));
    }
    if (launch.heartbeatTimeout) {
        all.emplace_back(heartbeatTimeoutOption);
        all.push_back(std::to_string(launch.heartbeatTimeout->count()));
    }
    return all;
}

bool acceptsMarker(const std::filesystem::path& marker) {
    const std::string& text = marker.native();
    if (text.empty() || text.front() != '/')
        return false;
    // After the leading slash, the path is walked one component at a time. An empty part (from
    // "//" or a trailing slash), "." or ".." rejects it, for example "/a//b" or "/a/../b".
    std::string_view rest = std::string_view(text).substr(1);
    std::string_view last;
    for (;;) {
        const auto slash = rest.find('/');
        last = rest.substr(0, slash);
        if (last.empty() || last == "." || last == "..")
            return false;
        if (slash == std::string_view::npos)
            break;
        rest.remove_prefix(slash + 1);
    }
    if (last != ClosedLidMarkerStore::fileName)
        return false;
    struct stat status {};
    // `lstat` does not follow a final symlink, so a link at the path fails S_ISREG. The owner is
    // compared with the effective uid.
    return ::lstat(text.c_str(), &status) == 0 && S_ISREG(status.st_mode) && status.st_uid == ::geteuid();
}

std::int32_t run(const ClosedLidWatchdogLaunch& launch, const SimulatedRoot& root) {
    if (!acceptsMarker(launch.marker))
        return 0;
    const ClosedLidMarkerStore store = ClosedLidMarkerStore::atFile(launch.marker);
    const auto marker = store.read();
    // The marker must be this launch's session: the same generation and pid, and a start time
    // above 0. The exit watch uses that start time to tell the owner from a process that reuses
    // its pid.
    if (!marker || marker->generation != launch.generation || marker->pid != launch.pid ||
        marker->processStartMicros <= 0)
        return 0;

    ClosedLidWatchdog watchdog;
    watchdog.generation = launch.generation;
    // The launch's poll is converted from milliseconds to seconds, so 250 ms becomes 0.25 s.
    watchdog.pollInterval =
        launch.markerPoll ? std::chrono::duration<double>(*launch.markerPoll).count() : markerPollInterval;
    watchdog.readMarker = [store] { return store.read(); };
    watchdog.onExit = [pid = marker->pid, start = marker->processStartMicros](std::function<void()> handler) {
        return ClosedLidWatchdog::Cancel(ProcessExit::registerExit(pid, start, std::move(handler)));
    };
    watchdog.power = std::make_shared<SerialPowerDriver>(std::make_shared<SudoPowerRunner>(root),
                                                         SystemClosedLidPowerReader::readback(root));
    // The marker of this generation is cleared first. The heartbeat is cleared only when it begins
    // with this generation's UUID and a space, so a beat of another generation stays.
    watchdog.clearMarker = [store, generation = launch.generation] {
        store.clear(generation);
        // The session's beat goes with it, so that nothing left reads as a session of Oculant's.
        const auto heartbeat = store.readHeartbeat();
        if (heartbeat && heartbeat->starts_with(generation.string() + " "))
            store.clearHeartbeat();
    };
    // Taken only once the owner is gone or stalled: what stands at the lock file's path and is no
    // lock file is then replaced by one, and what was set aside is noted for the application,
    // which tells the user (this process has no one to tell).
    watchdog.acquireLock = [store]() -> std::optional<ClosedLidWatchdog::Release> {
        const std::filesystem::path file = store.lockFile();
        // The destructor runs on every return path, including both catches, so notices set aside
        // during the attempt are recorded whether or not the lock was had.
        struct Noting {
            const ClosedLidMarkerStore& store;
            ~Noting() { store.recordSetAsides(takeSetAsideNotices()); }
        } noting{store};
        try {
            // Beside a path from the command line: no directory is created and no link followed.
            std::shared_ptr<ClosedLidFileLock> lock = ClosedLidFileLock::acquireInExistingDirectory(file);
            return ClosedLidWatchdog::Release([lock] { lock->release(); });
        } catch (const ClosedLidSessionError& error) {
            // A timeout means the lock is held elsewhere, so nothing is returned and the watchdog
            // can try again later. Any other session error means no lock file can be had.
            if (error.code() == ClosedLidSessionError::Code::lockTimeout)
                return std::nullopt;
            return ClosedLidWatchdog::Release([] {}); // no lock file can be had: sleep on regardless
        } catch (const std::exception&) {
            // An unexpected failure also gives no lock, the same as a held one.
            return std::nullopt;
        }
    };
    watchdog.waitForCommand = waitForOwnersCommand;
    watchdog.readHeartbeat = [store] { return store.readHeartbeat(); };
    // The launch's heartbeat timeout is converted from milliseconds to seconds, else 120 s is
    // used.
    watchdog.heartbeatTimeout = launch.heartbeatTimeout
                                    ? std::chrono::duration<double>(*launch.heartbeatTimeout).count()
                                    : ClosedLidWatchdog::heartbeatTimeoutDefault;
    watchdog.monotonic = ClosedLidWatchdog::suspendingNow;
    watchdog.ticker = [](double interval, std::function<void()> handler) {
        return ClosedLidWatchdog::Cancel(timerTicker(interval, std::move(handler)));
    };
    // The exit status is 1 only for an abandoned revert. Both reverted and markerGone exit 0.
    return watchdog.run() == ClosedLidWatchdog::Outcome::revertFailed ? 1 : 0;
}

} // namespace oculant::ClosedLidWatchdogCommand
