#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

namespace oculant {

using BookmarkData = std::vector<std::uint8_t>;

// How a bookmark is made: with a security scope, and whether that scope only allows reading.
struct BookmarkCreationOptions {
    static constexpr std::uint32_t withSecurityScope = 0x800;
    static constexpr std::uint32_t securityScopeAllowOnlyReadAccess = 0x1000;

    std::uint32_t rawValue = 0;

    bool readOnly() const { return (rawValue & securityScopeAllowOnlyReadAccess) != 0; }
    friend bool operator==(const BookmarkCreationOptions&, const BookmarkCreationOptions&) = default;
};

// A resolved location and what its bookmark allows: reading only, or reading and writing.
struct BookmarkURL {
    std::filesystem::path path;
    bool readOnly = true;

    friend bool operator==(const BookmarkURL&, const BookmarkURL&) = default;
};

// What a bookmark resolves to, and whether it has to be made anew.
struct ResolvedBookmark {
    BookmarkURL url;
    bool stale = false;
};

// The file operations behind SecurityScopedBookmarks.
//
// Real implementation: `LiveBookmarkFileOperations`. No stand-in: Linux always has the files.
// Fake: `FakeBookmarkFileOperations` in tests/support/FakeBookmarkFileOperations.h.
class BookmarkFileOperations {
public:
    virtual ~BookmarkFileOperations() = default;
    // Throws FileError (kind `missing` when the item is gone) or another platform error.
    virtual ResolvedBookmark resolveBookmark(const BookmarkData& data) = 0;
    virtual bool startAccessing(const BookmarkURL& url) = 0;
    virtual bool itemExists(const std::filesystem::path& path) = 0;
    // Throws FileError.
    virtual BookmarkData makeBookmark(const BookmarkURL& url, BookmarkCreationOptions options) = 0;
    virtual void stopAccessing(const BookmarkURL& url) = 0;
};

} // namespace oculant
