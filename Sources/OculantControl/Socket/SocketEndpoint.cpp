#include "OculantControl/Socket/SocketEndpoint.h"

#include "OculantPlatform/Foundation/Hex.h"

#include <cstdint>
#include <mutex>
#include <pwd.h>
#include <sha2.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace oculant {

namespace {

constexpr const char* socketDirectoryPrefix = "/tmp/com.tarnquill.oculant-";

std::filesystem::path workingDirectory() {
    std::error_code error;
    auto cwd = std::filesystem::current_path(error);
    return error ? std::filesystem::path("/") : cwd;
}

std::filesystem::path homeDirectory(const EnvironmentLookup& lookup) {
    if (const char* home = lookup("HOME"); home && home[0] == '/')
        return home;
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* result = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &result) == 0 && result &&
        result->pw_dir && result->pw_dir[0] == '/')
        return result->pw_dir;
    return "/";
}

// The first 8 bytes of the SHA-256 of `path`, in hex. A process asks for the digest of its one
// state directory many times, so the last answer is kept.
std::string pathDigest(const std::string& path) {
    static std::mutex mutex;
    static std::string lastPath;
    static std::string lastDigest;
    {
        std::lock_guard lock(mutex);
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
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    return text;
}

std::filesystem::path currentStateDirectory(const EnvironmentLookup& lookup) {
    if (const char* value = lookup("OCULANT_STATE_DIR"))
        return standardizedPath(value);
    // The user's data folder: XDG_DATA_HOME when it is an absolute path (a relative one is
    // ignored, as the base-directory rules say), else ~/.local/share.
    if (const char* data = lookup("XDG_DATA_HOME"); data && data[0] == '/')
        return standardizedPath(std::filesystem::path(data) / "Oculant");
    return standardizedPath(homeDirectory(lookup) / ".local" / "share" / "Oculant");
}

SocketEndpoint SocketEndpoint::current(const EnvironmentLookup& environment) {
    return SocketEndpoint(currentStateDirectory(environment));
}

std::filesystem::path SocketEndpoint::directory() const {
    return directory(getuid());
}

std::filesystem::path SocketEndpoint::directory(uid_t uid) const {
    std::string name = socketDirectoryPrefix + std::to_string(uid) + "-";
    name += pathDigest(standardizedPath(stateDirectory).string());
    return name;
}

} // namespace oculant
