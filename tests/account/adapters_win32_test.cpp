// The IP Helper adapter list as Wine gives it: Wine lists the host's own
// interfaces, so the first adapter's address must be one that the host's
// kernel reports (read through Wine's Z: drive), and the machine identity
// built from it must have its fixed shape.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <fstream>
#include <set>
#include <string>

#include <windows.h>

#include "account/machine_identity.h"

namespace {

// "02:fc:00:00:00:01" for each non-loopback interface of the host.
std::set<std::string> host_addresses()
{
    // Interfaces can share an address, as a bridge and its member do. The set merges them, and a
    // lookup counts 0 or 1.
    std::set<std::string> found;
    WIN32_FIND_DATAA entry;
    HANDLE find = FindFirstFileA("Z:\\sys\\class\\net\\*", &entry);
    if (find == INVALID_HANDLE_VALUE)
        return found;
    do {
        const std::string name = entry.cFileName;
        if (name == "." || name == ".." || name == "lo")
            continue;
        std::ifstream in("Z:\\sys\\class\\net\\" + name + "\\address");
        std::string address;
        // An interface whose address cannot be read is left out rather than failing the test.
        if (std::getline(in, address))
            found.insert(address);
    } while (FindNextFileA(find, &entry));
    FindClose(find);
    return found;
}

// Writes the bytes as sysfs does, in lower case with colons, so the strings compare directly:
// {0x02, 0xfc} gives "02:fc". Length 0 gives an empty string.
std::string colon_hex(const unsigned char* bytes, unsigned length)
{
    std::string text;
    // Room for a colon, two digits and the terminating NUL.
    char part[4];
    for (unsigned i = 0; i < length; ++i) {
        std::snprintf(part, sizeof part, i == 0 ? "%02x" : ":%02x", bytes[i]);
        text += part;
    }
    return text;
}

TEST(Win32Adapters, FirstAdapterIsOneOfTheHostsInterfaces)
{
    AdapterInfo first;
    testing::internal::CaptureStderr();
    const bool ok = query_first_adapter(&first);
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(ok) << err;
    EXPECT_EQ(err, "");

    EXPECT_FALSE(first.description.empty());
    ASSERT_GE(first.address_length, 1u);
    // Both length checks must come before colon_hex, which reads as many bytes as it is told.
    ASSERT_LE(first.address_length, sizeof first.address);
    const std::set<std::string> host = host_addresses();
    ASSERT_FALSE(host.empty()) << "no host interfaces visible through Z:";
    EXPECT_EQ(host.count(colon_hex(first.address, first.address_length)), 1u)
        << colon_hex(first.address, first.address_length) << " is not an address of this host";
}

TEST(Win32Adapters, MachineIdentityHasItsShape)
{
    AdapterInfo first;
    ASSERT_TRUE(query_first_adapter(&first));
    // The first adapter alone decides: when it is of another type or its address is not 6 bytes,
    // no identity is expected, whatever adapters follow.
    const bool usable = (first.type == kIfTypeEthernet || first.type == kIfTypeIeee80211) && first.address_length == 6;

    testing::internal::CaptureStdout();
    const std::optional<std::string> identity = query_macaddr();
    const std::string out = testing::internal::GetCapturedStdout();

    if (!usable) {
        EXPECT_FALSE(identity.has_value());
        EXPECT_EQ(out, "");
        return;
    }
    ASSERT_TRUE(identity.has_value());
    ASSERT_EQ(identity->size(), 12u);
    // isdigit is undefined for negative values other than EOF, hence the cast. The 12 characters
    // are two digits for each of 6 bytes.
    for (char c : *identity)
        EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(c)) || (c >= 'A' && c <= 'F')) << *identity;
    std::string expected;
    // Drops the colons and raises the case: "02:fc:00:00:00:01" becomes "02FC00000001".
    for (char c : colon_hex(first.address, 6))
        if (c != ':')
            expected += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(*identity, expected);
    EXPECT_EQ(out, "Adapter Name: " + first.description + "\n");
}

}  // namespace
