/*
 * Tests DownloadTargetRecord's strict JSON form, its resolution into a DownloadTarget, and
 * DownloadTarget::lastPathComponent. A record without bookmark bytes resolves straight from path
 * and isFolder, with no access scope. A record with bytes resolves through
 * SecurityScopedBookmarks, whose fake operations supply the resolved path and report
 * security-scope starts and stops.
 */
#include "OculantServices/Bookmarks/SecurityScopedBookmarks.h"
#include "OculantServices/Downloads/DownloadTargetRecord.h"
#include "OculantPlatform/Foundation/JSONValue.h"
#include "support/FakeBookmarkFileOperations.h"

#include <gtest/gtest.h>

using namespace oculant;
using namespace oculant::test;

TEST(DownloadTargetRecord, JSONFormRoundTripsAndDecodesStrictly) {
    const DownloadTargetRecord plain{"/Users/me/Downloads", true, std::nullopt};
    // Slashes are written escaped as \/, and the bookmark key is left out when there are no bytes.
    EXPECT_EQ(writeJSON(plain.toJSON()), R"({"path":"\/Users\/me\/Downloads","isFolder":true})");
    const DownloadTargetRecord marked{"/tmp/a.part", false, BookmarkData{1, 2, 3}};
    // Bookmark bytes are written as base64: bytes 1, 2, 3 give "AQID".
    EXPECT_EQ(writeJSON(marked.toJSON()), R"({"path":"\/tmp\/a.part","isFolder":false,"bookmark":"AQID"})");
    for (const auto& record : {plain, marked})
        EXPECT_EQ(DownloadTargetRecord::fromJSON(parseJSON(writeJSON(record.toJSON()))), record);
    // Unknown keys such as "other" are ignored, not refused.
    EXPECT_EQ(DownloadTargetRecord::fromJSON(parseJSON(R"({"path":"/x","isFolder":false,"other":1})")),
              (DownloadTargetRecord{"/x", false, std::nullopt}));

    // Refused: a missing path or isFolder, an isFolder that is a string or number, a bookmark that
    // is not valid base64 or not a string, and a top-level array.
    for (const char* bad : {R"({"isFolder":true})", R"({"path":"/x"})", R"({"path":"/x","isFolder":"true"})",
                            R"({"path":"/x","isFolder":1})", R"({"path":"/x","isFolder":true,"bookmark":"A*=="})",
                            R"({"path":"/x","isFolder":true,"bookmark":3})", "[]"})
        EXPECT_THROW(DownloadTargetRecord::fromJSON(parseJSON(bad)), JSONDecodeError) << bad;
}

TEST(DownloadTargetRecord, ResolvesWithOrWithoutBookmarkBytes) {
    auto ops = std::make_shared<FakeBookmarkFileOperations>();
    const SecurityScopedBookmarks bookmarks{ops, {0x1800}};

    const auto plain = DownloadTargetRecord{"/Users/me/Downloads", true, std::nullopt}.resolve(bookmarks);
    EXPECT_EQ(plain.target, (DownloadTarget{"/Users/me/Downloads", DownloadTarget::Mode::folder}));
    // Without bytes there is no access scope and no updated record, and the bookmark operations
    // are never asked to resolve.
    EXPECT_FALSE(plain.access);
    EXPECT_FALSE(plain.updated);
    EXPECT_TRUE(ops->resolvedBytes.empty());

    // The fake resolves the bookmark to a moved path.
    ops->resolved = {{"/Users/me/Moved/film.crdownload", true}, true};
    auto marked = DownloadTargetRecord{"/Users/me/film.crdownload", false, BookmarkData{9}}.resolve(bookmarks);
    // The mode still comes from the record's isFolder false, while the path comes from the
    // bookmark.
    EXPECT_EQ(marked.target, (DownloadTarget{"/Users/me/Moved/film.crdownload", DownloadTarget::Mode::file}));
    EXPECT_EQ(marked.updated,
              (DownloadTargetRecord{"/Users/me/Moved/film.crdownload", false, ops->madeBytes}));
    ASSERT_TRUE(marked.access);
    EXPECT_EQ(ops->started(), 1);
    // Releasing the access object stops the security scope exactly once.
    marked.access.reset();
    EXPECT_EQ(ops->stopped(), 1);
}

TEST(DownloadTarget, LastPathComponentIsTheWholeName) {
    // A trailing slash is ignored, every dot stays part of the name, and the root keeps "/".
    const std::pair<const char*, const char*> cases[] = {
        {"/Users/me/Downloads", "Downloads"},
        {"/Users/me/Downloads/", "Downloads"},
        {"/Users/me/film.mkv.crdownload", "film.mkv.crdownload"},
        {"/", "/"},
    };
    for (const auto& [path, name] : cases)
        EXPECT_EQ(DownloadTarget{path}.lastPathComponent(), name) << path;
}
