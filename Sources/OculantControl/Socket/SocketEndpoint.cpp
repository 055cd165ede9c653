#include "OculantControl/Socket/SocketEndpoint.h"

#include "OculantPlatform/Foundation/Hex.h"
#include "OculantPlatform/Foundation/UserDataFolder.h"
#include "OculantPlatform/Foundation/UserEnvironment.h"

#include <cstdint>
#include <mutex>
#include <sha2.h>
#include <string>
#include <unistd.h>

namespace oculant {

namespace {

constexpr const char* socketDirectoryPrefix = "/tmp/com.tarnquill.oculant-";

std::filesystem::path workingDirectory() {
    std::error_code error;
    auto cwd = std::filesystem::current_path(error);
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
    // The user's data folder (XDG_DATA_HOME when absolute, else the home folder's
    // .local/share); without a home folder, "/" stands for it.
    const auto data =
        userDataFolder(UserEnvironment::from(lookup)).value_or(std::filesystem::path("/") / ".local" / "share");
    return standardizedPath(data / "Oculant");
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
