#pragma once

#include "OculantServices/Bookmarks/BookmarkAccess.h"
#include "OculantServices/Bookmarks/BookmarkFileOperations.h"
#include "OculantServices/Downloads/DownloadTarget.h"
#include "OculantPlatform/Foundation/JSON.h"

#include <memory>
#include <optional>
#include <string>

namespace oculant {

struct SecurityScopedBookmarks;

// The record form of a download target. JSON: "path" (string) and "isFolder" (Boolean) are
// required; "bookmark" is Base64 text, written only when present; other keys are ignored.
struct DownloadTargetRecord {
    std::string path;
    bool isFolder = false;
    std::optional<BookmarkData> bookmark;

    struct Resolved;

    // Without bookmark bytes: the path as it stands, no access, no replacement. With them: the
    // bookmark is resolved through `bookmarks`, and its access kept (throws BookmarkError or the
    // bookmark operations' failures).
    Resolved resolve(const SecurityScopedBookmarks& bookmarks) const;

    JSON toJSON() const;
    // Throws JSONDecodeError.
    static DownloadTargetRecord fromJSON(const JSON& value);

    friend bool operator==(const DownloadTargetRecord&, const DownloadTargetRecord&) = default;
};

struct DownloadTargetRecord::Resolved {
    DownloadTarget target;
    // Started for the target; keeps it open while it lives.
    std::shared_ptr<BookmarkAccess> access;
    // A replacement record carrying refreshed bookmark bytes.
    std::optional<DownloadTargetRecord> updated;
};

} // namespace oculant
