/*
 * Checks how NetworkConfiguration turns the kernel's routing tables and the resolver configuration
 * into sets of gateway and DNS server addresses, and how ResolverChangeEvents reports changes to
 * the resolver file. The parsers are fed text directly, while read is given three paths of which
 * only the resolver file, reached through a symbolic link, exists.
 */
#include "OculantPlatform/Activity/NetworkChangeEvents.h"
#include "OculantPlatform/Activity/NetworkConfiguration.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

using namespace oculant;
using namespace oculant::test;

TEST(NetworkConfiguration, GatewaysFromTheRoutingTables) {
    const char* ipv4 =
        "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n"
        "eth0\t00000000\t0101A8C0\t0003\t0\t0\t100\t00000000\t0\t0\t0\n"   // default via 192.168.1.1
        "eth0\t0001A8C0\t00000000\t0001\t0\t0\t100\t00FFFFFF\t0\t0\t0\n"   // the local net: no gateway
        "wlan0\t00000000\t0100000A\t0003\t0\t0\t600\t00000000\t0\t0\t0\n"  // default via 10.0.0.1
        "tun0\t00000000\t00000000\t0001\t0\t0\t50\t00000000\t0\t0\t0\n";   // default without a gateway
    // Rows whose gateway column is zero give nothing, so the local-net and tun0 rows drop out and
    // two addresses remain.
    EXPECT_EQ(NetworkConfiguration::parseIPv4Gateways(ipv4), (std::set<std::string>{"10.0.0.1", "192.168.1.1"}));
    // Empty input gives an empty set rather than failing.
    EXPECT_TRUE(NetworkConfiguration::parseIPv4Gateways("").empty());

    const std::string zero(32, '0');
    const std::string ipv6 =
        zero + " 00 " + zero + " 00 fe800000000000000000000000000001 00000400 00000001 00000000 00000003 eth0\n" +
        "20010db8000000000000000000000000 40 " + zero + " 00 " + zero + " 00000100 00000001 00000000 00000001 eth0\n" +
        zero + " 00 " + zero + " 00 " + zero + " ffffffff 00000001 00000000 00200200 lo\n" + "garbage line\n";
    // Only the first route has a nonzero next hop, and it comes back in compressed form; the
    // malformed last line is skipped instead of failing the parse.
    EXPECT_EQ(NetworkConfiguration::parseIPv6Gateways(ipv6), std::set<std::string>{"fe80::1"});
}

TEST(NetworkConfiguration, DNSServersFromTheResolverConfiguration) {
    const char* text = "# Generated\n"
                       "nameserver 127.0.0.53\n"
                       "nameserver\t2001:4860:4860:0000:0000:0000:0000:8888\n"
                       "nameserver fe80::1%eth0\n"
                       "nameserver not-an-address\n"
                       "options edns0 trust-ad\n"
                       "search example.org\n";
    // The tab after nameserver is accepted, the full IPv6 form is compressed and the %eth0 scope
    // dropped, while a value that is no address and the comment, options and search lines give
    // nothing.
    EXPECT_EQ(NetworkConfiguration::parseResolver(text),
              (std::set<std::string>{"127.0.0.53", "2001:4860:4860::8888", "fe80::1"}));

    // resolv.conf is often a link into the resolver's folder: it is followed.
    TempDir dir;
    writeFile(dir / "run/stub-resolv.conf", "nameserver 9.9.9.9\n");
    std::filesystem::create_symlink(dir / "run/stub-resolv.conf", dir / "resolv.conf");
    // Neither route file exists, yet the read succeeds with no gateways.
    const auto read = NetworkConfiguration::read({dir / "route", dir / "ipv6_route", dir / "resolv.conf"});
    EXPECT_EQ(read.dnsServers, std::set<std::string>{"9.9.9.9"});
    EXPECT_TRUE(read.gateways.empty());
    EXPECT_FALSE(read.addresses.contains("127.0.0.1"));
}

TEST(NetworkChangeEvents, ResolverChangesThroughItsLinkAreHeard) {
    TempDir dir;
    writeFile(dir / "run/stub-resolv.conf", "nameserver 9.9.9.9\n");
    std::filesystem::create_symlink(dir / "run/stub-resolv.conf", dir / "etc-resolv.conf");
    ResolverChangeEvents events(dir / "etc-resolv.conf");
    ASSERT_GE(events.descriptor(), 0);
    // A fresh watcher has nothing pending.
    EXPECT_FALSE(events.drain());

    writeFile(dir / "run/other.conf", "unrelated\n");
    // A new file beside the link's target is not reported.
    EXPECT_FALSE(events.drain());
    writeFile(dir / "run/stub-resolv.conf", "nameserver 1.1.1.1\n");
    EXPECT_TRUE(events.drain());
    // One drain consumes the change, so the next finds nothing.
    EXPECT_FALSE(events.drain());
    std::filesystem::remove(dir / "etc-resolv.conf");
    // Removing the link itself is reported.
    EXPECT_TRUE(events.drain());
}
