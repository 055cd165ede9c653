#include "OculantCLI/OculantCommand.h"

#include "OculantControl/Protocol/InputError.h"
#include "OculantControl/Socket/AppNotAnswering.h"
#include "OculantControl/Socket/LocalSocketClient.h"
#include "OculantPlatform/Foundation/FileDescriptor.h"
#include "OculantPlatform/Foundation/Files.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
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
// value would name another folder.
std::vector<std::string> applicationEnvironment(const std::filesystem::path& stateDirectory) {
    std::vector<std::string> entries;
    for (char** entry = environ; entry && *entry; ++entry) {
        if (std::strncmp(*entry, "OCULANT_STATE_DIR=", 18) == 0)
            continue;
        entries.emplace_back(*entry);
    }
    entries.push_back("OCULANT_STATE_DIR=" + standardizedPath(stateDirectory).string());
    return entries;
}

// Starts the application on its own: a new session, no blocked signals, default signal
// handling, standard streams on /dev/null, no other descriptors, `entries` as its environment.
// Returns its process id; only watched while the tool waits for its socket.
pid_t spawnDetached(const std::filesystem::path& executable, std::vector<std::string> entries) {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawnattr_init(&attributes);
    ::posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    ::posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    ::posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    ::posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
    sigset_t none;
    sigset_t all;
    sigemptyset(&none);
    sigfillset(&all);
    ::posix_spawnattr_setsigmask(&attributes, &none);
    ::posix_spawnattr_setsigdefault(&attributes, &all);
    ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    const std::string program = executable.string();
    std::vector<char*> argv{const_cast<char*>(program.c_str()), nullptr};
    std::vector<char*> envp;
    for (auto& entry : entries)
        envp.push_back(entry.data());
    envp.push_back(nullptr);

    pid_t pid = 0;
    const int failure = ::posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), envp.data());
    ::posix_spawn_file_actions_destroy(&actions);
    ::posix_spawnattr_destroy(&attributes);
    if (failure != 0)
        throw InputError(systemErrorText("Couldn't start Oculant at " + program, failure) + ".");
    return pid;
}

// The copy of the application this tool started, while the tool waits for the socket to
// answer. Its exit is seen at once through a pidfd; where the kernel has none, at the next poll.
class LaunchedCopy {
  public:
    explicit LaunchedCopy(pid_t pid)
        : m_pid(pid), m_pidfd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0))) {}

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
        return m_exited;
    }

    // Waits this long, or less when the copy exits meanwhile.
    void wait(double seconds) const {
        const auto milliseconds = static_cast<int>(std::ceil(seconds * 1000));
        if (m_exited || !m_pidfd.valid()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
            return;
        }
        pollfd exit{m_pidfd.get(), POLLIN, 0};
        ::poll(&exit, 1, milliseconds);
    }

  private:
    pid_t m_pid;
    FileDescriptor m_pidfd;
    bool m_exited = false;
};

} // namespace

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
            return chosen / "Contents" / "MacOS" / applicationExecutableName;
        return chosen;
    }
    // .../Oculant.app/Contents/MacOS/oculant: three components up is the enclosing bundle.
    const auto bundle = ownExecutable.parent_path().parent_path().parent_path();
    if (bundle.extension() == ".app")
        return bundle / "Contents" / "MacOS" / applicationExecutableName;
    return std::nullopt;
}

void OculantCommand::launchApp(const SocketEndpoint& endpoint) const {
    const auto application = applicationExecutable(std::getenv("OCULANT_APP_PATH"), ownExecutable());
    if (!application)
        throw InputError(noApplication);
    LaunchedCopy copy(spawnDetached(*application, applicationEnvironment(endpoint.stateDirectory)));

    // A copy that exits before its socket answers found the state directory taken (another copy
    // holds it but does not serve its socket) or could not start at all; either way waiting
    // longer cannot help. A few more polls still find a copy that another tool started at the
    // same moment and that won the state directory.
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
    if (exitNoticed)
        throw AppNotAnswering();
    throw InputError(notReady);
}

} // namespace oculant
