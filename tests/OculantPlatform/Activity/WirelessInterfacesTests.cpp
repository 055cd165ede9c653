/*
 * Checks WirelessInterfaces::decode against netlink byte streams built the way the kernel lays
 * them out. Messages appends nlmsghdr-framed messages whose payload is a zeroed generic-netlink
 * header followed by 4-byte-aligned attributes. decode reads a whole buffer, appends each
 * interface it finds to the caller's vector, and reports whether more messages are due, the dump
 * ended, or the reading failed.
 */
#include "OculantPlatform/Activity/WirelessInterfaces.h"

#include <cstring>
#include <gtest/gtest.h>
#include <linux/genetlink.h>
#include <linux/netlink.h>
#include <linux/nl80211.h>

using namespace oculant;

namespace {

// Written as the type of each interface message and passed to decode as the family to accept.
constexpr std::uint16_t family = 28;

void append(std::vector<std::uint8_t>& into, const void* data, std::size_t size) {
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    into.insert(into.end(), bytes, bytes + size);
}

// Netlink aligns attributes and messages to 4 bytes; this zero-fills up to the next multiple.
void pad(std::vector<std::uint8_t>& into) {
    while (into.size() % 4 != 0)
        into.push_back(0);
}

// Builds netlink messages as the kernel sends them.
struct Messages {
    std::vector<std::uint8_t> bytes;

    void attribute(std::vector<std::uint8_t>& into, std::uint16_t type, const void* data, std::size_t size) {
        // The length counts header and data but not padding: "wlan0" with its terminator is 6
        // bytes, so nla_len is 4 + 6 = 10, and pad then adds 2.
        const nlattr header{static_cast<std::uint16_t>(NLA_HDRLEN + size), type};
        append(into, &header, sizeof header);
        append(into, data, size);
        pad(into);
    }
    void message(std::uint16_t type, const std::vector<std::uint8_t>& payload) {
        nlmsghdr header{};
        // Like nla_len, nlmsg_len leaves out the trailing padding; the zeroed header leaves flags,
        // sequence and port at 0.
        header.nlmsg_len = static_cast<std::uint32_t>(NLMSG_HDRLEN + payload.size());
        header.nlmsg_type = type;
        append(bytes, &header, sizeof header);
        append(bytes, payload.data(), payload.size());
        pad(bytes);
    }
    void interface(const std::string& name, std::uint32_t kind, std::optional<std::string> ssid) {
        std::vector<std::uint8_t> payload(GENL_HDRLEN, 0);
        // The name goes with its terminating zero byte, the SSID without one.
        attribute(payload, NL80211_ATTR_IFNAME, name.c_str(), name.size() + 1);
        attribute(payload, NL80211_ATTR_IFTYPE, &kind, sizeof kind);
        if (ssid)
            attribute(payload, NL80211_ATTR_SSID, ssid->data(), ssid->size());
        message(family, payload);
    }
};

} // namespace

TEST(WirelessInterfaces, DecodesAnInterfaceDump) {
    Messages dump;
    // The 0xFF byte shows the SSID is kept as raw bytes, not as text.
    dump.interface("wlan0", NL80211_IFTYPE_STATION, std::string("Home\xFF", 5));
    dump.interface("wlan1", NL80211_IFTYPE_STATION, std::nullopt);
    dump.interface("ap0", NL80211_IFTYPE_AP, std::string("Served"));
    std::vector<WiFiInterface> found;
    const auto isUp = [](std::string_view name) { return name != "wlan1"; };
    // Without a done message the dump is reported as unfinished.
    EXPECT_EQ(WirelessInterfaces::decode(dump.bytes, family, isUp, found), WirelessInterfaces::DecodeProgress::more);
    const std::vector<WiFiInterface> expected{
        {"wlan0", true, std::vector<std::uint8_t>{'H', 'o', 'm', 'e', 0xFF}},
        {"wlan1", false, std::nullopt},
        // Only a station has joined a network; an access point's own network is not one.
        {"ap0", true, std::nullopt},
    };
    EXPECT_EQ(found, expected);

    Messages end;
    // A done message carries a 4-byte integer, here zero.
    end.message(NLMSG_DONE, std::vector<std::uint8_t>(4, 0));
    EXPECT_EQ(WirelessInterfaces::decode(end.bytes, family, isUp, found), WirelessInterfaces::DecodeProgress::done);

    // An error reply, and a message cut short, fail the reading.
    Messages error;
    nlmsgerr refusal{};
    // A negative error code in an error message.
    refusal.error = -19;
    std::vector<std::uint8_t> payload(sizeof refusal);
    std::memcpy(payload.data(), &refusal, sizeof refusal);
    error.message(NLMSG_ERROR, payload);
    EXPECT_EQ(WirelessInterfaces::decode(error.bytes, family, isUp, found), WirelessInterfaces::DecodeProgress::failed);
    auto cut = dump.bytes;
    // Dropping 6 bytes cuts into ap0's message, whose header then claims more bytes than remain.
    cut.resize(cut.size() - 6);
    EXPECT_EQ(WirelessInterfaces::decode(cut, family, isUp, found), WirelessInterfaces::DecodeProgress::failed);
}
