/*
 * A bookmark-operations fake for tests: resolving and making bookmarks record their input, then
 * rethrow a set failure or return the scripted value. Starting access counts only when
 * `accessGranted` is true, while every stop call counts, so a test can compare the two counts.
 * Only those counts sit under the mutex; the scripted fields and recorded lists do not.
 */
#pragma once

#include "OculantServices/Bookmarks/BookmarkFileOperations.h"

#include <exception>
#include <functional>
#include <mutex>
#include <vector>

namespace oculant::test {

// Scripted bookmark operations that count what was started and stopped.
class FakeBookmarkFileOperations final : public BookmarkFileOperations {
public:
    // What resolving gives; a set `resolveFailure` is thrown instead.
    ResolvedBookmark resolved{{"/Users/me/Downloads", true}, false};
    std::exception_ptr resolveFailure;
    bool accessGranted = true;
    bool exists = true;
    BookmarkData madeBytes{'n', 'e', 'w'};
    std::exception_ptr makeFailure;

    std::vector<BookmarkData> resolvedBytes;
    std::vector<BookmarkCreationOptions> madeWith;

    // The bytes are recorded before any failure is thrown, so failed resolves appear in
    // `resolvedBytes` too.
    ResolvedBookmark resolveBookmark(const BookmarkData& data) override {
        resolvedBytes.push_back(data);
        if (resolveFailure)
            std::rethrow_exception(resolveFailure);
        return resolved;
    }
    bool startAccessing(const BookmarkURL&) override {
        std::lock_guard lock(m_mutex);
        // A refused start leaves the count unchanged.
        if (accessGranted)
            ++m_started;
        return accessGranted;
    }
    bool itemExists(const std::filesystem::path&) override { return exists; }
    // The options are kept even when making fails.
    BookmarkData makeBookmark(const BookmarkURL&, BookmarkCreationOptions options) override {
        madeWith.push_back(options);
        if (makeFailure)
            std::rethrow_exception(makeFailure);
        return madeBytes;
    }
    void stopAccessing(const BookmarkURL&) override {
        std::lock_guard lock(m_mutex);
        ++m_stopped;
    }

    int started() const {
        std::lock_guard lock(m_mutex);
        return m_started;
    }
    int stopped() const {
        std::lock_guard lock(m_mutex);
        return m_stopped;
    }

private:
    // The mutex is mutable so the const getters can lock it.
    mutable std::mutex m_mutex;
    int m_started = 0;
    int m_stopped = 0;
};

} // namespace oculant::test
