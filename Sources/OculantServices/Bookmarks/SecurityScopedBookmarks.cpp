/*
 * Builds the two live configurations and runs the resolution sequence: resolve the bookmark, start
 * access, confirm the item exists, and make a stale bookmark anew. Each failure after access has
 * started stops that access before the exception continues. `access` wraps a successful result's
 * stop in a BookmarkAccess.
 */
#include "OculantServices/Bookmarks/SecurityScopedBookmarks.h"

#include "OculantServices/Bookmarks/BookmarkError.h"
#include "OculantServices/Bookmarks/LiveBookmarkFileOperations.h"
#include "OculantPlatform/Foundation/Files.h"

namespace oculant {

SecurityScopedBookmarks SecurityScopedBookmarks::live() {
    return {std::make_shared<LiveBookmarkFileOperations>(),
            {BookmarkCreationOptions::withSecurityScope | BookmarkCreationOptions::securityScopeAllowOnlyReadAccess}};
}

SecurityScopedBookmarks SecurityScopedBookmarks::liveReadWrite() {
    return {std::make_shared<LiveBookmarkFileOperations>(), {BookmarkCreationOptions::withSecurityScope}};
}

BookmarkResolution SecurityScopedBookmarks::resolveHoldingAccess(const BookmarkData& data) const {
    ResolvedBookmark resolved;
    try {
        resolved = operations->resolveBookmark(data);
    } catch (const FileError& error) {
        if (error.kind() == FileError::Kind::missing)
            throw BookmarkError(BookmarkError::Code::missingTarget);
        throw;
    }
    const BookmarkURL& url = resolved.url;
    // A refused start leaves nothing to stop.
    if (!operations->startAccessing(url))
        throw BookmarkError(BookmarkError::Code::accessDenied);
    // From here on every failing path stops the access again.
    if (!operations->itemExists(url.path)) {
        operations->stopAccessing(url);
        throw BookmarkError(BookmarkError::Code::missingTarget);
    }
    if (!resolved.stale)
        return {url, std::nullopt};
    try {
        // The new bookmark takes this object's `options`. A read-write bookmark resolved through
        // `live()` is therefore remade with the read-only scope, while access was started with the
        // stored scope.
        return {url, operations->makeBookmark(url, options)};
    } catch (...) {
        operations->stopAccessing(url);
        throw;
    }
}

std::pair<BookmarkResolution, std::shared_ptr<BookmarkAccess>>
SecurityScopedBookmarks::access(const BookmarkData& data) const {
    BookmarkResolution resolution = resolveHoldingAccess(data);
    auto held = std::make_shared<BookmarkAccess>(
        [operations = operations, url = resolution.url] { operations->stopAccessing(url); });
    return {std::move(resolution), std::move(held)};
}

} // namespace oculant
