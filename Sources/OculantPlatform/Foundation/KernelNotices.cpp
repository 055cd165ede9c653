/*
 * Reads kernel notices from netlink sockets and inotify descriptors without blocking. openNetlink
 * yields a bound non-blocking socket; drainNetlink then empties its queue, passing only whole
 * messages from the kernel to the caller's test, and ueventHasFields is one such test for uevent
 * text. drainInotify empties an inotify descriptor in the same manner, splitting each read into
 * events.
 */
#include "OculantPlatform/Foundation/KernelNotices.h"

#include <cerrno>
#include <cstring>
#include <linux/netlink.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

namespace oculant::KernelNotices {

namespace {
constexpr std::size_t messageLimit = 16384;
} // namespace

int openNetlink(int type, int protocol, unsigned groups) {
    const int descriptor = ::socket(AF_NETLINK, type | SOCK_CLOEXEC | SOCK_NONBLOCK, protocol);
    if (descriptor < 0)
        return -1;
    sockaddr_nl address{};
    address.nl_family = AF_NETLINK;
    address.nl_groups = groups;
    // When bind fails, the socket is closed so that no descriptor leaks to a caller that sees only
    // -1.
    if (::bind(descriptor, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(descriptor);
        return -1;
    }
    return descriptor;
}

bool drainNetlink(int socket, const std::function<bool(std::string_view message)>& concerns) {
    if (socket < 0)
        return false;
    bool concerned = false;
    alignas(nlmsghdr) char buffer[messageLimit];
    // The loop ends only when recvmsg reports an empty queue or another error, or returns 0, so
    // one call empties everything queued, even after a message has already concerned the caller.
    for (;;) {
        sockaddr_nl sender{};
        iovec part{buffer, sizeof buffer};
        msghdr message{};
        message.msg_name = &sender;
        message.msg_namelen = sizeof sender;
        message.msg_iov = &part;
        message.msg_iovlen = 1;
        const ssize_t n = ::recvmsg(socket, &message, MSG_DONTWAIT);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            // ENOBUFS means the kernel dropped notices; the queue is still drained so that later
            // ones are not taken for the lost ones.
            if (errno == ENOBUFS) {
                concerned = true;
                continue;
            }
            return concerned;
        }
        if (n == 0)
            return concerned;
        // A sender port id of 0 is the kernel; MSG_TRUNC marks a message larger than the
        // 16384-byte buffer, which is skipped rather than judged from its first part.
        const bool fromKernel = message.msg_namelen == sizeof sender && sender.nl_family == AF_NETLINK &&
                                sender.nl_pid == 0 && (message.msg_flags & MSG_TRUNC) == 0;
        if (fromKernel && concerns(std::string_view(buffer, static_cast<std::size_t>(n))))
            concerned = true;
    }
}

bool ueventHasFields(std::string_view message, std::initializer_list<std::string_view> fields) {
    // The header "action@devpath" has no '='; the fields follow, each ended by a NUL.
    const auto headerEnd = message.find('\0');
    if (headerEnd == std::string_view::npos || message.substr(0, headerEnd).find('@') == std::string_view::npos)
        return false;
    for (const std::string_view wanted : fields) {
        bool found = false;
        std::size_t start = headerEnd + 1;
        // For "add@/devices/x\0SUBSYSTEM=net\0" the wanted "SUBSYSTEM=net" matches, but
        // "SUBSYSTEM=ne" does not, since whole fields are compared.
        while (!found && start < message.size()) {
            auto end = message.find('\0', start);
            if (end == std::string_view::npos)
                end = message.size();
            found = message.substr(start, end - start) == wanted;
            start = end + 1;
        }
        if (!found)
            return false;
    }
    return true;
}

void drainInotify(int descriptor, const std::function<void(const inotify_event& event, std::string_view name)>& visit) {
    if (descriptor < 0)
        return;
    alignas(inotify_event) char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(descriptor, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        // A return of 0, or an error such as EAGAIN once the non-blocking descriptor is empty,
        // ends the drain.
        if (n <= 0)
            return;
        for (ssize_t offset = 0; offset + static_cast<ssize_t>(sizeof(inotify_event)) <= n;) {
            inotify_event event;
            // The header is copied into a local, so reading its fields never depends on where the
            // event lies in the buffer.
            std::memcpy(&event, buffer + offset, sizeof event);
            const char* nameStart = buffer + offset + sizeof(inotify_event);
            // The kernel pads the name with NULs up to len, so strnlen finds its real end; a len
            // of 0 gives "".
            const std::string_view name(nameStart, ::strnlen(nameStart, event.len));
            offset += static_cast<ssize_t>(sizeof(inotify_event) + event.len);
            visit(event, name);
        }
    }
}

} // namespace oculant::KernelNotices
