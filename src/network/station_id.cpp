/*
 * Takes the station id from the hardware address of a network interface and writes it as twelve
 * hex digits. When the interfaces can't be listed or none fits, the id stays all zero.
 */
#include "cloud_state.h"

#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <algorithm>
#include <cstdio>

namespace network {

std::string stationIdText(const StationId& id) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02X%02X%02X%02X%02X%02X", id[0], id[1], id[2], id[3], id[4], id[5]);
    return buf;
}

StationId readStationId() {
    StationId best{};
    int bestIndex = -1;
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) return best;
    for (ifaddrs* a = list; a; a = a->ifa_next) {
        if (!a->ifa_addr || a->ifa_addr->sa_family != AF_PACKET) continue;
        if (!(a->ifa_flags & IFF_UP) || (a->ifa_flags & IFF_LOOPBACK)) continue;
        const auto* ll = reinterpret_cast<const sockaddr_ll*>(a->ifa_addr);
        // Only six-byte addresses fit the StationId; other link types are passed over.
        if (ll->sll_halen != 6) continue;
        StationId id;
        std::copy(ll->sll_addr, ll->sll_addr + 6, id.begin());
        if (std::all_of(id.begin(), id.end(), [](std::uint8_t b) { return b == 0; })) continue;
        // The lowest interface index wins, so the order of the list doesn't matter.
        if (bestIndex < 0 || ll->sll_ifindex < bestIndex) {
            bestIndex = ll->sll_ifindex;
            best = id;
        }
    }
    ::freeifaddrs(list);
    return best;
}

}  // namespace network
