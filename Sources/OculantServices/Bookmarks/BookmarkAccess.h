#pragma once

#include <functional>
#include <mutex>
#include <utility>

namespace oculant {

// A started access to a remembered item. It ends exactly once: on the first `end()` or at
// destruction, whichever comes first, from any thread. The release runs outside the lock.
class BookmarkAccess {
public:
    explicit BookmarkAccess(std::function<void()> release) : m_release(std::move(release)) {}
    ~BookmarkAccess() { end(); }

    BookmarkAccess(const BookmarkAccess&) = delete;
    BookmarkAccess& operator=(const BookmarkAccess&) = delete;

    void end() {
        std::function<void()> release;
        {
            std::lock_guard lock(m_lock);
            release = std::exchange(m_release, nullptr);
        }
        if (release)
            release();
    }

private:
    std::mutex m_lock;
    std::function<void()> m_release;
};

} // namespace oculant
