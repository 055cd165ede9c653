#include "OculantPlatform/Activity/NetworkChangeEvents.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

namespace oculant {

namespace {
constexpr std::size_t messageLimit = 16384;
constexpr unsigned routeGroups = RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR | RTMGRP_IPV4_ROUTE |
                                 RTMGRP_IPV6_ROUTE;
constexpr std::uint32_t resolverMask = IN_CLOSE_WRITE | IN_CREATE | IN_MOVED_TO | IN_MOVED_FROM | IN_DELETE |
                                       IN_ONLYDIR;
} // namespace

NetworkChangeEvents::NetworkChangeEvents() {
    m_socket = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE);
    if (m_socket < 0)
        return;
    sockaddr_nl address{};
    address.nl_family = AF_NETLINK;
    address.nl_groups = routeGroups;
    if (::bind(m_socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(m_socket);
        m_socket = -1;
    }
}

NetworkChangeEvents::~NetworkChangeEvents() {
    if (m_socket >= 0)
        ::close(m_socket);
}

bool NetworkChangeEvents::drain() {
    if (m_socket < 0)
        return false;
    bool concerned = false;
    alignas(nlmsghdr) char buffer[messageLimit];
    for (;;) {
        sockaddr_nl sender{};
        iovec part{buffer, sizeof buffer};
        msghdr message{};
        message.msg_name = &sender;
        message.msg_namelen = sizeof sender;
        message.msg_iov = &part;
        message.msg_iovlen = 1;
        const ssize_t n = ::recvmsg(m_socket, &message, MSG_DONTWAIT);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            if (errno == ENOBUFS) { // notices were lost: read afresh
                concerned = true;
                continue;
            }
            return concerned;
        }
        if (n == 0)
            return concerned;
        if (message.msg_namelen == sizeof sender && sender.nl_family == AF_NETLINK && sender.nl_pid == 0)
            concerned = true;
    }
}

ResolverChangeEvents::ResolverChangeEvents(const std::filesystem::path& resolver) {
    m_inotify = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (m_inotify < 0)
        return;
    std::error_code error;
    const auto target = std::filesystem::canonical(resolver, error);
    const std::filesystem::path files[2] = {resolver, error ? resolver : target};
    for (int i = 0; i < 2; ++i) {
        if (i == 1 && files[1] == files[0])
            break;
        m_names[i] = files[i].filename().string();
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
    alignas(inotify_event) char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(m_inotify, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return concerned;
        for (ssize_t offset = 0; offset + static_cast<ssize_t>(sizeof(inotify_event)) <= n;) {
            inotify_event event;
            std::memcpy(&event, buffer + offset, sizeof event);
            const char* nameStart = buffer + offset + sizeof(inotify_event);
            const std::string name(nameStart, ::strnlen(nameStart, event.len));
            offset += static_cast<ssize_t>(sizeof(inotify_event) + event.len);
            if (event.mask & IN_Q_OVERFLOW)
                concerned = true;
            for (int i = 0; i < 2; ++i)
                if (m_watches[i] >= 0 && event.wd == m_watches[i] && name == m_names[i])
                    concerned = true;
        }
    }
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
