/*
 * Starts test programs and waits for them, ends stray processes and polls for conditions. A
 * Subprocess creates a private folder, spawns the program with input from /dev/null and output and
 * error sent to files in that folder, and lets the test signal it, wait on it and read what it
 * printed. Its destructor kills and reaps a child that was never reaped, then removes the folder.
 * runProcess chains these steps for a single run. endProcessesWithEnvironment finds its targets
 * through /proc, and waitFor is the polling loop that it and callers share.
 */
#include "support/Subprocess.h"

#include "support/TempDir.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// The environment of this process, which environmentWith walks.
extern char** environ;

namespace oculant::test {

// Keeps each inherited entry whose name has no change, then appends every change with a value. For
// {"A": "1", "B": nothing}, an inherited A=0 becomes A=1 at the end and B is dropped. An entry
// without '=' counts as all name.
std::vector<std::string> environmentWith(const std::map<std::string, std::optional<std::string>>& changes) {
    std::vector<std::string> result;
    for (char** entry = environ; *entry; ++entry) {
        const std::string text(*entry);
        const auto name = text.substr(0, text.find('='));
        if (!changes.contains(name))
            result.push_back(text);
    }
    for (const auto& [name, value] : changes)
        if (value)
            result.push_back(name + "=" + *value);
    return result;
}

Subprocess::Subprocess(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                       const std::vector<std::string>& environment) {
    // mkdtemp rewrites the Xs in place, so the pattern must be a writable array.
    char pattern[] = "/tmp/oculant-proc-XXXXXX";
    if (!mkdtemp(pattern))
        throw std::runtime_error("mkdtemp failed");
    m_directory = pattern;

    // argv and envp point into these strings, so the strings must outlive the spawn. posix_spawn
    // takes argv[0] as the path itself and does no PATH search.
    std::vector<std::string> argvStorage{program.string()};
    argvStorage.insert(argvStorage.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& a : argvStorage)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> envStorage = environment;
    std::vector<char*> envp;
    for (auto& e : envStorage)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    const auto out = (m_directory / "out").string();
    const auto err = (m_directory / "err").string();
    // The files are created in the child before it runs. 0600 is further reduced by that umask.
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int rc = posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        throw std::runtime_error("posix_spawn failed for " + program.string());
}

// SIGKILL followed by a blocking waitpid leaves no zombie. The folder goes afterwards, and errors
// on removal are ignored.
Subprocess::~Subprocess() {
    if (!m_reaped && m_pid > 0) {
        ::kill(m_pid, SIGKILL);
        int status = 0;
        ::waitpid(m_pid, &status, 0);
    }
    std::error_code ignored;
    std::filesystem::remove_all(m_directory, ignored);
}

void Subprocess::signal(int number) {
    if (!m_reaped)
        ::kill(m_pid, number);
}

// Polls every 5 ms and returns the raw status for WIFEXITED and the like. Once the child is
// reaped, signal and the destructor skip it. A later wait finds no child and so returns nothing at
// the deadline.
std::optional<int> Subprocess::wait(double seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (true) {
        int status = 0;
        const pid_t done = ::waitpid(m_pid, &status, WNOHANG);
        if (done == m_pid) {
            m_reaped = true;
            return status;
        }
        if (std::chrono::steady_clock::now() >= deadline)
            return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

std::string Subprocess::standardOutput() const { return readFile(m_directory / "out"); }
std::string Subprocess::standardError() const { return readFile(m_directory / "err"); }

// exitStatus stays -1 on timeout or death by signal. The output is read before the destructor
// kills the child and deletes the files.
ProcessResult runProcess(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                         const std::vector<std::string>& environment, double seconds) {
    Subprocess process(program, arguments, environment);
    ProcessResult result;
    if (const auto status = process.wait(seconds); status && WIFEXITED(*status))
        result.exitStatus = WEXITSTATUS(*status);
    result.standardOutput = process.standardOutput();
    result.standardError = process.standardError();
    return result;
}

namespace {

// The process IDs, other than this one, whose NUL-separated environ holds `entry` as a whole item.
// An environ that cannot be read yields no items, so that process is skipped.
std::vector<pid_t> processesWithEnvironment(const std::string& entry) {
    std::vector<pid_t> found;
    std::error_code error;
    for (const auto& item : std::filesystem::directory_iterator("/proc", error)) {
        const std::string name = item.path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        const pid_t pid = static_cast<pid_t>(std::stol(name));
        if (pid == ::getpid())
            continue;
        std::ifstream file(item.path() / "environ", std::ios::binary);
        std::string variable;
        while (std::getline(file, variable, '\0'))
            if (variable == entry) {
                found.push_back(pid);
                break;
            }
    }
    return found;
}

} // namespace

// SIGTERM goes to the processes found first. SIGKILL then goes to whatever still matches after the
// wait, which includes processes that appeared in the meantime. Nothing waits after the SIGKILL.
void endProcessesWithEnvironment(const std::string& entry, double seconds) {
    auto running = processesWithEnvironment(entry);
    if (running.empty())
        return;
    for (const pid_t pid : running)
        ::kill(pid, SIGTERM);
    waitFor([&] { return processesWithEnvironment(entry).empty(); }, seconds);
    for (const pid_t pid : processesWithEnvironment(entry))
        ::kill(pid, SIGKILL);
}

// With PATH unset, /usr/bin and then /bin are searched. Empty segments are skipped, not taken as
// the current folder. The first executable match wins.
std::optional<std::filesystem::path> findProgram(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::istringstream folders(path ? path : "/usr/bin:/bin");
    for (std::string folder; std::getline(folders, folder, ':');) {
        const auto candidate = std::filesystem::path(folder) / name;
        if (!folder.empty() && ::access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return std::nullopt;
}

// The condition is checked before any sleep, so it runs at least once even with 0 seconds, and one
// that already holds returns at once.
bool waitFor(const std::function<bool()>& condition, double seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

} // namespace oculant::test
