#include "OculantCLI/ChildProcess.h"

#include "OculantControl/Protocol/InputError.h"
#include "OculantPlatform/Foundation/Files.h"
#include "OculantPlatform/Processes/Spawn.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <sys/stat.h>
#include <sys/wait.h>
#include <system_error>
#include <unistd.h>

namespace oculant {

namespace {

// The file that a PATH search for `word` would run: the word itself when it names a path, else
// the first executable regular file among the entries of `variable`, the PATH (an empty entry is
// the current directory). Nothing when there is none.
std::optional<std::string> searchPath(const std::string& word, const std::optional<std::string>& variable) {
    if (word.find('/') != std::string::npos)
        return word;
    const std::string path = variable.value_or("/bin:/usr/bin");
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

ChildProcess::ChildProcess(const std::vector<std::string>& command, const std::optional<std::string>& path) {
    // Whatever this process blocks (it blocks SIGINT and SIGTERM to forward them), the command
    // starts with nothing blocked and with SIGINT and SIGTERM at their default action, as is
    // SIGXFSZ when the tool was the one to ignore it. Other signals keep the dispositions the
    // tool inherited, as with exec: a SIGHUP ignored by nohup stays ignored. Its standard
    // streams, environment and other descriptors are the tool's.
    Spawn::Request request;
    request.program = command.front();
    request.arguments = command;
    request.searchPath = true;
    request.closeOtherDescriptors = false;
    request.allSignalsDefault = false;
    request.defaultSignals = {SIGINT, SIGTERM};
    if (fileSizeSignalWasDefault)
        request.defaultSignals.push_back(SIGXFSZ);
    Spawn::Child child;
    try {
        try {
            child = Spawn::start(request);
        } catch (const std::system_error& failure) {
            // An executable file without an interpreter line is a shell script, as for execvp.
            const auto file = failure.code().value() == ENOEXEC ? searchPath(command.front(), path) : std::nullopt;
            if (!file)
                throw;
            request.program = "/bin/sh";
            request.searchPath = false;
            request.arguments = {"/bin/sh", *file};
            request.arguments.insert(request.arguments.end(), command.begin() + 1, command.end());
            child = Spawn::start(request);
        }
    } catch (const std::system_error& failure) {
        throw InputError(systemErrorText("Couldn't start " + command.front(), failure.code().value()) + ".");
    }
    m_pid = child.pid;
    m_pidfd = std::move(child.pidfd);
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
