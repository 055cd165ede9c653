#pragma once

#include "OculantServices/Bookmarks/BookmarkFileOperations.h"

#include <cstddef>
#include <string_view>

namespace oculant {

// Bookmarks on Linux. A bookmark is a small JSON object of our own:
//   {"path":"/absolute/path","device":N,"inode":N,"scope":"readOnly"|"readWrite"}
// It is stale when the item now at `path` has another device or inode. Starting access checks
// with access(2) that the item can be read (and written, for the read-write scope); stopping
// does nothing. ENOENT and ENOTDIR are "no such file" (FileError kind `missing`).
//
// Bookmark bytes come from stored settings and imports: they are read strictly (at most
// `maximumBytes`, exactly the four keys, an absolute normalised path) before any file call;
// anything else fails as damaged.
class LiveBookmarkFileOperations final : public BookmarkFileOperations {
public:
    static constexpr std::size_t maximumBytes = 65536;
    static constexpr std::size_t maximumPathBytes = 4096;
    static constexpr std::string_view damagedText = "The bookmark data is damaged.";

    ResolvedBookmark resolveBookmark(const BookmarkData& data) override;
    bool startAccessing(const BookmarkURL& url) override;
    bool itemExists(const std::filesystem::path& path) override;
    BookmarkData makeBookmark(const BookmarkURL& url, BookmarkCreationOptions options) override;
    void stopAccessing(const BookmarkURL& url) override;

    // Absolute, at most 4096 bytes, no zero byte, no empty, "." or ".." component and no
    // trailing "/" (except "/" itself).
    static bool isUsablePath(std::string_view path);
};

} // namespace oculant
