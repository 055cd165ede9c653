/*
 * Turns inotify events on the root and on its facts/ folder into one answer from drain: did
 * anything watched change. The constructor derives the file names to match from the groups, then
 * watches the root for facts/ coming and going and watches the folder for the files. drain
 * consumes every queued event and watches the folder again when it reappears or events overflowed.
 * A watch that no longer stands for its path is set to -1, which watching() reports.
 */
#include "OculantPlatform/Simulation/SimulatedFactEvents.h"

#include "OculantPlatform/Simulation/SimulatedFacts.h"

#include "OculantPlatform/Foundation/KernelNotices.h"

#include <algorithm>
#include <sys/inotify.h>
#include <unistd.h>

namespace oculant {

namespace {

// IN_ONLYDIR refuses the watch unless the path is a directory.
constexpr std::uint32_t rootMask =
    IN_CREATE | IN_MOVED_TO | IN_DELETE | IN_MOVED_FROM | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
// IN_DONT_FOLLOW keeps a facts symlink from being followed.
constexpr std::uint32_t factsMask = IN_MODIFY | IN_CLOSE_WRITE | IN_CREATE | IN_MOVED_TO | IN_MOVED_FROM |
                                    IN_DELETE | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR |
                                    IN_DONT_FOLLOW;

} // namespace

SimulatedFactEvents::SimulatedFactEvents(std::filesystem::path root,
                                         const std::vector<std::string_view>& groups)
    : m_root(std::move(root)) {
    // Names such as "lid.json". SimulatedFacts::file throws for an invalid group before any
    // descriptor is opened.
    for (const auto group : groups)
        m_files.push_back(SimulatedFacts::file(m_root, group).filename().string());
    m_inotify = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    // Without inotify the descriptor stays -1 and drain always answers false.
    if (m_inotify < 0)
        return;
    // A failed root watch leaves -1 here, and the facts/ watch is still tried.
    m_rootWatch = ::inotify_add_watch(m_inotify, m_root.c_str(), rootMask);
    watchFacts();
}

SimulatedFactEvents::~SimulatedFactEvents() {
    if (m_inotify >= 0)
        ::close(m_inotify);
}

bool SimulatedFactEvents::watchFacts() {
    const int watch = ::inotify_add_watch(m_inotify, SimulatedFacts::directory(m_root).c_str(), factsMask);
    if (watch < 0)
        return false;
    m_factsWatch = watch;
    return true;
}

bool SimulatedFactEvents::drain() {
    if (m_inotify < 0)
        return false;
    bool concerned = false;
    KernelNotices::drainInotify(m_inotify, [&](const inotify_event& event, std::string_view name) {
        if (event.mask & IN_Q_OVERFLOW) {
            // Events were lost: watch afresh and read everything again.
            if (m_factsWatch < 0)
                watchFacts();
            concerned = true;
        } else if (event.wd == m_factsWatch) {
            // IN_DELETE_SELF alone keeps the watch id, because IN_IGNORED follows it and clears
            // the id then.
            if (event.mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED)) {
                // The watch no longer stands for the facts/ folder at its path.
                if (event.mask & (IN_MOVE_SELF | IN_IGNORED))
                    m_factsWatch = -1;
                concerned = true;
            } else if (std::find(m_files.begin(), m_files.end(), name) != m_files.end()) {
                concerned = true;
            }
        } else if (event.wd == m_rootWatch && (event.mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED))) {
            // The root went away or moved: what appears at its path is not watched.
            if (event.mask & (IN_MOVE_SELF | IN_IGNORED))
                m_rootWatch = -1;
            concerned = true;
        } else if (event.wd == m_rootWatch && name == SimulatedFacts::directory(m_root).filename().string()) {
            // facts/ appeared, was replaced or went away.
            if (event.mask & (IN_CREATE | IN_MOVED_TO))
                watchFacts();
            concerned = true;
        }
    });
    return concerned;
}

} // namespace oculant
