/*
 * Decides the connection status from a setting or, when that forces no status, from the kernel's
 * own tables, without sending anything. The checks go from IPv4 routes to IPv6 routes to the
 * interface list, and the first that succeeds ends the search. No result is kept between calls, so
 * each call looks again and records what it found.
 */
#include "host/net/Reachability.h"

#include "host/app/AppDiagnostics.h"
#include "host/app/AppSettings.h"

#include <fstream>
#include <ifaddrs.h>
#include <net/if.h>
#include <sstream>
#include <string>

namespace host {

namespace {

// /proc/net/route: a row whose destination is 00000000 is IPv4's default route.
bool hasIPv4DefaultRoute()
{
    // A table that cannot be opened yields no lines and so counts as having no default route.
    std::ifstream table("/proc/net/route");
    std::string line;
    std::getline(table, line); // column names
    while (std::getline(table, line)) {
        std::istringstream row(line);
        std::string device;
        std::string destination;
        if (row >> device >> destination && destination == "00000000") {
            return true;
        }
    }
    return false;
}

// /proc/net/ipv6_route: destination :: with prefix length 0, on a device other than lo.
bool hasIPv6DefaultRoute()
{
    std::ifstream table("/proc/net/ipv6_route");
    std::string line;
    while (std::getline(table, line)) {
        std::istringstream row(line);
        std::string destination;
        std::string prefix;
        std::string field;
        if (!(row >> destination >> prefix)) {
            continue;
        }
        // The device is the row's last column, so reading to the end leaves its name here.
        std::string device;
        while (row >> field) {
            device = field;
        }
        // The kernel can list a ::/0 entry on lo that leads nowhere, hence the device check.
        if (destination == std::string(32, '0') && prefix == "00" && device != "lo") {
            return true;
        }
    }
    return false;
}

bool hasRunningInterface()
{
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) {
        return false;
    }
    bool found = false;
    for (ifaddrs* entry = list; entry && !found; entry = entry->ifa_next) {
        const unsigned flags = entry->ifa_flags;
        found = entry->ifa_addr && (entry->ifa_addr->sa_family == AF_INET || entry->ifa_addr->sa_family == AF_INET6) &&
                (flags & IFF_UP) && (flags & IFF_RUNNING) && !(flags & IFF_LOOPBACK);
    }
    ::freeifaddrs(list);
    return found;
}

} // namespace

ReachabilityStatus internetConnectionStatus()
{
    const std::string mode = setting("HOST_REACHABILITY", "auto");
    ReachabilityStatus status;
    if (mode == "none") {
        status = NotReachable;
    } else if (mode == "wifi") {
        status = ReachableViaWiFi;
    } else if (mode == "wwan") {
        status = ReachableViaWWAN;
    } else {
        // Any other value, even a misspelt one, is handled as auto, which never answers cellular.
        status = hasIPv4DefaultRoute() || hasIPv6DefaultRoute() || hasRunningInterface() ? ReachableViaWiFi : NotReachable;
    }
    record("net.reachability", {{"status", std::to_string(status)}});
    return status;
}

} // namespace host
