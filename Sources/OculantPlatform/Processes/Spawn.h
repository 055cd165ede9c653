#pragma once

#include "OculantPlatform/Foundation/FileDescriptor.h"

#include <filesystem>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace oculant::Spawn {

// Starting one child process (posix_spawn): never through a shell, with exactly the argument
// vector given. Every caller that starts a program goes through here.

// What one of the child's standard streams is.
enum class Stream {
    inherit,    // this process's
    nullDevice, // /dev/null (read-only for input, write-only for output)
    pipe,       // a new pipe; this process keeps the other end (close-on-exec)
};

struct Request {
    // The file to run: a path, or with `searchPath` a name looked up on PATH as execvp does.
    std::string program;
    // The whole argument vector, argument 0 included.
    std::vector<std::string> arguments;
    bool searchPath = false;
    // Absent: this process's environment. Present: exactly these "NAME=value" entries, so an
    // empty list gives an empty environment.
    std::optional<std::vector<std::string>> environment;
    Stream input = Stream::inherit;
    Stream output = Stream::inherit;
    Stream error = Stream::inherit;
    // Closes every descriptor above 2 in the child, whoever opened it and however.
    bool closeOtherDescriptors = true;
    // The child always starts with no blocked signals. Every signal starts at its default action,
    // or, when `allSignalsDefault` is false, only those in `defaultSignals`; the others keep the
    // dispositions this process has, as with exec (handled ones become default anyway).
    bool allSignalsDefault = true;
    std::vector<int> defaultSignals;
    // The child starts a new session (and so a new process group) without a terminal.
    bool newSession = false;
};

// A started child. It is this process's to reap.
struct Child {
    pid_t pid = -1;
    // Readable once the child has ended; invalid where the kernel offers none.
    FileDescriptor pidfd;
    // This process's ends of the pipes asked for: the write end of input, the read ends of
    // output and error.
    FileDescriptor input;
    FileDescriptor output;
    FileDescriptor error;
};

// Starts the child. Throws std::system_error with the reason's error number when it cannot be
// started; nothing runs then.
Child start(const Request& request);

// The request for a child that lives on its own: `program` (argument 0) followed by `arguments`,
// in a new session, with every signal at its default action, its standard streams on /dev/null
// and no other descriptor of this process.
Request detached(const std::filesystem::path& program, std::vector<std::string> arguments = {});

// Whether `path` names a regular file (links followed) that this process may run.
bool isRunnableFile(const std::filesystem::path& path);

} // namespace oculant::Spawn
