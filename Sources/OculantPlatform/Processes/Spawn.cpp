/*
 * Starts a child with posix_spawn or posix_spawnp as a Request describes. Each standard stream is
 * inherited, opened on /dev/null, or joined by a pipe whose other end the Child keeps. The child's
 * signal mask is cleared and the chosen signals are reset to default, with an optional new session
 * and closing of other descriptors. Setup owns the spawn actions and attributes for one call and
 * frees them on every exit, including thrown errors. A pidfd for the child is opened after the
 * spawn.
 */
#include "OculantPlatform/Processes/Spawn.h"

#include <array>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <system_error>
#include <unistd.h>

extern char** environ;

namespace oculant::Spawn {

namespace {

// Throws a system_error with the generic category. It takes both errno from pipe2 and the error
// number the spawn functions return.
[[noreturn]] void failSpawn(int errorNumber) {
    throw std::system_error(errorNumber, std::generic_category());
}

// Not copyable, so the spawn objects are destroyed exactly once.
class Setup {
  public:
    Setup() {
        ::posix_spawn_file_actions_init(&actions);
        ::posix_spawnattr_init(&attributes);
    }
    ~Setup() {
        ::posix_spawn_file_actions_destroy(&actions);
        ::posix_spawnattr_destroy(&attributes);
    }
    Setup(const Setup&) = delete;
    Setup& operator=(const Setup&) = delete;

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
};

// Sets up one standard stream of the child; for a pipe, keeps this process's end in `kept` and
// the child's end in `childEnd` until the child has started.
void setUpStream(Setup& setup, int target, Stream stream, FileDescriptor& kept, FileDescriptor& childEnd) {
    switch (stream) {
    case Stream::inherit: return;
    case Stream::nullDevice:
        ::posix_spawn_file_actions_addopen(&setup.actions, target, "/dev/null",
                                           target == STDIN_FILENO ? O_RDONLY : O_WRONLY, 0);
        return;
    case Stream::pipe: {
        int ends[2];
        // Both ends are created close-on-exec. The dup2 action gives the child a copy on target
        // without that flag, and the originals close in the child at exec.
        if (::pipe2(ends, O_CLOEXEC) != 0)
            failSpawn(errno);
        // The child reads stdin, so this process keeps the write end. For stdout and stderr it
        // keeps the read end.
        const bool childReads = target == STDIN_FILENO;
        kept.reset(childReads ? ends[1] : ends[0]);
        childEnd.reset(childReads ? ends[0] : ends[1]);
        ::posix_spawn_file_actions_adddup2(&setup.actions, childEnd.get(), target);
        return;
    }
    }
}

// A null-terminated array of pointers into `strings`, valid only while those strings live
// unchanged.
std::vector<char*> pointers(const std::vector<std::string>& strings) {
    std::vector<char*> result;
    result.reserve(strings.size() + 1);
    for (const auto& string : strings)
        result.push_back(const_cast<char*>(string.c_str()));
    result.push_back(nullptr);
    return result;
}

} // namespace

Child start(const Request& request) {
    Setup setup;
    Child child;
    // The child's pipe ends must stay open until the spawn has duplicated them. They close when
    // start returns or throws, so that only the child then holds them.
    std::array<FileDescriptor, 3> childEnds;
    setUpStream(setup, STDIN_FILENO, request.input, child.input, childEnds[0]);
    setUpStream(setup, STDOUT_FILENO, request.output, child.output, childEnds[1]);
    setUpStream(setup, STDERR_FILENO, request.error, child.error, childEnds[2]);
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
    // Added after the stream actions because the actions run in order: closing first would close
    // the pipe ends before they were duplicated.
    if (request.closeOtherDescriptors)
        ::posix_spawn_file_actions_addclosefrom_np(&setup.actions, STDERR_FILENO + 1);
#else
    // Without closefrom the child still gets none of ours: every descriptor is close-on-exec.
#endif

    sigset_t none;
    sigset_t defaults;
    // The child starts with no signals blocked, whatever this thread blocks.
    sigemptyset(&none);
    if (request.allSignalsDefault) {
        // Caught signals become default at exec anyway. This set matters for signals this process
        // ignores, which the child would otherwise inherit as ignored.
        sigfillset(&defaults);
    } else {
        sigemptyset(&defaults);
        for (const int number : request.defaultSignals)
            sigaddset(&defaults, number);
    }
    ::posix_spawnattr_setsigmask(&setup.attributes, &none);
    ::posix_spawnattr_setsigdefault(&setup.attributes, &defaults);
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    if (request.newSession)
        flags |= POSIX_SPAWN_SETSID;
    ::posix_spawnattr_setflags(&setup.attributes, flags);

    const auto argv = pointers(request.arguments);
    std::vector<char*> envp;
    if (request.environment)
        envp = pointers(*request.environment);
    // Without an environment in the request, the child gets this process's environ.
    char* const* environment = request.environment ? envp.data() : environ;

    // With searchPath, posix_spawnp looks the program up along PATH; otherwise program is taken as
    // a path.
    const int failure =
        request.searchPath
            ? ::posix_spawnp(&child.pid, request.program.c_str(), &setup.actions, &setup.attributes, argv.data(),
                             environment)
            : ::posix_spawn(&child.pid, request.program.c_str(), &setup.actions, &setup.attributes, argv.data(),
                            environment);
    // The spawn functions return the error number rather than setting errno.
    if (failure != 0)
        failSpawn(failure);
    // If pidfd_open fails, the child still runs and is returned with an invalid pidfd.
    child.pidfd.reset(static_cast<int>(::syscall(SYS_pidfd_open, child.pid, 0)));
    return child;
}

// argv[0] is the program path itself. All three streams go to /dev/null, signals are reset to
// default, and the child gets a new session, so it keeps none of this process's streams.
Request detached(const std::filesystem::path& program, std::vector<std::string> arguments) {
    Request request;
    request.program = program.string();
    request.arguments = {request.program};
    for (auto& argument : arguments)
        request.arguments.push_back(std::move(argument));
    request.input = Stream::nullDevice;
    request.output = Stream::nullDevice;
    request.error = Stream::nullDevice;
    request.closeOtherDescriptors = true;
    request.allSignalsDefault = true;
    request.newSession = true;
    return request;
}

bool isRunnableFile(const std::filesystem::path& path) {
    struct stat status {};
    // stat follows links. The result is true only for a regular file that access, checking with
    // the real user id, finds executable.
    return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

} // namespace oculant::Spawn
