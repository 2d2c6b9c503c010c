// The platform-independent half of the machine identity: whether the first
// adapter may identify the PC, and the text made of its address.
#include "account/machine_identity.h"

#include <cstdio>

#include "account/diagnostics.h"

std::optional<std::string> query_macaddr()
{
    AdapterInfo first;
    if (!query_first_adapter(&first))
        return std::nullopt;

    // Only a wired or wireless LAN card identifies the PC; a dial-up or VPN
    // adapter listed first fails silently even when a LAN card follows it.
    if ((first.type != kIfTypeEthernet && first.type != kIfTypeIeee80211) || first.address_length != 6)
        return std::nullopt;

    print_line(stdout, "Adapter Name: " + first.description);
    const unsigned char* a = first.address;
    char text[13];
    std::snprintf(text, sizeof text, "%02X%02X%02X%02X%02X%02X", a[0], a[1], a[2], a[3], a[4], a[5]);
    return std::string(text);
}
