/*
 * Reads and writes the JSON bookmark format. `decode` strictly checks the bytes and turns them
 * into a path, device, inode and scope, and `resolveBookmark` compares that stored identity with a
 * fresh `stat` of the path to decide whether the bookmark is stale. `makeBookmark` runs `stat` on
 * the item and records its identity together with the scope that the options choose.
 * `startAccessing` and `itemExists` check the path with `isUsablePath` before any file call, and
 * `stopAccessing` has nothing to give back. Every malformed input ends in `damaged()`.
 */
#include "OculantServices/Bookmarks/LiveBookmarkFileOperations.h"

#include "OculantPlatform/Foundation/Files.h"
#include "OculantPlatform/Foundation/JSONValue.h"
#include "OculantPlatform/Foundation/UTF8.h"

#include <cerrno>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace oculant {

namespace {

constexpr std::string_view readOnlyScope = "readOnly";
constexpr std::string_view readWriteScope = "readWrite";

// Every rejected byte string, and every path that cannot be stored, ends here. Callers see one
// system FileError with EINVAL and the fixed damaged text, with no parser detail.
[[noreturn]] void damaged() {
    throw FileError(FileError::Kind::system, EINVAL, std::string(LiveBookmarkFileOperations::damagedText));
}

struct StoredBookmark {
    std::string path;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    bool readOnly = true;
};

// Any value that is not an unsigned integer fails as damaged, for example -1, 3.5 or the string
// "7". Device and inode are therefore always plain unsigned numbers.
std::uint64_t unsignedNumber(const JSON& value) {
    if (!value.is_number_unsigned())
        damaged();
    return value.get<std::uint64_t>();
}

StoredBookmark decode(const BookmarkData& data) {
    // The size cap is checked before parsing, so bytes over `maximumBytes` never reach the parser.
    if (data.size() > LiveBookmarkFileOperations::maximumBytes)
        damaged();
    JSON object;
    try {
        object = parseJSON(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
    } catch (const JSONDecodeError&) {
        damaged();
    }
    // A size of exactly four, together with the four lookups below, leaves no room for extra keys.
    // An object with the four keys and a fifth has size 5 and fails.
    if (!object.is_object() || object.size() != 4)
        damaged();
    const auto path = object.find("path");
    const auto device = object.find("device");
    const auto inode = object.find("inode");
    const auto scope = object.find("scope");
    if (path == object.end() || device == object.end() || inode == object.end() || scope == object.end() ||
        !path->is_string() || !scope->is_string())
        damaged();
    // `readOnly` keeps its default here; the scope check below overwrites it in both accepted
    // cases.
    StoredBookmark stored{path->get<std::string>(), unsignedNumber(*device), unsignedNumber(*inode)};
    const auto& scopeText = scope->get_ref<const std::string&>();
    // Only the two exact spellings are accepted. Any other text, such as "readonly", fails as
    // damaged.
    if (scopeText == readOnlyScope)
        stored.readOnly = true;
    else if (scopeText == readWriteScope)
        stored.readOnly = false;
    else
        damaged();
    // The path is checked once parsing succeeds and before `resolveBookmark` passes it to `stat`,
    // so a relative path or a path with ".." never reaches the file system.
    if (!LiveBookmarkFileOperations::isUsablePath(stored.path))
        damaged();
    return stored;
}

// The item at `path`, links followed; a missing item is FileError kind `missing`.
struct stat examine(const std::string& path) {
    // `stat` follows links, so device and inode describe the final target, not the link itself.
    struct stat status {};
    if (::stat(path.c_str(), &status) == 0)
        return status;
    const int error = errno;
    // ENOTDIR means some component of the path is not a directory. Like ENOENT, it becomes
    // `missing`, which SecurityScopedBookmarks turns into `missingTarget`. Every other errno stays
    // a system error that carries its own text.
    const auto kind = (error == ENOENT || error == ENOTDIR) ? FileError::Kind::missing : FileError::Kind::system;
    throw FileError(kind, error, systemErrorText("Read attributes of " + path, error));
}

} // namespace

bool LiveBookmarkFileOperations::isUsablePath(std::string_view path) {
    if (path.empty() || path.size() > maximumPathBytes || path.front() != '/' ||
        path.find('\0') != std::string_view::npos)
        return false;
    if (path == "/")
        return true;
    // Every component after the leading "/" must be a real name.
    std::size_t start = 1;
    for (;;) {
        const std::size_t end = path.find('/', start);
        // When there is no further "/", the rest of the string is the last component.
        const std::string_view component = path.substr(start, end == std::string_view::npos ? path.npos : end - start);
        if (component.empty() || component == "." || component == "..")
            return false;
        if (end == std::string_view::npos)
            return true;
        start = end + 1;
    }
}

ResolvedBookmark LiveBookmarkFileOperations::resolveBookmark(const BookmarkData& data) {
    const StoredBookmark stored = decode(data);
    // Throws `missing` when nothing is at the path any more, so an item that is gone never comes
    // back as merely stale.
    const struct stat status = examine(stored.path);
    // An item replaced at the same path has a new inode, and the bookmark becomes stale. The
    // stored path and scope are returned all the same, so they can be used to make the bookmark
    // anew.
    const bool sameItem = static_cast<std::uint64_t>(status.st_dev) == stored.device &&
                          static_cast<std::uint64_t>(status.st_ino) == stored.inode;
    return {{stored.path, stored.readOnly}, !sameItem};
}

bool LiveBookmarkFileOperations::startAccessing(const BookmarkURL& url) {
    const std::string path = url.path.string();
    if (!isUsablePath(path))
        return false;
    // A read-only URL needs only read permission; a read-write URL needs both read and write
    // permission.
    return ::access(path.c_str(), url.readOnly ? R_OK : (R_OK | W_OK)) == 0;
}

bool LiveBookmarkFileOperations::itemExists(const std::filesystem::path& path) {
    const std::string text = path.string();
    struct stat status {};
    // An unusable path returns false before `stat` runs. Any `stat` failure, not only a missing
    // item, counts as not existing.
    return isUsablePath(text) && ::stat(text.c_str(), &status) == 0;
}

BookmarkData LiveBookmarkFileOperations::makeBookmark(const BookmarkURL& url, BookmarkCreationOptions options) {
    const std::string path = url.path.string();
    // A path that is not UTF-8 cannot be written as JSON text.
    if (!isUsablePath(path) || !UTF8::isValid(path))
        damaged();
    // Device and inode come from a fresh `stat`, so a new bookmark is never stale when it is made.
    const struct stat status = examine(path);
    JSON object = JSON::object();
    object["path"] = path;
    object["device"] = static_cast<std::uint64_t>(status.st_dev);
    object["inode"] = static_cast<std::uint64_t>(status.st_ino);
    // The stored scope follows `options`, not `url.readOnly`.
    object["scope"] = options.readOnly() ? readOnlyScope : readWriteScope;
    const std::string text = writeJSON(object);
    // The bookmark bytes are the UTF-8 JSON text itself, which `decode` reads back.
    return BookmarkData(text.begin(), text.end());
}

void LiveBookmarkFileOperations::stopAccessing(const BookmarkURL&) {
    // access(2) took nothing that would need giving back.
}

} // namespace oculant
