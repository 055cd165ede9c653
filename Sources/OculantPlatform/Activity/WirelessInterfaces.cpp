/*
 * Lists Wi-Fi interfaces by asking the kernel's nl80211 family over a generic netlink socket.
 * `read` first asks the generic netlink controller for nl80211's family id, then sends a dump
 * request for interfaces on the same socket. `GenericNetlink::receive` hands each received buffer
 * to a decoder that returns more, done or failed, and `messages` walks the netlink messages in a
 * buffer while `attributes` splits a message's payload into typed attributes. Power comes from the
 * interface's IFF_UP flag, read with an ioctl by name, and the SSID is kept only for station
 * interfaces. Every receive waits at most one second, and a query gives up after 64 buffers.
 */
#include "OculantPlatform/Activity/WirelessInterfaces.h"

#include "OculantPlatform/Foundation/FileDescriptor.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <linux/genetlink.h>
#include <linux/netlink.h>
#include <linux/nl80211.h>
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace oculant::WirelessInterfaces {

namespace {

// One buffer per recv; a netlink message longer than this would be cut short by recv and fail
// decoding.
constexpr std::size_t receiveBufferSize = 64 * 1024;
// Enough for any dump; a kernel that keeps sending past it is not believed.
constexpr int maximumReceives = 64;

// A view into the received buffer, valid only while that buffer lives.
struct Attribute {
    std::uint16_t type;
    std::span<const std::uint8_t> data;
};

// The attributes that follow a message's generic header; nothing when they overrun it.
std::optional<std::vector<Attribute>> attributes(std::span<const std::uint8_t> bytes) {
    std::vector<Attribute> found;
    std::size_t offset = 0;
    // Trailing bytes too short for an attribute header are ignored.
    while (offset + NLA_HDRLEN <= bytes.size()) {
        nlattr header{};
        // Copied out because the bytes need not be aligned for nlattr.
        std::memcpy(&header, bytes.data() + offset, sizeof header);
        // nla_len counts the header, so below NLA_HDRLEN or past the end is malformed.
        if (header.nla_len < NLA_HDRLEN || offset + header.nla_len > bytes.size())
            return std::nullopt;
        // The mask strips the nested and byte-order flag bits from the type.
        found.push_back(Attribute{static_cast<std::uint16_t>(header.nla_type & NLA_TYPE_MASK),
                                  bytes.subspan(offset + NLA_HDRLEN, header.nla_len - NLA_HDRLEN)});
        // The next attribute starts on a 4-byte boundary: nla_len 9 means 5 data bytes and the
        // next header at offset 12.
        offset += NLA_ALIGN(header.nla_len);
    }
    return found;
}

std::optional<std::uint32_t> u32(const Attribute& attribute) {
    // Shorter data is rejected, and the value is read in host byte order.
    if (attribute.data.size() < sizeof(std::uint32_t))
        return std::nullopt;
    std::uint32_t value = 0;
    std::memcpy(&value, attribute.data.data(), sizeof value);
    return value;
}

// Walks the netlink messages of one buffer.
template <typename Visit> DecodeProgress messages(std::span<const std::uint8_t> buffer, Visit&& visit) {
    std::size_t offset = 0;
    while (offset + NLMSG_HDRLEN <= buffer.size()) {
        nlmsghdr header{};
        std::memcpy(&header, buffer.data() + offset, sizeof header);
        if (header.nlmsg_len < NLMSG_HDRLEN || offset + header.nlmsg_len > buffer.size())
            return DecodeProgress::failed;
        // The end of a multi-part dump ends the whole walk, even with bytes after it.
        if (header.nlmsg_type == NLMSG_DONE)
            return DecodeProgress::done;
        if (header.nlmsg_type == NLMSG_ERROR) {
            nlmsgerr error{};
            if (header.nlmsg_len < NLMSG_HDRLEN + sizeof error)
                return DecodeProgress::failed;
            std::memcpy(&error, buffer.data() + offset + NLMSG_HDRLEN, sizeof error);
            // An error reply with code 0 is an acknowledgement and is passed over.
            if (error.error != 0)
                return DecodeProgress::failed;
        } else if (header.nlmsg_len >= NLMSG_HDRLEN + GENL_HDRLEN) {
            const auto payload = buffer.subspan(offset + NLMSG_HDRLEN + GENL_HDRLEN,
                                                header.nlmsg_len - NLMSG_HDRLEN - GENL_HDRLEN);
            if (!visit(header, payload))
                return DecodeProgress::failed;
        }
        offset += NLMSG_ALIGN(header.nlmsg_len);
    }
    // The walk must end exactly at the buffer's end; leftover bytes mean a truncated message.
    return offset == buffer.size() ? DecodeProgress::more : DecodeProgress::failed;
}

class GenericNetlink {
  public:
    GenericNetlink() : m_fd(::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_GENERIC)) {
        if (!m_fd.valid())
            return;
        // A one-second receive timeout makes a silent kernel end recv with an error instead of
        // blocking.
        const timeval timeout{1, 0};
        ::setsockopt(m_fd.get(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    }
    bool valid() const { return m_fd.valid(); }

    // Sends one request: the generic header for `command`, then the attributes.
    bool send(std::uint16_t type, std::uint16_t flags, std::uint8_t command,
              const std::vector<std::pair<std::uint16_t, std::string>>& attributes) {
        std::vector<std::uint8_t> message(NLMSG_HDRLEN + GENL_HDRLEN);
        for (const auto& [kind, value] : attributes) {
            const std::size_t start = message.size();
            // nla_len excludes padding: "nl80211" with its NUL is 8 bytes, giving length 12,
            // already aligned.
            const auto length = static_cast<std::uint16_t>(NLA_HDRLEN + value.size());
            // Resizing zero-fills the padding, and the length field is 16 bits, so each value must
            // stay well under 64 KiB.
            message.resize(start + NLA_ALIGN(length), 0);
            nlattr header{length, kind};
            std::memcpy(message.data() + start, &header, sizeof header);
            std::memcpy(message.data() + start + NLA_HDRLEN, value.data(), value.size());
        }
        nlmsghdr header{};
        header.nlmsg_len = static_cast<std::uint32_t>(message.size());
        header.nlmsg_type = type;
        header.nlmsg_flags = static_cast<std::uint16_t>(NLM_F_REQUEST | flags);
        // Each request gets the next sequence number.
        header.nlmsg_seq = ++m_sequence;
        std::memcpy(message.data(), &header, sizeof header);
        genlmsghdr generic{};
        generic.cmd = command;
        generic.version = 1;
        std::memcpy(message.data() + NLMSG_HDRLEN, &generic, sizeof generic);
        // A zeroed netlink address, with port 0, addresses the kernel.
        sockaddr_nl kernel{};
        kernel.nl_family = AF_NETLINK;
        // Success only when the whole message was sent in one go.
        return ::sendto(m_fd.get(), message.data(), message.size(), 0, reinterpret_cast<sockaddr*>(&kernel),
                        sizeof kernel) == static_cast<ssize_t>(message.size());
    }

    // Receives until `take` says done or failed.
    bool receive(const std::function<DecodeProgress(std::span<const std::uint8_t>)>& take) {
        std::vector<std::uint8_t> buffer(receiveBufferSize);
        for (int i = 0; i < maximumReceives; ++i) {
            const ssize_t got = ::recv(m_fd.get(), buffer.data(), buffer.size(), 0);
            // An interrupted recv is retried, but the retry still counts toward the 64 receives.
            if (got < 0 && errno == EINTR)
                continue;
            // A timeout, error or closed socket fails the receive.
            if (got <= 0)
                return false;
            switch (take(std::span(buffer.data(), static_cast<std::size_t>(got)))) {
            case DecodeProgress::done:
                return true;
            case DecodeProgress::failed:
                return false;
            case DecodeProgress::more:
                break;
            }
        }
        // Running out of receives without done is a failure.
        return false;
    }

  private:
    FileDescriptor m_fd;
    std::uint32_t m_sequence = 0;
};

std::optional<std::uint16_t> nl80211Family(GenericNetlink& netlink) {
    // The family name is sent with its terminating NUL, which the 8-byte length includes.
    if (!netlink.send(GENL_ID_CTRL, 0, CTRL_CMD_GETFAMILY, {{CTRL_ATTR_FAMILY_NAME, std::string("nl80211", 8)}}))
        return std::nullopt;
    std::optional<std::uint16_t> family;
    const bool received = netlink.receive([&](std::span<const std::uint8_t> buffer) {
        const auto progress = messages(buffer, [&](const nlmsghdr&, std::span<const std::uint8_t> payload) {
            const auto found = attributes(payload);
            if (!found)
                return false;
            for (const auto& attribute : *found)
                if (attribute.type == CTRL_ATTR_FAMILY_ID && attribute.data.size() >= sizeof(std::uint16_t)) {
                    std::uint16_t id = 0;
                    std::memcpy(&id, attribute.data.data(), sizeof id);
                    family = id;
                }
            return true;
        });
        // The answer is one message, not a dump.
        if (progress != DecodeProgress::more)
            return progress;
        // A buffer that ends without NLMSG_DONE is the whole answer: it succeeds only if it held
        // an id.
        return family ? DecodeProgress::done : DecodeProgress::failed;
    });
    // The id is returned only when the exchange ended in done.
    return received ? family : std::nullopt;
}

bool interfaceIsUp(std::string_view name) {
    // IFNAMSIZ includes the terminator, so a name must be shorter than it.
    if (name.empty() || name.size() >= IFNAMSIZ)
        return false;
    FileDescriptor fd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (!fd.valid())
        return false;
    ifreq request{};
    // The zeroed request supplies the terminator after the copied name.
    std::memcpy(request.ifr_name, name.data(), name.size());
    if (::ioctl(fd.get(), SIOCGIFFLAGS, &request) != 0)
        return false;
    return (request.ifr_flags & IFF_UP) != 0;
}

} // namespace

DecodeProgress decode(std::span<const std::uint8_t> buffer, std::uint16_t family,
                      const std::function<bool(std::string_view name)>& isUp, std::vector<WiFiInterface>& into) {
    return messages(buffer, [&](const nlmsghdr& header, std::span<const std::uint8_t> payload) {
        // Messages of other types in the buffer are passed over without failing.
        if (header.nlmsg_type != family)
            return true;
        const auto found = attributes(payload);
        if (!found)
            return false;
        WiFiInterface interface;
        std::optional<std::vector<std::uint8_t>> ssid;
        bool station = false;
        for (const auto& attribute : *found) {
            if (attribute.type == NL80211_ATTR_IFNAME) {
                const auto* text = reinterpret_cast<const char*>(attribute.data.data());
                // The kernel's name is NUL-terminated, but strnlen also bounds it by the
                // attribute's size.
                interface.name.assign(text, ::strnlen(text, attribute.data.size()));
            } else if (attribute.type == NL80211_ATTR_SSID) {
                ssid.emplace(attribute.data.begin(), attribute.data.end());
            } else if (attribute.type == NL80211_ATTR_IFTYPE) {
                // A missing type attribute leaves the interface a non-station; the check runs
                // after the loop, so attribute order does not matter.
                station = u32(attribute) == NL80211_IFTYPE_STATION;
            }
        }
        // Entries without a name are dropped.
        if (interface.name.empty())
            return true;
        interface.powerOn = isUp(interface.name);
        // Non-station interfaces keep no SSID, even if one was sent.
        if (station)
            interface.ssid = std::move(ssid);
        into.push_back(std::move(interface));
        return true;
    });
}

std::optional<std::vector<WiFiInterface>> read() {
    GenericNetlink netlink;
    if (!netlink.valid())
        return std::nullopt;
    const auto family = nl80211Family(netlink);
    // The dump is sent with no attributes, so the kernel lists every wireless interface.
    if (!family || !netlink.send(*family, NLM_F_DUMP, NL80211_CMD_GET_INTERFACE, {}))
        return std::nullopt;
    std::vector<WiFiInterface> interfaces;
    // A failure in any buffer discards the interfaces collected so far.
    if (!netlink.receive([&](std::span<const std::uint8_t> buffer) {
            return decode(buffer, *family, interfaceIsUp, interfaces);
        }))
        return std::nullopt;
    return interfaces;
}

} // namespace oculant::WirelessInterfaces
