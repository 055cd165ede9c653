/*
 * Watches the state directory through a nonblocking inotify descriptor, which the event loop polls
 * via descriptor(). drain() reads every pending event and reports whether any of them concerned
 * the watched file, the directory itself, or lost notices. If inotify_init1 fails, drain() always
 * returns false. If adding the watch fails, m_watch stays -1 and no event matches it.
 */
#include "OculantCore/Holds/StateFileEvents.h"

#include "OculantPlatform/Foundation/KernelNotices.h"

#include <sys/inotify.h>
#include <unistd.h>

namespace oculant {

namespace {

// IN_ONLYDIR and IN_DONT_FOLLOW make the watch fail unless the path itself is a directory and not
// a symlink.
constexpr std::uint32_t directoryMask = IN_MODIFY | IN_CLOSE_WRITE | IN_CREATE | IN_MOVED_TO | IN_MOVED_FROM |
                                        IN_DELETE | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR |
                                        IN_DONT_FOLLOW;

} // namespace

StateFileEvents::StateFileEvents(const std::filesystem::path& directory, std::string fileName)
    : m_fileName(std::move(fileName)) {
    m_inotify = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (m_inotify >= 0)
        m_watch = ::inotify_add_watch(m_inotify, directory.c_str(), directoryMask);
}

StateFileEvents::~StateFileEvents() {
    if (m_inotify >= 0)
        ::close(m_inotify);
}

bool StateFileEvents::drain() {
    if (m_inotify < 0)
        return false;
    bool concerned = false;
    KernelNotices::drainInotify(m_inotify, [&](const inotify_event& event, std::string_view name) {
        // Notices were dropped, so any change may have been missed.
        if (event.mask & IN_Q_OVERFLOW) {
            concerned = true;
        } else if (event.wd == m_watch && (event.mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED))) {
            // The watch no longer stands for the directory at its path.
            if (event.mask & (IN_MOVE_SELF | IN_IGNORED))
                m_watch = -1;
            concerned = true;
        } else if (event.wd == m_watch && name == m_fileName) {
            concerned = true;
        }
    });
    return concerned;
}

} // namespace oculant
