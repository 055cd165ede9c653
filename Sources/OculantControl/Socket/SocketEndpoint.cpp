/*
 * Works out the state directory from the environment and, from a digest of its standardized path,
 * four candidate socket directories: a shared one under the temporary root, one in the runtime
 * root's per-uid folder, one in the user's runtime directory and one in the home folder's .cache.
 * directory() picks among them, reusing one that is already private before choosing one that can
 * be made safely. directoryRefusal() explains, in words, why each candidate cannot serve. Because
 * every name comes from standardizedPath, state paths that normalize alike share one socket
 * directory.
 */
#include "OculantControl/Socket/SocketEndpoint.h"

#include "OculantPlatform/Foundation/Hex.h"
#include "OculantPlatform/Foundation/UserDataFolder.h"
#include "OculantPlatform/Foundation/UserEnvironment.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fmt/format.h>
#include <mutex>
#include <optional>
#include <sha2.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace oculant {

namespace {

// Each socket directory's name starts with this, followed by a uid, the state directory's digest,
// or both.
constexpr const char* socketDirectoryPrefix = "com.tarnquill.oculant-";

std::filesystem::path workingDirectory() {
    std::error_code error;
    auto cwd = std::filesystem::current_path(error);
    // When the working directory cannot be read, relative paths resolve under the root: "state"
    // becomes "/state".
    return error ? std::filesystem::path("/") : cwd;
}

// The first 8 bytes of the SHA-256 of `path`, in hex. A process asks for the digest of its one
// state directory many times, so the last answer is kept.
std::string pathDigest(const std::string& path) {
    static std::mutex mutex;
    static std::string lastPath;
    static std::string lastDigest;
    {
        std::lock_guard lock(mutex);
        // An empty cached digest means nothing has been stored yet. The lock is not held while
        // hashing, so two threads may both hash, but each stores its own path with its own digest.
        if (!lastDigest.empty() && lastPath == path)
            return lastDigest;
    }
    std::uint8_t digest[SHA256_DIGEST_LENGTH];
    SHA2_CTX context;
    SHA256Init(&context);
    SHA256Update(&context, reinterpret_cast<const std::uint8_t*>(path.data()), path.size());
    SHA256Final(digest, &context);
    std::string text;
    for (int i = 0; i < 8; ++i)
        Hex::appendByte(text, digest[i]);
    std::lock_guard lock(mutex);
    lastPath = path;
    lastDigest = text;
    return text;
}

} // namespace

std::filesystem::path standardizedPath(const std::filesystem::path& path) {
    std::filesystem::path absolute = path.is_absolute() ? path : workingDirectory() / path;
    std::string text = absolute.lexically_normal().string();
    // lexically_normal keeps a trailing separator, so "/a/b/" is trimmed here to "/a/b"; "/" alone
    // is kept by the size check.
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    return text;
}

std::filesystem::path currentStateDirectory(const EnvironmentLookup& lookup) {
    // The environment variable wins over the data folder and is standardized the same way, so a
    // relative value is taken from the working directory.
    if (const char* value = lookup("OCULANT_STATE_DIR"))
        return standardizedPath(value);
    // The user's data folder (XDG_DATA_HOME when absolute, else the home folder's
    // .local/share); without a home folder, "/" stands for it.
    const auto data =
        userDataFolder(UserEnvironment::from(lookup)).value_or(std::filesystem::path("/") / ".local" / "share");
    return standardizedPath(data / "Oculant");
}

SocketEndpoint SocketEndpoint::current(const EnvironmentLookup& environment) {
    return SocketEndpoint(currentStateDirectory(environment), SocketRoots::of(UserEnvironment::from(environment)));
}

