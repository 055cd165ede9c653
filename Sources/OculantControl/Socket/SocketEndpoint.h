#pragma once

#include <filesystem>
#include <functional>
#include <sys/types.h>

namespace oculant {

// Where the state directory is, and where the control socket of the application that owns it
// lives. The application and every tool derive both from the same rule, so they meet without
// configuration; another state directory means another socket and another lock.
struct SocketEndpoint {
    std::filesystem::path stateDirectory;

    explicit SocketEndpoint(std::filesystem::path stateDirectory)
        : stateDirectory(std::move(stateDirectory)) {}

    // The endpoint for the state directory of `currentStateDirectory(environment)`. Creates and
    // checks nothing. For the entry points of the application and the tool, which resolve it
    // once from the process environment and pass it down; code below them takes the endpoint it
    // is given.
    static SocketEndpoint current(const std::function<const char*(const char* name)>& environment);

    // "/tmp/com.tarnquill.oculant-<uid>-<16 hex digits>": the first 8 bytes of the SHA-256 of
    // the standardized state-directory path, for this process's user id.
    std::filesystem::path directory() const;
    std::filesystem::path directory(uid_t uid) const;
    // "control.sock" inside `directory()`.
    std::filesystem::path path() const { return path(directory()); }
    // "control.sock" inside a socket directory already worked out.
    static std::filesystem::path path(const std::filesystem::path& directory) { return directory / "control.sock"; }

    friend bool operator==(const SocketEndpoint&, const SocketEndpoint&) = default;
};

// Reads one environment variable; null when it is not set.
using EnvironmentLookup = std::function<const char*(const char* name)>;

// The state directory of a process whose variables `lookup` reads (a `main` passes the process
// environment), the one rule every component uses: the value of OCULANT_STATE_DIR when the
// variable is set (also when empty: a relative value is taken from the current directory), else
// "Oculant" in the user's data folder ($XDG_DATA_HOME when it is absolute, else ~/.local/share).
// Always standardized (see `standardizedPath`). Never fails.
std::filesystem::path currentStateDirectory(const EnvironmentLookup& lookup);

// An absolute path with "." and ".." resolved and no trailing slash, so that different
// spellings of one folder (/x/y/, /x/./y, /x/z/../y) give one socket. Relative paths are taken
// from the current directory. Symbolic links are not resolved.
std::filesystem::path standardizedPath(const std::filesystem::path& path);

} // namespace oculant
