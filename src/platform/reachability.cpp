/*
 * Decides whether the machine has a default route out and keeps the answer. The launch check reads
 * both routing tables and the interface names, hands them as plain data to the route test, then
 * stores and logs the result; later queries return the stored value. The route test itself touches
 * no system state, so it can run on any table text.
 */
#include "platform/reachability.h"

#include <ifaddrs.h>
#include <net/if.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

#include "foundation/console.h"

namespace {

// Route flags of the kernel's tables.
constexpr unsigned long kRouteUp = 0x0001;
constexpr unsigned long kRouteReject = 0x0200;

bool s_haveInternet = false;

std::vector<std::string> Words(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> words;
    for (std::string w; in >> w;) words.push_back(w);
    return words;
}

// Compared as text, so the 32 digits of an IPv6 address need no wide number type.
bool AllZero(const std::string& hex) { return !hex.empty() && hex.find_first_not_of('0') == std::string::npos; }

// Text that is not hexadecimal gives 0, which lacks the up flag, so such a line is not taken as a
// route.
unsigned long Hex(const std::string& text) { return std::strtoul(text.c_str(), nullptr, 16); }

// "Iface Destination Gateway Flags RefCnt Use Metric Mask ...", a header line
// first.
bool DefaultIpv4Route(const std::string& table, const std::set<std::string>& up) {
    std::istringstream lines(table);
    std::string line;
    std::getline(lines, line);
    while (std::getline(lines, line)) {
        const std::vector<std::string> w = Words(line);
        // The mask, w[7], is the last field read, so a shorter line is skipped.
        if (w.size() < 8) continue;
        // A zero destination with a zero mask matches every address. Flags of 0003 contain the up
        // bit and pass; 0201 has the reject bit too and fails.
        if (AllZero(w[1]) && AllZero(w[7]) && (Hex(w[3]) & kRouteUp) != 0 && (Hex(w[3]) & kRouteReject) == 0 &&
            up.count(w[0]) != 0) {
            return true;
        }
    }
    return false;
}

// "Destination PrefixLength Source SourcePrefix NextHop Metric RefCnt Use
// Flags Iface", no header.
bool DefaultIpv6Route(const std::string& table, const std::set<std::string>& up) {
    std::istringstream lines(table);
    for (std::string line; std::getline(lines, line);) {
        const std::vector<std::string> w = Words(line);
        if (w.size() < 10) continue;
        // The prefix length does the work of the IPv4 mask here: 00 means that no bit of the
        // address is compared.
        if (AllZero(w[0]) && AllZero(w[1]) && (Hex(w[8]) & kRouteUp) != 0 && (Hex(w[8]) & kRouteReject) == 0 &&
            up.count(w[9]) != 0) {
            return true;
        }
    }
    return false;
}

// A file that cannot be opened gives an empty text, in which no route is found.
std::string Slurp(const char* path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::set<std::string> InterfacesUp() {
    std::set<std::string> names;
    ifaddrs* list = nullptr;
    // Without the list no interface counts as up, so the answer becomes "no internet".
    if (getifaddrs(&list) != 0) return names;
    for (const ifaddrs* a = list; a != nullptr; a = a->ifa_next) {
        const unsigned flags = a->ifa_flags;
        if ((flags & IFF_UP) != 0 && (flags & IFF_RUNNING) != 0 && (flags & IFF_LOOPBACK) == 0) {
            // The list has an entry for each address, so a name can come up repeatedly; the set
            // keeps it once.
            names.insert(a->ifa_name);
        }
    }
    freeifaddrs(list);
    return names;
}

}  // namespace

bool Reachability_HasDefaultRoute(const std::string& ipv4Routes, const std::string& ipv6Routes,
                                  const std::set<std::string>& interfacesUp) {
    return DefaultIpv4Route(ipv4Routes, interfacesUp) || DefaultIpv6Route(ipv6Routes, interfacesUp);
}

void Reachability_CheckAtLaunch() {
    s_haveInternet =
        Reachability_HasDefaultRoute(Slurp("/proc/net/route"), Slurp("/proc/net/ipv6_route"), InterfacesUp());
    DebugConsole->Output("Reachable = %s\n", s_haveInternet ? "have internet" : "no internet");
}

bool Reachability_HaveInternet() { return s_haveInternet; }