SocketRoots SocketRoots::of(const UserEnvironment& user) {
    SocketRoots roots;
    // Only absolute values count: an unset, empty or relative runtime or home value yields no root
    // and hence no candidate.
    const auto absolute = [](const std::optional<std::string>& value) -> std::optional<std::filesystem::path> {
        if (!value || value->empty() || value->front() != '/')
            return std::nullopt;
        return standardizedPath(*value);
    };
    roots.userRuntime = absolute(user.runtimeDirectory);
    roots.home = absolute(user.home);
    return roots;
}

bool isPrivateDirectory(const std::filesystem::path& directory, uid_t owner) {
    struct stat info {};
    // lstat keeps a symbolic link to a folder from passing. The mode must be exactly 0700, with
    // setuid, setgid and sticky bits clear too.
    return ::lstat(directory.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == owner &&
           (info.st_mode & 07777) == 0700;
}

namespace {

// What keeps `folder` from serving user `owner`, as the end of a sentence ("belongs to user
// 1001"); nothing when it can serve. A socket directory needs exactly 0700; the runtime folder
// only needs to be closed to writers other than its user.
std::optional<std::string> folderProblem(const std::filesystem::path& folder, uid_t owner, bool socketDirectory) {
    struct stat info {};
    // lstat lets a link be reported as a link rather than as its target.
    if (::lstat(folder.c_str(), &info) != 0)
        return errno == ENOENT ? std::string("does not exist")
                               : fmt::format("cannot be examined ({})", std::strerror(errno));
    if (S_ISLNK(info.st_mode))
        return std::string("is a symbolic link");
    if (!S_ISDIR(info.st_mode))
        return std::string("is not a folder");
    if (info.st_uid != owner)
        return fmt::format("belongs to user {}", info.st_uid);
    const unsigned mode = info.st_mode & 07777;
    // Example: 0755 passes for the runtime folder (no group or other write) but fails for a socket
    // directory; 0775 fails both.
    if (socketDirectory ? mode != 0700 : (mode & 022) != 0)
        return fmt::format("has permissions {:04o}", mode);
    return std::nullopt;
}

bool isAbsent(const std::filesystem::path& path) {
    struct stat info {};
    // Only ENOENT counts as absent; a folder that cannot be examined is not absent.
    return ::lstat(path.c_str(), &info) != 0 && errno == ENOENT;
}

// The room for a path in a socket address, terminating zero included.
constexpr std::size_t maximumSocketPathBytes = 104;

// Whether a socket directory in `home`'s ".cache" is safe: the home folder, and its ".cache"
// when present, are folders of the user that no one else can change.
bool homeUsable(const std::filesystem::path& home, uid_t uid) {
    if (folderProblem(home, uid, false))
        return false;
    const auto cache = home / ".cache";
    return isAbsent(cache) || !folderProblem(cache, uid, false);
}

} // namespace

std::filesystem::path SocketEndpoint::directory() const {
    return directory(getuid());
}

namespace {

// A socket directory whose socket paths fit a socket address, terminating zero included.
bool fitsSocketAddress(const std::filesystem::path& directory) {
    // Directory, slash, name and terminating zero must fit; for a 15-byte name, a directory of up
    // to 87 bytes fits (87 + 1 + 15 + 1 = 104).
    return directory.string().size() + 1 + SocketEndpoint::longestSocketName + 1 <= maximumSocketPathBytes;
}

} // namespace

std::filesystem::path SocketEndpoint::directory(uid_t uid) const {
    const auto shared = sharedDirectory(uid);
    const auto runtime = runtimeDirectory(uid);
    const auto userRuntime = userRuntimeDirectory();
    const auto home = homeDirectory(uid);
    // An existing private directory is reused in this order even when a later rule would pick
    // another, so a restarted server finds the same socket directory.
    for (const auto& candidate : {std::optional(shared), std::optional(runtime), userRuntime, home})
        if (candidate && isPrivateDirectory(*candidate, uid))
            return *candidate;
    // Only a path with nothing at it can be made; anything standing there (another user's folder,
    // a link) moves the choice on.
    if (isAbsent(shared))
        return shared;
    // The per-uid runtime folder only needs to be the user's and closed to other writers; the
    // socket directory inside it need not exist yet.
    if (!folderProblem(runtimeFolder(uid), uid, false))
        return runtime;
    // The user's runtime root itself must be exactly 0700, stricter than the per-uid folder, and
    // the socket path must fit.
    if (userRuntime && !folderProblem(*roots.userRuntime, uid, true) && fitsSocketAddress(*userRuntime))
        return *userRuntime;
    if (home && homeUsable(*roots.home, uid) && fitsSocketAddress(*home))
        return *home;
    // With no candidate usable, the shared path is returned anyway; its private check then fails
    // and the refusal below is raised.
    return shared;
}

std::optional<std::filesystem::path> SocketEndpoint::userRuntimeDirectory() const {
    if (!roots.userRuntime)
        return std::nullopt;
    // No uid in the name: the root is the user's own. The shared and home names carry the uid.
    return *roots.userRuntime / (socketDirectoryPrefix + pathDigest(standardizedPath(stateDirectory).string()));
}

std::optional<std::filesystem::path> SocketEndpoint::homeDirectory(uid_t uid) const {
    if (!roots.home)
        return std::nullopt;
    return *roots.home / ".cache" /
           (socketDirectoryPrefix + std::to_string(uid) + "-" + pathDigest(standardizedPath(stateDirectory).string()));
}

std::filesystem::path SocketEndpoint::sharedDirectory(uid_t uid) const {
    // The temporary root is common to all users, so the uid keeps each user's directory apart.
    std::string name = socketDirectoryPrefix + std::to_string(uid) + "-";
    name += pathDigest(standardizedPath(stateDirectory).string());
    return roots.temporary / name;
}

std::filesystem::path SocketEndpoint::runtimeFolder(uid_t uid) const {
    return roots.runtime / std::to_string(uid);
}

std::filesystem::path SocketEndpoint::runtimeDirectory(uid_t uid) const {
    return runtimeFolder(uid) / (socketDirectoryPrefix + pathDigest(standardizedPath(stateDirectory).string()));
}

std::string SocketEndpoint::directoryRefusal() const {
    const uid_t uid = getuid();
    std::string text = fmt::format("Control directory must be owned by this user ({}) with permissions 0700", uid);
    std::vector<std::string> problems;
    const auto shared = sharedDirectory(uid);
    if (const auto problem = folderProblem(shared, uid, true))
        problems.push_back(shared.string() + " " + *problem);
    const auto folder = runtimeFolder(uid);
    if (const auto problem = folderProblem(folder, uid, false))
        problems.push_back(folder.string() + " " + *problem);
    else if (const auto runtime = runtimeDirectory(uid); !isAbsent(runtime)) {
        if (const auto inside = folderProblem(runtime, uid, true))
            problems.push_back(runtime.string() + " " + *inside);
    }
    if (const auto userRuntime = userRuntimeDirectory()) {
        if (const auto problem = folderProblem(*roots.userRuntime, uid, true))
            problems.push_back(roots.userRuntime->string() + " " + *problem);
        else if (!fitsSocketAddress(*userRuntime))
            problems.push_back(roots.userRuntime->string() + " is too long a path for a socket");
    }
    if (const auto home = homeDirectory(uid)) {
        if (!homeUsable(*roots.home, uid))
            problems.push_back(roots.home->string() + " or its .cache folder can be changed by others");
        else if (!fitsSocketAddress(*home))
            problems.push_back(roots.home->string() + " is too long a path for a socket");
    }
    // With no problem found, the message ends after "0700", without a list.
    if (problems.empty())
        return text + ".";
    // Problems are joined in candidate order, as in ": A does not exist, and B belongs to user
    // 1001."
    text += ": " + problems.front();
    for (std::size_t index = 1; index < problems.size(); ++index)
        text += ", and " + problems[index];
    return text + ".";
}

} // namespace oculant
