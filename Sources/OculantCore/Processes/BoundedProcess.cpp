#include "OculantCore/Processes/BoundedProcess.h"

#include "OculantPlatform/Foundation/FileDescriptor.h"

#include "OculantCore/ClosedLid/Power/ClosedLidPowerError.h"
#include "OculantCore/Processes/ProcessError.h"
#include "OculantPlatform/Foundation/Clock.h"
#include "OculantPlatform/Foundation/Files.h"
#include "OculantPlatform/Processes/Spawn.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <system_error>
#include <unistd.h>

namespace oculant {

namespace {

double continuousNow() {
    return SystemClock::shared().continuous();
}

[[noreturn]] void launchFailure(const std::filesystem::path& executable, int errorNumber) {
    throw ProcessError(errorNumber,
                       systemErrorText("Couldn't start " + executable.string(), errorNumber) + ".",
                       executable.string());
}

// A captured stream of the child, read while it runs so that the child never blocks on a full
// pipe. Keeps the first bytes up to the limit and discards the rest.
class Drain {
public:
    explicit Drain(std::size_t limit) : m_limit(limit) {}
    void attach(int readEnd) { m_fd.reset(readEnd); }
    int fd() const { return m_fd.get(); }
    std::string take() { return std::move(m_kept); }

    // Reads whatever is available now without waiting. End of file (every writer gone) or a read
    // error closes the pipe, so the wait loop stops watching it.
    void readAvailable() {
        std::array<char, 65536> buffer;
        while (m_fd.get() >= 0) {
            const ssize_t count = ::read(m_fd.get(), buffer.data(), buffer.size());
            if (count > 0) {
                const auto room = m_limit - m_kept.size();
                m_kept.append(buffer.data(), std::min(room, static_cast<std::size_t>(count)));
            } else if (count < 0 && errno == EINTR) {
                continue;
            } else if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                return;
            } else {
                m_fd.reset();
            }
        }
    }

private:
    std::size_t m_limit;
    FileDescriptor m_fd;
    std::string m_kept;
};

// A started child. It is reaped in the same call that observes its end, and signals go through
// its pidfd or, where the kernel has none, to its id while it is still unreaped: a reaped id may
// already belong to another process.
class Child {
public:
    Child(const std::filesystem::path& executable, pid_t pid, FileDescriptor pidfd)
        : m_executable(executable), m_pid(pid), m_pidfd(std::move(pidfd)) {}
    ~Child() {
        // On every way out, a child that still runs gets SIGKILL once more.
        if (!m_reaped)
            signal(SIGKILL);
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    pid_t pid() const { return m_pid; }
    int pidfd() const { return m_pidfd.get(); }
    std::int32_t status() const { return m_status; }

    // Reaps the child when it has ended; true once it has.
    bool ended() {
        if (m_reaped)
            return true;
        siginfo_t info{};
        while (::waitid(P_PID, static_cast<id_t>(m_pid), &info, WEXITED | WNOHANG) != 0) {
            if (errno == EINTR)
                continue;
            // Reaped elsewhere (ECHILD): the id is no longer ours to signal.
            const int error = errno;
            m_reaped = true;
            m_pidfd.reset();
            throw ProcessError(error,
                               systemErrorText("Couldn't wait for " + m_executable.string(), error) + ".");
        }
        if (info.si_pid == 0)
            return false;
        m_reaped = true;
        m_pidfd.reset();
        // An exit code after a normal exit, the signal number after an uncaught signal.
        m_status = info.si_status;
        return true;
    }

    void signal(int number) {
        if (m_reaped)
            return;
        if (m_pidfd.get() >= 0)
            ::syscall(SYS_pidfd_send_signal, m_pidfd.get(), number, nullptr, 0);
        else
            ::kill(m_pid, number);
    }

private:
    std::filesystem::path m_executable;
    pid_t m_pid;
    FileDescriptor m_pidfd;
    bool m_reaped = false;
    std::int32_t m_status = 0;
};

// Waits until the child ends, the continuous clock reaches `until` or a stop is requested,
// draining the captured streams meanwhile. Wakes at least every poll interval, so a deadline that
// passed during sleep (or a stop request) is seen soon afterwards; the child's end wakes it at
// once through the pidfd.
bool waitForEnd(Child& child, Drain& error, Drain& output, double until, const std::stop_token& stop = {}) {
    for (;;) {
        error.readAvailable();
        output.readAvailable();
        if (child.ended())
            return true;
        const double now = continuousNow();
        if (now >= until || stop.stop_requested())
            return false;
        const double wait = std::min(BoundedProcess::pollInterval, until - now);
        const int milliseconds = std::max(1, static_cast<int>(std::ceil(wait * 1000)));
        std::array<pollfd, 3> watched{};
        nfds_t count = 0;
        if (child.pidfd() >= 0)
            watched[count++] = {child.pidfd(), POLLIN, 0};
        for (const Drain* drain : {&error, &output}) {
            if (drain->fd() >= 0)
                watched[count++] = {drain->fd(), POLLIN, 0};
        }
        ::poll(watched.data(), count, milliseconds); // an interruption only shortens the wait
    }
}

// Only this process's end is non-blocking; the child writes to a blocking pipe.
void attachNonBlocking(Drain& drain, FileDescriptor& readEnd) {
    if (!readEnd.valid())
        return;
    ::fcntl(readEnd.get(), F_SETFL, ::fcntl(readEnd.get(), F_GETFL) | O_NONBLOCK);
    drain.attach(readEnd.release());
}

void checkExecutable(const std::filesystem::path& executable) {
    if (!executable.is_absolute())
        throw ProcessError(EINVAL,
                           "Couldn't start " + executable.string() + ": the program needs an absolute path.");
    struct stat info {};
    if (::stat(executable.c_str(), &info) != 0)
        launchFailure(executable, errno);
    if (!S_ISREG(info.st_mode))
        launchFailure(executable, EACCES);
    if (::access(executable.c_str(), X_OK) != 0)
        launchFailure(executable, errno);
}

} // namespace

ProcessOutcome BoundedProcess::run(const std::filesystem::path& executable,
                                   const std::vector<std::string>& arguments, double timeout,
                                   StandardError standardError,
                                   const std::optional<Environment>& environment) {
    Options options;
    options.standardError = standardError;
    options.environment = environment;
    return run(executable, arguments, timeout, options);
}

ProcessOutcome BoundedProcess::run(const std::filesystem::path& executable,
                                   const std::vector<std::string>& arguments, double timeout,
                                   const Options& options) {
    checkExecutable(executable);

    // The child's 0, 1 and 2 are set up by the spawn, which also closes everything above 2,
    // whoever opened it; it starts with no blocked signals and default handlers, whatever this
    // process set.
    Spawn::Request request;
    request.program = executable.string();
    request.arguments.push_back(request.program);
    request.arguments.insert(request.arguments.end(), arguments.begin(), arguments.end());
    if (options.environment) {
        request.environment.emplace();
        for (const auto& [name, value] : *options.environment)
            request.environment->push_back(name + "=" + value);
    }
    request.input = Spawn::Stream::nullDevice;
    request.output = options.standardOutput != nullptr ? Spawn::Stream::pipe : Spawn::Stream::nullDevice;
    request.error =
        options.standardError == StandardError::capture ? Spawn::Stream::pipe : Spawn::Stream::nullDevice;
    Spawn::Child started;
    try {
        started = Spawn::start(request);
    } catch (const std::system_error& failure) {
        launchFailure(executable, failure.code().value());
    }
    const pid_t pid = started.pid;
    Drain error(options.captureLimit);
    Drain output(options.captureLimit);
    attachNonBlocking(error, started.error);
    attachNonBlocking(output, started.output);

    Child child(executable, pid, std::move(started.pidfd));
    if (options.started)
        options.started(static_cast<std::int32_t>(pid));
    const auto outcome = [&](bool timedOut) {
        // What the child wrote just before it ended.
        error.readAvailable();
        output.readAvailable();
        if (options.standardOutput != nullptr)
            *options.standardOutput = output.take();
        return ProcessOutcome{child.status(), timedOut, static_cast<std::int32_t>(pid), error.take()};
    };

    const double deadline = continuousNow() + (timeout > 0 ? timeout : 0.0);
    if (waitForEnd(child, error, output, deadline, options.stop))
        return outcome(false);
    const bool timedOut = !options.stop.stop_requested();

    child.signal(SIGTERM);
    if (!waitForEnd(child, error, output, continuousNow() + terminationGrace)) {
        child.signal(SIGKILL);
        if (!waitForEnd(child, error, output, continuousNow() + killWait))
            throw ClosedLidPowerError(ClosedLidPowerError::Code::childDidNotExit);
    }
    return outcome(timedOut);
}

} // namespace oculant
