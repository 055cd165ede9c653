#include "OculantControl/Socket/ListenQueue.h"

#include "OculantPlatform/Foundation/FileDescriptor.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <linux/sock_diag.h>
#include <linux/unix_diag.h>
#include <netinet/tcp.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>

namespace oculant::ListenQueue {

namespace {

// Adds to `look` what a diagnostics message says of a socket bound at `path` (name and file
// both): the listener's queue, or one of the application's connections.
void note(const nlmsghdr& header, const std::string& path, ino_t file, Look& look, bool& listenerFound) {
    const auto* message = static_cast<const unix_diag_msg*>(NLMSG_DATA(&header));
    int left = static_cast<int>(header.nlmsg_len) - static_cast<int>(NLMSG_LENGTH(sizeof *message));
    if (left < 0)
        return;
    auto* attribute = reinterpret_cast<const rtattr*>(message + 1);
    bool named = false;
    bool bound = false;
    std::vector<std::uint32_t> queued;
    for (; RTA_OK(attribute, left); attribute = RTA_NEXT(attribute, left)) {
        const auto* data = static_cast<const char*>(RTA_DATA(attribute));
        const auto length = RTA_PAYLOAD(attribute);
        if (attribute->rta_type == UNIX_DIAG_NAME)
            named = std::string(data, strnlen(data, length)) == path;
        else if (attribute->rta_type == UNIX_DIAG_VFS && length >= sizeof(unix_diag_vfs))
            bound = reinterpret_cast<const unix_diag_vfs*>(data)->udiag_vfs_ino == file;
        else if (attribute->rta_type == UNIX_DIAG_ICONS)
            for (std::size_t at = 0; at + sizeof(std::uint32_t) <= length; at += sizeof(std::uint32_t)) {
                std::uint32_t inode = 0;
                std::memcpy(&inode, data + at, sizeof inode);
                queued.push_back(inode);
            }
    }
    if (!named || !bound)
        return;
    if (message->udiag_state == TCP_LISTEN) {
        if (!listenerFound)
            look.queued = std::move(queued);
        listenerFound = true;
    } else {
        look.connections.push_back(message->udiag_ino);
    }
}

} // namespace

std::optional<Look> look(const std::filesystem::path& socketPath) {
    struct stat file {};
    if (::stat(socketPath.c_str(), &file) != 0 || !S_ISSOCK(file.st_mode))
        return std::nullopt;
    const FileDescriptor diagnostics(::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_SOCK_DIAG));
    if (!diagnostics.valid())
        return std::nullopt;
    struct {
        nlmsghdr header;
        unix_diag_req request;
    } ask{};
    ask.header.nlmsg_len = sizeof ask;
    ask.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    ask.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    ask.request.sdiag_family = AF_UNIX;
    // The listener, and the application's ends of its connections: established, or closed
    // while still the application's.
    ask.request.udiag_states = (1u << TCP_LISTEN) | (1u << TCP_ESTABLISHED) | (1u << TCP_CLOSE);
    ask.request.udiag_show = UDIAG_SHOW_NAME | UDIAG_SHOW_VFS | UDIAG_SHOW_ICONS;
    if (::send(diagnostics.get(), &ask, sizeof ask, 0) != static_cast<ssize_t>(sizeof ask))
        return std::nullopt;

    // The sockets come in batches until the dump says it is done; every batch is read, so
    // that the dump ends on the system's side too.
    const std::string path = socketPath.string();
    Look found;
    bool listenerFound = false;
    alignas(nlmsghdr) std::array<char, 32768> buffer{};
    while (true) {
        const ssize_t count = ::recv(diagnostics.get(), buffer.data(), buffer.size(), 0);
        if (count <= 0)
            return std::nullopt;
        int left = static_cast<int>(count);
        for (auto* header = reinterpret_cast<const nlmsghdr*>(buffer.data()); NLMSG_OK(header, left);
             header = NLMSG_NEXT(header, left)) {
            if (header->nlmsg_type == NLMSG_DONE)
                return listenerFound ? std::optional<Look>(std::move(found)) : std::nullopt;
            if (header->nlmsg_type == NLMSG_ERROR)
                return std::nullopt;
            note(*header, path, file.st_ino, found, listenerFound);
        }
    }
}

std::optional<std::vector<std::uint32_t>> waiting(const std::filesystem::path& socketPath) {
    auto found = look(socketPath);
    if (!found)
        return std::nullopt;
    return std::move(found->queued);
}

bool tookAny(const std::vector<std::uint32_t>& before, const std::vector<std::uint32_t>& after) {
    // A queued connection is named by its client's socket, and by 0 once that client closed it:
    // a client that gives up turns one name into a 0, while one taken leaves the queue.
    const auto zeros = [](const std::vector<std::uint32_t>& queue) {
        return static_cast<std::ptrdiff_t>(std::count(queue.begin(), queue.end(), 0u));
    };
    const auto gone = std::count_if(before.begin(), before.end(), [&](std::uint32_t inode) {
        return inode != 0 && std::find(after.begin(), after.end(), inode) == after.end();
    });
    const auto givenUp = zeros(after) - zeros(before);
    return givenUp < 0 || gone > givenUp;
}

bool answeredAny(const Look& before, const Look& after) {
    if (tookAny(before.queued, after.queued))
        return true;
    return std::any_of(before.connections.begin(), before.connections.end(), [&](std::uint32_t inode) {
        return std::find(after.connections.begin(), after.connections.end(), inode) == after.connections.end();
    });
}

} // namespace oculant::ListenQueue
