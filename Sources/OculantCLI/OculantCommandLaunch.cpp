#include "OculantCLI/OculantCommand.h"

#include "OculantCLI/FirstErrorLine.h"

#include "OculantControl/Protocol/InputError.h"
#include "OculantControl/Socket/AppNotAnswering.h"
#include "OculantControl/Socket/LocalSocketClient.h"
#include "OculantControl/Socket/LocalSocketServer.h"
#include "OculantCore/Processes/OculantApplication.h"
#include "OculantPlatform/Foundation/FileDescriptor.h"
#include "OculantPlatform/Foundation/Files.h"
#include "OculantPlatform/Processes/Spawn.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <system_error>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace oculant {

namespace {

constexpr const char* noApplication = "Start Oculant before using this command.";
constexpr const char* notReady = "Oculant launched but its control connection isn't ready.";

// This process's environment for the application, with OCULANT_STATE_DIR naming the
// standardized absolute path of the tool's state directory: the application then serves the
// socket the tool waits on, also when it starts in another working directory, where a relative
// value would name another folder. OCULANT_SIM_ROOT names the tool's simulated Mac, if any.
std::vector<std::string> applicationEnvironment(const std::filesystem::path& stateDirectory,
                                                const SimulatedRoot& simulatedRoot) {
    std::vector<std::string> entries;
    for (char** entry = environ; entry && *entry; ++entry) {
        if (std::strncmp(*entry, "OCULANT_STATE_DIR=", 18) == 0 ||
            std::strncmp(*entry, "OCULANT_SIM_ROOT=", 17) == 0)
            continue;
        entries.emplace_back(*entry);
    }
    entries.push_back("OCULANT_STATE_DIR=" + standardizedPath(stateDirectory).string());
    if (simulatedRoot)
        entries.push_back("OCULANT_SIM_ROOT=" + simulatedRoot->string());
    return entries;
}

// The copy of the application this tool started, while the tool waits for the socket to
// answer. Its exit is seen at once through a pidfd; where the kernel has none, at the next poll.
// What it writes on its standard error meanwhile is read as it comes, so that a copy that fails
// can be reported with its first error line; once the tool stops waiting, the pipe closes and
// the copy's later output goes nowhere, as it would on /dev/null.
class LaunchedCopy {
  public:
    explicit LaunchedCopy(Spawn::Child started)
        : m_pid(started.pid), m_pidfd(std::move(started.pidfd)), m_error(std::move(started.error)) {
        if (m_error.valid()) {
            ::fcntl(m_error.get(), F_SETFL, ::fcntl(m_error.get(), F_GETFL) | O_NONBLOCK);
            // Room for what a copy logs while the tool is busy asking, so that it never waits on
            // the pipe meanwhile; where the system allows less, the default room.
            ::fcntl(m_error.get(), F_SETPIPE_SZ, errorPipeBytes);
        }
    }

    // Whether it has exited; reaps it when it has.
    bool exited() {
        if (m_exited)
            return true;
        int status = 0;
        pid_t result;
        do {
            result = ::waitpid(m_pid, &status, WNOHANG);
        } while (result < 0 && errno == EINTR);
        m_exited = result == m_pid || (result < 0 && errno == ECHILD);
        if (result == m_pid)
            m_status = status;
        if (m_exited) {
            readError();
            m_errorLines.finish();
        }
        return m_exited;
    }

    // How it ended, as the end of a sentence: "it exited with status 1.", followed by its first
    // error line when it wrote one.
    std::string howItEnded() const {
        std::string ending = "it exited before answering.";
        if (m_status && WIFEXITED(*m_status)) {
            ending = "it exited with status " + std::to_string(WEXITSTATUS(*m_status)) + ".";
        } else if (m_status && WIFSIGNALED(*m_status)) {
            const int number = WTERMSIG(*m_status);
            const char* name = ::sigdescr_np(number);
            ending = "it ended on signal " + std::to_string(number) + (name ? " (" + std::string(name) + ")" : "") +
                     ".";
        }
        if (auto line = m_errorLines.line()) {
            if (!line->ends_with('.') && !line->ends_with('!') && !line->ends_with('?'))
                line->push_back('.');
            ending += " It said: " + *line;
        }
        return ending;
    }

