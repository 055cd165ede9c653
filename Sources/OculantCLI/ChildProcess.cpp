#include "OculantCLI/ChildProcess.h"

#include "OculantControl/Protocol/InputError.h"
#include "OculantPlatform/Foundation/Files.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace oculant {

namespace {

// The file that a PATH search for `word` would run: the word itself when it names a path, else
// the first executable regular file among the PATH entries (an empty entry is the current
// directory). Nothing when there is none.
std::optional<std::string> searchPath(const std::string& word) {
    if (word.find('/') != std::string::npos)
        return word;
    const char* variable = std::getenv("PATH");
    const std::string path = variable ? variable : "/bin:/usr/bin";
    std::size_t start = 0;
    while (true) {
        const std::size_t end = path.find(':', start);
        const std::string entry = path.substr(start, end == std::string::npos ? std::string::npos : end - start);
        const std::string candidate = (entry.empty() ? std::string(".") : entry) + "/" + word;
        struct stat info {};
        if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(candidate.c_str(), X_OK) == 0)
            return candidate;
        if (end == std::string::npos)
            return std::nullopt;
        start = end + 1;
    }
}

// Set when the tool changed SIGXFSZ from its default action to ignored.
std::atomic<bool> fileSizeSignalWasDefault{false};

} // namespace

void ChildProcess::ignoreFileSizeSignal() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    struct sigaction previous {};
    if (::sigaction(SIGXFSZ, &ignore, &previous) == 0 && previous.sa_handler == SIG_DFL)
        fileSizeSignalWasDefault = true;
}

ChildProcess::ChildProcess(const std::vector<std::string>& command) {
    std::vector<char*> argv;
    for (const auto& word : command)
        argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);

    // Whatever this process blocks (it blocks SIGINT and SIGTERM to forward them), the command
    // starts with nothing blocked and with SIGINT and SIGTERM at their default action, as is
    // SIGXFSZ when the tool was the one to ignore it. Other signals keep the dispositions the
    // tool inherited, as with exec: a SIGHUP ignored by nohup stays ignored.
    posix_spawnattr_t attributes;
    ::posix_spawnattr_init(&attributes);
    sigset_t none;
    sigset_t defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGTERM);
    if (fileSizeSignalWasDefault)
        sigaddset(&defaults, SIGXFSZ);
    ::posix_spawnattr_setsigmask(&attributes, &none);
    ::posix_spawnattr_setsigdefault(&attributes, &defaults);
    ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    int failure = ::posix_spawnp(&m_pid, argv[0], nullptr, &attributes, argv.data(), environ);
    if (failure == ENOEXEC) {
        // An executable file without an interpreter line is a shell script, as for execvp.
        if (const auto file = searchPath(command.front())) {
            std::vector<char*> shellArgv{const_cast<char*>("/bin/sh"), const_cast<char*>(file->c_str())};
            shellArgv.insert(shellArgv.end(), argv.begin() + 1, argv.end());
            failure = ::posix_spawn(&m_pid, "/bin/sh", nullptr, &attributes, shellArgv.data(), environ);
        }
    }
    ::posix_spawnattr_destroy(&attributes);
    if (failure != 0)
        throw InputError(systemErrorText("Couldn't start " + command.front(), failure) + ".");
    m_pidfd.reset(static_cast<int>(::syscall(SYS_pidfd_open, m_pid, 0)));
}

void ChildProcess::signal(int number) const {
    if (running())
        ::kill(m_pid, number);
}

bool ChildProcess::sharesProcessGroup() const {
    return running() && ::getpgid(m_pid) == ::getpgrp();
}

std::optional<int> ChildProcess::poll() {
    if (m_status)
        return m_status;
    int status = 0;
    pid_t result;
    do {
        result = ::waitpid(m_pid, &status, WNOHANG);
    } while (result < 0 && errno == EINTR);
    if (result == m_pid)
        m_status = exitStatus(status);
    else if (result < 0) // not our child any more (cannot happen while unreaped); count it as gone
        m_status = 1;
    return m_status;
}

int ChildProcess::wait() {
    if (m_status)
        return *m_status;
    int status = 0;
    pid_t result;
    do {
        result = ::waitpid(m_pid, &status, 0);
    } while (result < 0 && errno == EINTR);
    m_status = result == m_pid ? exitStatus(status) : 1;
    return *m_status;
}

int ChildProcess::exitStatus(int waitStatus) {
    if (WIFEXITED(waitStatus))
        return WEXITSTATUS(waitStatus);
    if (WIFSIGNALED(waitStatus))
        return 128 + WTERMSIG(waitStatus);
    return 1;
}

} // namespace oculant
