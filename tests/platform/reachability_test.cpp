// The launch's reachability: a default route through an interface that is up.
#include "platform/reachability.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

// Feeds Reachability_HasDefaultRoute route tables as text, in the layouts of Linux's
// /proc/net/route and /proc/net/ipv6_route, with a set of the interface names that count as up.
// Each case joins single-line constants into one IPv4 and one IPv6 text, so the tables and the
// interfaces are all arguments. One usable default route in either table is enough for a true
// result.
const std::string kIpv4Head =
    "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n";
// Destination and mask are both zero, which makes this the default route. The flags are
// hexadecimal: 0003 is up (1) plus gateway (2).
const std::string kIpv4Default = "eth0\t00000000\t010200C0\t0003\t0\t0\t0\t00000000\t0\t0\t0\n";
const std::string kIpv4Local = "eth0\t000200C0\t00000000\t0001\t0\t0\t0\t00FFFFFF\t0\t0\t0\n";
const std::string kIpv6Default =
    "00000000000000000000000000000000 00 00000000000000000000000000000000 00 fd000000000000000000000000000001 "
    "00000400 00000002 00000000 00000003     eth0\n";
// The prefix length is hexadecimal too: 40 is 64 bits, so this route covers one network and is no
// default.
const std::string kIpv6Local =
    "fd000000000000000000000000000000 40 00000000000000000000000000000000 00 00000000000000000000000000000000 "
    "00000100 00000001 00000000 00000001     eth0\n";
// The kernel's own "unreachable" default on the loopback.
const std::string kIpv6Reject =
    "00000000000000000000000000000000 00 00000000000000000000000000000000 00 00000000000000000000000000000000 "
    "ffffffff 00000001 00000000 00200200       lo\n";

TEST(Reachability, ADefaultRouteThroughAnInterfaceThatIsUp) {
    struct Case {
        const char* name;
        std::string ipv4, ipv6;
        std::set<std::string> up;
        bool reachable;
    };
    // The two odd IPv4 lines differ from the good one in their flags: 0002 has the gateway bit
    // without the up bit, and 0201 is up but carries the reject bit 0200. "lo" is listed as up
    // beside the rejecting IPv6 route, so that route has to be turned down for what it is and not
    // for its interface.
    const Case cases[] = {
        {"IPv4 default", kIpv4Head + kIpv4Default + kIpv4Local, kIpv6Local, {"eth0"}, true},
        {"IPv6 default only", kIpv4Head + kIpv4Local, kIpv6Local + kIpv6Default, {"eth0"}, true},
        {"the interface is down", kIpv4Head + kIpv4Default, kIpv6Default, {}, false},
        {"another interface is up", kIpv4Head + kIpv4Default, kIpv6Default, {"wlan0"}, false},
        {"local routes only", kIpv4Head + kIpv4Local, kIpv6Local + kIpv6Reject, {"eth0", "lo"}, false},
        {"a default route not up",
         kIpv4Head + "eth0\t00000000\t010200C0\t0002\t0\t0\t0\t00000000\t0\t0\t0\n", "", {"eth0"}, false},
        {"a rejecting default route",
         kIpv4Head + "eth0\t00000000\t00000000\t0201\t0\t0\t0\t00000000\t0\t0\t0\n", "", {"eth0"}, false},
        {"no tables (no /proc)", "", "", {"eth0"}, false},
        {"the header alone", kIpv4Head, "", {"eth0"}, false},
        {"a cut line", kIpv4Head + "eth0\t00000000\t010200C0\n", "00000000000000000000000000000000 00\n", {"eth0"},
         false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Reachability_HasDefaultRoute(c.ipv4, c.ipv6, c.up), c.reachable) << c.name;
    }
}

}  // namespace