    // Waits this long, or less when the copy exits meanwhile, reading its standard error.
    void wait(double seconds) {
        const auto deadline = std::chrono::steady_clock::now() +
                              std::chrono::milliseconds(static_cast<int>(std::ceil(seconds * 1000)));
        while (true) {
            const auto left =
                std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
            if (left <= 0)
                return;
            pollfd ready[2];
            nfds_t count = 0;
            const bool watchesExit = !m_exited && m_pidfd.valid();
            if (watchesExit)
                ready[count++] = {m_pidfd.get(), POLLIN, 0};
            if (m_error.valid())
                ready[count++] = {m_error.get(), POLLIN, 0};
            if (count == 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(left));
                return;
            }
            if (::poll(ready, count, static_cast<int>(left)) < 0 && errno != EINTR)
                return;
            if (watchesExit && ready[0].revents)
                return;
            readError();
        }
    }

  private:
    static constexpr int errorPipeBytes = 1 << 20;

    // Takes what is there without waiting; the end of the output closes the pipe.
    void readError() {
        char buffer[4096];
        while (m_error.valid()) {
            const ssize_t count = ::read(m_error.get(), buffer, sizeof buffer);
            if (count < 0 && errno == EINTR)
                continue;
            if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                return;
            if (count <= 0) {
                m_error.reset();
                return;
            }
            m_errorLines.take(std::string_view(buffer, static_cast<std::size_t>(count)));
        }
    }

    pid_t m_pid;
    FileDescriptor m_pidfd;
    FileDescriptor m_error; // the read end of its standard error while the tool waits
    FirstErrorLine m_errorLines;
    bool m_exited = false;
    std::optional<int> m_status; // its wait status, once reaped here
};

} // namespace

Spawn::Child OculantCommand::startDetached(const std::filesystem::path& executable,
                                           std::vector<std::string> environment) {
    auto request = Spawn::detached(executable);
    request.environment = std::move(environment);
    request.error = Spawn::Stream::pipe;
    try {
        return Spawn::start(request);
    } catch (const std::system_error& failure) {
        throw InputError(systemErrorText("Couldn't start Oculant at " + request.program, failure.code().value()) +
                         ".");
    }
}

std::filesystem::path OculantCommand::ownExecutable() const {
    std::error_code error;
    auto path = std::filesystem::read_symlink("/proc/self/exe", error);
    if (!error && path.is_absolute())
        return path;
    path = std::filesystem::weakly_canonical(std::filesystem::absolute(m_programPath, error), error);
    return error ? std::filesystem::path(m_programPath) : path;
}

std::optional<std::filesystem::path> OculantCommand::applicationExecutable(const char* appPathVariable,
                                                                           const std::filesystem::path& ownExecutable) {
    if (appPathVariable) {
        const std::filesystem::path chosen = appPathVariable;
        std::error_code error;
        if (std::filesystem::is_directory(chosen, error))
            return OculantApplication::executable(chosen);
        return chosen;
    }
    if (const auto bundle = enclosingApplication(ownExecutable))
        return OculantApplication::executable(*bundle);
    return std::nullopt;
}

std::optional<std::filesystem::path> OculantCommand::enclosingApplication(const std::filesystem::path& ownExecutable) {
    // .../Oculant.app/Contents/MacOS/oculant: three components up is the enclosing bundle.
    auto bundle = ownExecutable.parent_path().parent_path().parent_path();
    if (bundle.extension() != ".app")
        return std::nullopt;
    return bundle;
}

void OculantCommand::launchApp(const SocketEndpoint& endpoint) const {
    const auto& appPath = m_environment.appPath;
    const auto application = applicationExecutable(appPath ? appPath->c_str() : nullptr, ownExecutable());
    if (!application)
        throw InputError(noApplication);
    LaunchedCopy copy(m_applicationStarter(
        *application, applicationEnvironment(endpoint.stateDirectory, m_environment.simulatedRoot)));

    // A copy that exits before its socket answers could not start at all (not Oculant, a crash
    // at start), or found the state directory taken (another copy holds it but does not serve
    // its socket); either way waiting longer cannot help. A few more polls still find a copy
    // that another tool started at the same moment and that won the state directory.
    ControlRequest status; // action status, label "Command line"
    int pollsLeft = m_timing.launchPolls;
    bool exitNoticed = false;
    while (pollsLeft-- > 0) {
        try {
            ask(status, endpoint);
            return;
        } catch (const AppNotAnswering&) {
            throw;
        } catch (const std::exception&) {
        }
        if (!exitNoticed && copy.exited()) {
            exitNoticed = true;
            pollsLeft = std::min(pollsLeft, m_timing.exitedPolls);
            if (pollsLeft <= 0)
                break;
        }
        copy.wait(m_timing.launchWait);
    }
    if (exitNoticed) {
        if (LocalSocketServer::holdsStateDirectory(endpoint.stateDirectory))
            throw AppNotAnswering();
        throw InputError("Couldn't start Oculant at " + application->string() + ": " + copy.howItEnded());
    }
    throw InputError(notReady);
}

} // namespace oculant
