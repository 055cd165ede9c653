#pragma once

// Runs a piece of a test as an ordinary user. Tests run as root in CI, and root reads and writes
// through any file mode, so what a file's mode does to its owner shows only in a process of
// another user: a forked child that gives up root before it runs the body.

#include <cerrno>
#include <filesystem>
#include <functional>
#include <grp.h>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace oculant::test {

// The user the child becomes: "nobody" on Debian.
inline constexpr uid_t unprivilegedUser = 65534;
inline constexpr gid_t unprivilegedGroup = 65534;

struct UnprivilegedRun {
    bool switched = false; // the child became the user; false: the body never ran
    int status = -1;       // the body's exit status (0 = all went well); -1 when it did not exit
    std::string report;    // what the body wrote to its report
};

// Forks a child that drops its supplementary groups, becomes unprivilegedUser, sets `mask` as
// its umask and runs `body`, which may write lines to the report (given as a descriptor) and
// returns the child's exit status. The child never returns into the test: it ends with _exit.
inline UnprivilegedRun runAsUnprivilegedUser(mode_t mask, const std::function<int(int report)>& body) {
    UnprivilegedRun run;
    int channel[2];
    if (::pipe(channel) != 0)
        return run;
    constexpr int couldNotSwitch = 125;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(channel[0]);
        if (::setgroups(0, nullptr) != 0 || ::setgid(unprivilegedGroup) != 0 ||
            ::setuid(unprivilegedUser) != 0 || ::geteuid() != unprivilegedUser)
            ::_exit(couldNotSwitch);
        ::umask(mask);
        int status = 1;
        try {
            status = body(channel[1]);
        } catch (...) {
            status = 124;
        }
        ::_exit(status);
    }
    ::close(channel[1]);
    if (pid < 0) {
        ::close(channel[0]);
        return run;
    }
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(channel[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        run.report.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(channel[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    const int exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.switched = exit != couldNotSwitch;
    run.status = run.switched ? exit : -1;
    return run;
}

// Why this process cannot run a body as unprivilegedUser, or nothing when it can: it must be
// root, and the user must exist as far as the kernel is concerned (a user namespace may lack it).
inline std::optional<std::string> whyNotUnprivileged() {
    if (::geteuid() != 0)
        return "needs root to become another user (uid " + std::to_string(unprivilegedUser) + ")";
    if (!runAsUnprivilegedUser(022, [](int) { return 0; }).switched)
        return "could not become uid " + std::to_string(unprivilegedUser);
    return std::nullopt;
}

// Writes one line to a body's report.
inline void reportLine(int report, const std::string& line) {
    const std::string text = line + "\n";
    std::size_t written = 0;
    while (written < text.size()) {
        const ssize_t n = ::write(report, text.data() + written, text.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        written += static_cast<std::size_t>(n);
    }
}

// Gives `directory` (a fresh temporary one) to unprivilegedUser, so that a body can work in it.
inline bool handToUnprivilegedUser(const std::filesystem::path& directory) {
    return ::chown(directory.c_str(), unprivilegedUser, unprivilegedGroup) == 0;
}

} // namespace oculant::test
