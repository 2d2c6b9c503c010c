// The machine identity's own rules, over a fake adapter list: which first
// adapter identifies the PC, the text made of its address, and what is printed.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "account/machine_identity.h"
#include "tests/support/fakes/adapters.h"

namespace {

// Feeds each fake adapter list to query_macaddr() and compares the returned text and both output
// streams with the row. The list travels through the shared fake_adapters, so it must be set
// before the call, and the call has to sit between the start and end of the captures. A row that
// expects no address also expects nothing on stdout, and stderr must stay empty for every row.
struct IdentityCase {
    const char* name;
    std::vector<AdapterInfo> adapters;
    // Empty means no identity, which differs from an address of zeros: six 0 bytes still give
    // "000000000000".
    std::optional<std::string> expected;
    std::string expected_stdout;
};

TEST(MachineIdentity, FirstAdapterDecides)
{
    // Placed second in the failing rows as a usable fallback: a search past the first adapter
    // would return 001A2B3C4D5E instead of nothing.
    const AdapterInfo ethernet = make_adapter(kIfTypeEthernet, {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E}, "eth0");
    const IdentityCase cases[] = {
        {"Ethernet", {ethernet}, "001A2B3C4D5E", "Adapter Name: eth0\n"},
        {"PPP first, Ethernet second: silent failure",
         {make_adapter(kIfTypePpp, {0x02, 0x00, 0x00, 0x00, 0x00, 0x01}, "ppp0"), ethernet},
         std::nullopt,
         ""},
        {"tunnel first: silent failure",
         {make_adapter(kIfTypeTunnel, {1, 2, 3, 4, 5, 6}, "tun0"), ethernet},
         std::nullopt,
         ""},
        {"wireless first is accepted, digits upper case",
         {make_adapter(kIfTypeIeee80211, {0xAB, 0xcd, 0xEF, 0x01, 0x23, 0x45}, "wlan0"), ethernet},
         "ABCDEF012345",
         "Adapter Name: wlan0\n"},
        {"8-byte address: silent failure",
         {make_adapter(kIfTypeEthernet, {1, 2, 3, 4, 5, 6, 7, 8}, "ib0"), ethernet},
         std::nullopt,
         ""},
        {"no address: silent failure", {make_adapter(kIfTypeEthernet, {}, "veth"), ethernet}, std::nullopt, ""},
        {"bytes below 0x10 keep their leading zero",
         {make_adapter(kIfTypeEthernet, {0x0A, 0x00, 0x01, 0x0F, 0x10, 0x09}, "eth1")},
         "0A00010F1009",
         "Adapter Name: eth1\n"},
        {"description printed as it is",
         {make_adapter(kIfTypeEthernet, {0, 0, 0, 0, 0, 0}, "Intel(R) 100% %s %n")},
         "000000000000",
         "Adapter Name: Intel(R) 100% %s %n\n"},
        {"list unavailable: nothing added to the platform's message", {}, std::nullopt, ""},
    };
    for (const IdentityCase& c : cases) {
        SCOPED_TRACE(c.name);
        fake_adapters = c.adapters;
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        const std::optional<std::string> got = query_macaddr();
        // Both captures end before the checks, since a failure message printed during a capture
        // would be swallowed by it.
        const std::string out = testing::internal::GetCapturedStdout();
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(got, c.expected);
        EXPECT_EQ(out, c.expected_stdout);
        EXPECT_EQ(err, "");
    }
}

}  // namespace
