/*
 * Implements three change sources that a poller waits on through `descriptor()` and then calls
 * `drain()` on to learn whether a wake counts. The network source is a netlink route socket
 * subscribed to link, address and route groups. The resolver source is one inotify instance
 * watching the resolver file's folder and, when it is a link, the folder of its target, matching
 * events by file name. The mount source only holds the mount table open, because readiness on that
 * descriptor is itself the notice. Each source closes its descriptor on destruction, and a
 * negative descriptor means the source could not be opened.
 */
#include "OculantPlatform/Activity/NetworkChangeEvents.h"

#include "OculantPlatform/Foundation/KernelNotices.h"

#include <fcntl.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <unistd.h>

namespace oculant {

namespace {
// Link, IPv4 and IPv6 address and route groups: any of them changing addresses or gateways wakes
// the socket.
constexpr unsigned routeGroups = RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR | RTMGRP_IPV4_ROUTE |
                                 RTMGRP_IPV6_ROUTE;
// Directory events for a file's creation, rewrite, rename in or out and removal; IN_ONLYDIR makes
// the watch fail unless the watched path is a folder.
constexpr std::uint32_t resolverMask = IN_CLOSE_WRITE | IN_CREATE | IN_MOVED_TO | IN_MOVED_FROM | IN_DELETE |
                                       IN_ONLYDIR;
} // namespace

NetworkChangeEvents::NetworkChangeEvents()
    : m_socket(KernelNotices::openNetlink(SOCK_RAW, NETLINK_ROUTE, routeGroups)) {}

NetworkChangeEvents::~NetworkChangeEvents() {
    if (m_socket >= 0)
        ::close(m_socket);
}

bool NetworkChangeEvents::drain() {
    // The callback accepts every message, so what drain answers is decided by drainNetlink.
    return KernelNotices::drainNetlink(m_socket, [](std::string_view) { return true; });
}

ResolverChangeEvents::ResolverChangeEvents(const std::filesystem::path& resolver) {
    m_inotify = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (m_inotify < 0)
        return;
    std::error_code error;
    // On failure `error` is set, and the path itself is used as the second target, which the loop
    // then drops as a duplicate.
    const auto target = std::filesystem::canonical(resolver, error);
    const std::filesystem::path files[2] = {resolver, error ? resolver : target};
    for (int i = 0; i < 2; ++i) {
        // A path that is no link, or one that did not resolve, gets a single watch; the second
        // slot keeps its -1 watch and empty name.
        if (i == 1 && files[1] == files[0])
            break;
        m_names[i] = files[i].filename().string();
        // A failed watch stores -1, which drain skips.
        m_watches[i] = ::inotify_add_watch(m_inotify, files[i].parent_path().c_str(), resolverMask);
    }
}

ResolverChangeEvents::~ResolverChangeEvents() {
    if (m_inotify >= 0)
        ::close(m_inotify);
}

bool ResolverChangeEvents::drain() {
    if (m_inotify < 0)
        return false;
    bool concerned = false;
    KernelNotices::drainInotify(m_inotify, [&](const inotify_event& event, std::string_view name) {
        // A queue overflow means events were lost, so it counts as a change of the file.
        if (event.mask & IN_Q_OVERFLOW)
            concerned = true;
        for (int i = 0; i < 2; ++i)
            if (m_watches[i] >= 0 && event.wd == m_watches[i] && name == m_names[i])
                concerned = true;
    });
    return concerned;
}

MountChangeEvents::MountChangeEvents(const std::filesystem::path& mounts) {
    // Opening takes the table's current state: only later changes are reported.
    m_file = ::open(mounts.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
}

MountChangeEvents::~MountChangeEvents() {
    if (m_file >= 0)
        ::close(m_file);
}

bool MountChangeEvents::drain() {
    // The wait that reported the descriptor ready has already taken the notice: polling the
    // table consumes it, so there is nothing left to read here.
    return m_file >= 0;
}

} // namespace oculant
