#include "controls/FolderAppearanceWatch.h"

#include <cerrno>
#include <sys/inotify.h>
#include <unistd.h>

namespace oculant {

namespace {

// Inside the folder: written in place, created, renamed in or away, removed, mode changed; and
// the folder itself removed or renamed. Above it only the chain's next folder matters, but any
// change there is cheap to look at.
constexpr std::uint32_t watchMask = IN_CLOSE_WRITE | IN_CREATE | IN_MOVED_TO | IN_MOVED_FROM | IN_DELETE |
                                    IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

} // namespace

FolderAppearanceWatch::FolderAppearanceWatch(const std::filesystem::path& folder)
    : m_folder(std::filesystem::absolute(folder).lexically_normal()) {
    m_inotify.reset(::inotify_init1(IN_CLOEXEC | IN_NONBLOCK));
}

void FolderAppearanceWatch::drain() {
    if (!m_inotify.valid())
        return;
    alignas(inotify_event) char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(m_inotify.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
    }
}

bool FolderAppearanceWatch::rearm() {
    if (!m_inotify.valid())
        return false;
    for (;;) {
        // The deepest folder of the chain that exists now.
        std::filesystem::path target = m_folder;
        int watch = -1;
        while (true) {
            watch = ::inotify_add_watch(m_inotify.get(), target.c_str(), watchMask);
            if (watch >= 0 || !target.has_relative_path())
                break;
            target = target.parent_path();
        }
        // Adding a watch on an inode already watched gives its descriptor again.
        if (watch != m_watch && m_watch >= 0)
            ::inotify_rm_watch(m_inotify.get(), m_watch);
        m_watch = watch;
        if (watch < 0 || target == m_folder)
            return watch >= 0;
        // A folder below may have appeared before the watch was in place: look again.
        std::error_code error;
        const auto below = m_folder.lexically_relative(target);
        if (below.empty() || !std::filesystem::is_directory(target / *below.begin(), error))
            return false;
    }
}

} // namespace oculant
