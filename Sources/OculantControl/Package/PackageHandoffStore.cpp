/*
 * Keeps at most one package hand-off record, a JSON file in the store's directory. `save` writes
 * it atomically; `read` parses it; `peek` and `requirePrepared` treat any read or parse failure as
 * no record; `clear` deletes it. `requirePrepared` succeeds only when the record names the same
 * app bundle after links are resolved, and its age is between zero and maximumAge.
 */
#include "OculantControl/Package/PackageHandoffStore.h"

#include "OculantControl/Protocol/InputError.h"
#include "OculantPlatform/Foundation/Files.h"
#include "OculantPlatform/Foundation/JSONValue.h"

#include <cerrno>
#include <unistd.h>

namespace oculant {

namespace {

// The path with every symbolic link resolved; a part that does not exist is kept as written.
std::string resolvingSymlinks(const std::filesystem::path& path) {
    std::error_code error;
    // Links are resolved so that the path can be compared with appPath, which is stored with links
    // resolved. If resolution fails, only a lexical cleanup is done.
    const auto resolved = std::filesystem::weakly_canonical(path, error);
    if (error)
        return path.lexically_normal().string();
    return resolved.string();
}

} // namespace

void PackageHandoffStore::save(const PackageHandoff& handoff) const {
    createDirectoryChain(m_directory);
    const std::string data = writeJSON(handoff.toJSON());
    writeFileAtomically(m_directory / fileName, data);
}

std::optional<PackageHandoff> PackageHandoffStore::read() const {
    const auto data = readBoundedFile(m_directory / fileName, maximumFileBytes);
    if (!data)
        return std::nullopt;
    return PackageHandoff::fromJSON(parseJSON(*data));
}

std::optional<PackageHandoff> PackageHandoffStore::peek() const {
    try {
        return read();
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

void PackageHandoffStore::clear() const {
    const auto path = m_directory / fileName;
    // A missing file is not an error, so clearing twice succeeds.
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
        const int error = errno;
        throw FileError(FileError::Kind::system, error, systemErrorText("Remove " + path.string(), error), path);
    }
}

PackageHandoff PackageHandoffStore::requirePrepared(const std::filesystem::path& app, Date now) const {
    std::optional<PackageHandoff> handoff;
    try {
        handoff = read();
    } catch (const std::exception&) {
        handoff.reset();
    }
    // A missing, unreadable or malformed record, or one for another bundle, gets the same message.
    if (!handoff || handoff->appPath != resolvingSymlinks(app))
        throw InputError(notPreparedMessage);
    // A record dated in the future (the clock was set back) does not count either.
    const double age = now.since(handoff->preparedAt);
    // Written as a negated range test so that a NaN age is also refused. Example: a record dated
    // 30 seconds ahead of `now` has age -30 and is refused.
    if (!(age >= 0 && age <= maximumAge))
        throw InputError(notPreparedMessage);
    return *handoff;
}

} // namespace oculant
