#include "OculantCLI/ChildProcess.h"

#include "OculantControl/Protocol/InputError.h"
#include "OculantPlatform/Foundation/Files.h"

#include <cerrno>
#include <csignal>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>

extern char** environ;

namespace oculant {

ChildProcess::ChildProcess(const std::vector<std::string>& command) {
    std::vector<char*> argv;
    for (const auto& word : command)
        argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);

    // Whatever this process blocks or ignores (it blocks SIGINT and SIGTERM to forward them),
    // the command starts with nothing blocked and every signal at its default action.
    posix_spawnattr_t attributes;
    ::posix_spawnattr_init(&attributes);
    sigset_t none;
    sigset_t all;
    sigemptyset(&none);
    sigfillset(&all);
    ::posix_spawnattr_setsigmask(&attributes, &none);
    ::posix_spawnattr_setsigdefault(&attributes, &all);
    ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    const int failure = ::posix_spawnp(&m_pid, argv[0], nullptr, &attributes, argv.data(), environ);
    ::posix_spawnattr_destroy(&attributes);
    if (failure != 0)
        throw InputError(systemErrorText("Couldn't start " + command.front(), failure) + ".");
    m_pidfd.reset(static_cast<int>(::syscall(SYS_pidfd_open, m_pid, 0)));
}

void ChildProcess::signal(int number) const {
    if (running())
        ::kill(m_pid, number);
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
