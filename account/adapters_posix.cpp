// Linux side of the machine identity: the same first adapter the Windows list
// would give, taken from the kernel's link-layer list (getifaddrs, AF_PACKET):
// interfaces in index order, the loopback left out, link types mapped onto
// the IP Helper's type numbers and the interface name as description.
#include "account/machine_identity.h"

#include <ifaddrs.h>
#include <net/if.h>
#include <net/if_arp.h>
#include <netpacket/packet.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "account/diagnostics.h"

namespace {

bool sysfs_entry_exists(const std::string& interface, const char* entry)
{
    struct stat st;
    return stat(("/sys/class/net/" + interface + "/" + entry).c_str(), &st) == 0;
}

unsigned adapter_type(unsigned short hatype, const std::string& interface)
{
    switch (hatype) {
    case ARPHRD_ETHER:
        // A wireless LAN card in station mode presents itself as Ethernet;
        // sysfs tells it apart.
        if (sysfs_entry_exists(interface, "wireless") || sysfs_entry_exists(interface, "phy80211"))
            return kIfTypeIeee80211;
        return kIfTypeEthernet;
    case ARPHRD_PPP: return kIfTypePpp;
    case ARPHRD_NONE:  // tun, WireGuard
    case ARPHRD_TUNNEL:
    case ARPHRD_TUNNEL6:
    case ARPHRD_SIT:
    case ARPHRD_IPGRE: return kIfTypeTunnel;
    default: return kIfTypeOther;
    }
}

}  // namespace

bool query_first_adapter(AdapterInfo* first)
{
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) {
        print_line(stderr, "Failed to get adapters info.");
        return false;
    }

    const ifaddrs* chosen = nullptr;
    int chosen_index = 0;
    for (const ifaddrs* p = list; p != nullptr; p = p->ifa_next) {
        if (p->ifa_addr == nullptr || p->ifa_addr->sa_family != AF_PACKET || (p->ifa_flags & IFF_LOOPBACK) != 0)
            continue;
        const int index = reinterpret_cast<const sockaddr_ll*>(p->ifa_addr)->sll_ifindex;
        if (chosen == nullptr || index < chosen_index) {
            chosen = p;
            chosen_index = index;
        }
    }
    if (chosen == nullptr) {
        freeifaddrs(list);
        print_line(stderr, "没找到网卡");
        return false;
    }

    const sockaddr_ll* link = reinterpret_cast<const sockaddr_ll*>(chosen->ifa_addr);
    first->description = chosen->ifa_name;
    first->type = adapter_type(link->sll_hatype, first->description);
    first->address_length = link->sll_halen;
    std::memcpy(first->address, link->sll_addr, std::min(sizeof first->address, sizeof link->sll_addr));
    freeifaddrs(list);
    return true;
}
