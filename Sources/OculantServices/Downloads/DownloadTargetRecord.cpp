/*
 * Converts a stored download target between its JSON form and a live target, resolving the
 * bookmark when one is stored.
 */
#include "OculantServices/Downloads/DownloadTargetRecord.h"

#include "OculantServices/Bookmarks/SecurityScopedBookmarks.h"
#include "OculantPlatform/Foundation/Base64.h"
#include "OculantPlatform/Foundation/JSONValue.h"

namespace oculant {

DownloadTargetRecord::Resolved DownloadTargetRecord::resolve(const SecurityScopedBookmarks& bookmarks) const {
    const auto mode = isFolder ? DownloadTarget::Mode::folder : DownloadTarget::Mode::file;
    if (!bookmark)
        return {{path, mode}, nullptr, std::nullopt};
    auto [resolution, access] = bookmarks.access(*bookmark);
    std::optional<DownloadTargetRecord> updated;
    // Only a refreshed resolution gives a replacement record, carrying the resolved path and the
    // new bytes for the caller to store in place of this one.
    if (resolution.refreshed)
        updated = DownloadTargetRecord{resolution.url.path.string(), isFolder, resolution.refreshed};
    // With a bookmark, the resolved location takes the place of the stored path.
    return {{resolution.url.path, mode}, std::move(access), std::move(updated)};
}

JSON DownloadTargetRecord::toJSON() const {
    JSON object = JSON::object();
    object["path"] = path;
    object["isFolder"] = isFolder;
    if (bookmark)
        object["bookmark"] = base64Encode(*bookmark);
    return object;
}

DownloadTargetRecord DownloadTargetRecord::fromJSON(const JSON& value) {
    const JSON& object = json::requireObject(value, "download target");
    DownloadTargetRecord record;
    record.path = json::string(json::requireKey(object, "path"), "path");
    record.isFolder = json::boolean(json::requireKey(object, "isFolder"), "isFolder");
    if (const JSON* bookmark = json::optionalKey(object, "bookmark")) {
        auto bytes = base64Decode(json::string(*bookmark, "bookmark"));
        // Text that is not valid Base64 fails the whole record rather than just dropping the
        // bookmark.
        if (!bytes)
            throw JSONDecodeError("Expected Base64 data for bookmark.");
        record.bookmark = std::move(*bytes);
    }
    return record;
}

} // namespace oculant
