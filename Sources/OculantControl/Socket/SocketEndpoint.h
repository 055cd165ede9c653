#pragma once

#include <filesystem>
#include "OculantPlatform/Foundation/UserEnvironment.h"

#include <functional>
#include <optional>
#include <string>
#include <sys/types.h>

namespace oculant {

// The folders a socket directory can lie in. Tests point them at scratch folders.
struct SocketRoots {
    // The folder for temporary files that every user shares.
    std::filesystem::path temporary = "/tmp";
    // The folder that holds each user's runtime folder, named by the user id. The login session
    // makes a user's folder, owned by that user and closed to everyone else, so no other user can
    // put anything in it. Found by this rule alone, whatever the environment says, so that
    // processes started from a desktop session, cron or ssh meet.
    std::filesystem::path runtime = "/run/user";
    // Where no runtime folder of the user's exists (su, some ssh and container logins) and the
    // shared path is taken: the runtime folder the environment names (XDG_RUNTIME_DIR), used
    // only when it is this user's and closed to everyone else, and otherwise a private folder
    // in the user's home folder (".cache").
    std::optional<std::filesystem::path> userRuntime = std::nullopt;
    std::optional<std::filesystem::path> home = std::nullopt;

    // The roots for a user whose variables `user` holds: XDG_RUNTIME_DIR and HOME, each only when
    // it is an absolute path.
    static SocketRoots of(const UserEnvironment& user);

    friend bool operator==(const SocketRoots&, const SocketRoots&) = default;
};

// Where the state directory is, and where the control socket of the application that owns it
// lives. The application and every tool derive both from the same rule, so they meet without
// configuration; another state directory means another socket and another lock.
struct SocketEndpoint {
    std::filesystem::path stateDirectory;
    SocketRoots roots;

    explicit SocketEndpoint(std::filesystem::path stateDirectory, SocketRoots roots = {})
        : stateDirectory(std::move(stateDirectory)), roots(std::move(roots)) {}

    // The endpoint for the state directory of `currentStateDirectory(environment)`. Creates and
    // checks nothing. For the entry points of the application and the tool, which resolve it
    // once from the process environment and pass it down; code below them takes the endpoint it
    // is given.
    static SocketEndpoint current(const std::function<const char*(const char* name)>& environment);

    // The socket directory of this process's user (see `directory(uid)`).
    std::filesystem::path directory() const;
    // The socket directory of user `uid`, looked at anew on every call:
    // 1. the first of the shared, the runtime, the environment's runtime and the home one that
    //    is a private directory of the user (`isPrivateDirectory`), in that order;
    // 2. else the shared one when nothing is at its path (the server makes it);
    // 3. else, someone else's entry being there, the runtime one when the user's runtime folder
    //    is a folder only that user can change (the server makes it);
    // 4. else the environment's runtime one when that folder is the user's and closed to others;
    // 5. else the home one when the home folder (and its ".cache", when present) only the user
    //    can change, and its socket paths fit a socket address;
    // 6. else the shared one, which the server and the client then refuse (`directoryRefusal`).
    // So the server and every client pick the same one, and a folder made by another user at
    // the shared path keeps neither from meeting.
    std::filesystem::path directory(uid_t uid) const;
    // "<temporary>/com.tarnquill.oculant-<uid>-<16 hex digits>": the first 8 bytes of the
    // SHA-256 of the standardized state-directory path.
    std::filesystem::path sharedDirectory(uid_t uid) const;
    // "<runtime>/<uid>": the user's runtime folder.
    std::filesystem::path runtimeFolder(uid_t uid) const;
    // "<runtime>/<uid>/com.tarnquill.oculant-<16 hex digits>", the same digest.
    std::filesystem::path runtimeDirectory(uid_t uid) const;
    // "<userRuntime>/com.tarnquill.oculant-<16 hex digits>"; nothing without `roots.userRuntime`.
    std::optional<std::filesystem::path> userRuntimeDirectory() const;
    // "<home>/.cache/com.tarnquill.oculant-<uid>-<16 hex digits>"; nothing without `roots.home`.
    std::optional<std::filesystem::path> homeDirectory(uid_t uid) const;
    // Why no socket directory of this process's user can be used, naming each folder and whose
    // it is: "Control directory must be owned by this user (1000) with permissions 0700:
    // /tmp/com.tarnquill.oculant-1000-… belongs to user 1001, and /run/user/1000 does not
    // exist."
    std::string directoryRefusal() const;
    // "control.sock" inside `directory()`.
    std::filesystem::path path() const { return path(directory()); }
    // "control.sock" inside a socket directory already worked out.
    static std::filesystem::path path(const std::filesystem::path& directory) { return directory / "control.sock"; }
    // The longest name of a socket file in a socket directory ("activation.sock").
    static constexpr std::size_t longestSocketName = 15;

    friend bool operator==(const SocketEndpoint&, const SocketEndpoint&) = default;
};

// Whether `directory` is a real directory (not a link), owned by `owner`, with permissions
// exactly 0700: what a socket directory must be.
bool isPrivateDirectory(const std::filesystem::path& directory, uid_t owner);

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
