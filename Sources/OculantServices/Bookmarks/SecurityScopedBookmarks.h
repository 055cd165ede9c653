#pragma once

#include "OculantServices/Bookmarks/BookmarkAccess.h"
#include "OculantServices/Bookmarks/BookmarkFileOperations.h"

#include <memory>
#include <optional>
#include <utility>

namespace oculant {

struct BookmarkResolution {
    BookmarkURL url;
    // Present only when the stored bookmark was stale and a new one was made.
    std::optional<BookmarkData> refreshed;

    friend bool operator==(const BookmarkResolution&, const BookmarkResolution&) = default;
};

// Resolves remembered items: starts the access, checks that the item is still there and makes
// a stale bookmark anew with `options`. The download watch takes `live()` (read-only scope),
// drive alive `liveReadWrite()`.
struct SecurityScopedBookmarks {
    std::shared_ptr<BookmarkFileOperations> operations;
    BookmarkCreationOptions options;

    static SecurityScopedBookmarks live();
    static SecurityScopedBookmarks liveReadWrite();

    // On success the access to `url` has been started and is the caller's to stop. Throws
    // BookmarkError (item gone, access refused) or the operations' own failures; a failure
    // leaves no access started.
    BookmarkResolution resolveHoldingAccess(const BookmarkData& data) const;
    // The same, with the access handed over as a BookmarkAccess that stops it.
    std::pair<BookmarkResolution, std::shared_ptr<BookmarkAccess>> access(const BookmarkData& data) const;
};

} // namespace oculant
