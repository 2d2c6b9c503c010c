// The Linux adapter source on this machine, checked against sysfs: the first
// adapter is the non-loopback interface with the lowest index, with the link
// type, address and name the kernel reports for it.
#include <gtest/gtest.h>

#include <dirent.h>
#include <net/if.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "account/machine_identity.h"

namespace {

// Returns the first line without its newline. An entry that cannot be opened or read gives an
// empty string, which the numeric conversions in sysfs_interfaces turn into 0.
std::string read_entry(const std::string& interface, const char* entry)
{
    std::ifstream in("/sys/class/net/" + interface + "/" + entry);
    std::string value;
    std::getline(in, value);
    return value;
}

// stat follows symbolic links, so a directory or a link to one counts as present just as a plain
// file does.
bool has_entry(const std::string& interface, const char* entry)
{
    struct stat st;
    return stat(("/sys/class/net/" + interface + "/" + entry).c_str(), &st) == 0;
}

struct SysfsInterface {
    std::string name;
    long index = 0;
    unsigned long flags = 0;
    long link_type = 0;  // ARPHRD_*
    unsigned long addr_len = 0;
    std::vector<unsigned char> address;
};

std::vector<SysfsInterface> sysfs_interfaces()
{
    std::vector<SysfsInterface> found;
    DIR* dir = opendir("/sys/class/net");
    if (dir == nullptr)
        return found;
    while (dirent* e = readdir(dir)) {
        const std::string name = e->d_name;
        if (name == "." || name == "..")
            continue;
        SysfsInterface i;
        i.name = name;
        i.index = std::strtol(read_entry(name, "ifindex").c_str(), nullptr, 10);
        // The kernel writes the flags in hexadecimal with a 0x prefix, which strtoul accepts in
        // base 16; the other numbers are decimal.
        i.flags = std::strtoul(read_entry(name, "flags").c_str(), nullptr, 16);
        i.link_type = std::strtol(read_entry(name, "type").c_str(), nullptr, 10);
        i.addr_len = std::strtoul(read_entry(name, "addr_len").c_str(), nullptr, 10);
        std::istringstream bytes(read_entry(name, "address"));
        // Splits at the colons: "00:1a:2b" becomes 0x00, 0x1a, 0x2b. An empty line leaves the
        // address empty.
        for (std::string byte; std::getline(bytes, byte, ':');)
            i.address.push_back(static_cast<unsigned char>(std::strtoul(byte.c_str(), nullptr, 16)));
        found.push_back(i);
    }
    closedir(dir);
    return found;
}

TEST(PosixAdapters, FirstAdapterMatchesSysfs)
{
    const std::vector<SysfsInterface> all = sysfs_interfaces();
    ASSERT_FALSE(all.empty()) << "no /sys/class/net on this machine";
    const SysfsInterface* expected = nullptr;
    for (const SysfsInterface& i : all) {
        // readdir gives no useful order, so the lowest index has to be searched for.
        if ((i.flags & IFF_LOOPBACK) == 0 && (expected == nullptr || i.index < expected->index))
            expected = &i;
    }

    AdapterInfo first;
    testing::internal::CaptureStderr();
    const bool ok = query_first_adapter(&first);
    const std::string err = testing::internal::GetCapturedStderr();

    // With nothing but loopback the query must fail and say so; there is no adapter to compare.
    if (expected == nullptr) {
        EXPECT_FALSE(ok);
        EXPECT_EQ(err, "没找到网卡\n");
        return;
    }
    ASSERT_TRUE(ok) << err;
    EXPECT_EQ(err, "");
    EXPECT_EQ(first.description, expected->name);
    EXPECT_EQ(first.address_length, expected->addr_len);
    // Stops the test before the loop can read past the bytes parsed from sysfs.
    ASSERT_LE(expected->addr_len, expected->address.size());
    // An address longer than the array is compared as far as the array reaches, although
    // address_length must still match in full.
    for (unsigned long b = 0; b < expected->addr_len && b < sizeof first.address; ++b)
        EXPECT_EQ(first.address[b], expected->address[b]) << "byte " << b;

    // Wireless interfaces usually report link type 1 as well, so the type alone cannot tell them
    // from wired ones; either entry is enough.
    const bool wireless = has_entry(expected->name, "wireless") || has_entry(expected->name, "phy80211");
    switch (expected->link_type) {
    case 1:  // ARPHRD_ETHER
        EXPECT_EQ(first.type, wireless ? kIfTypeIeee80211 : kIfTypeEthernet);
        break;
    case 512:  // ARPHRD_PPP
        EXPECT_EQ(first.type, kIfTypePpp);
        break;
    // For other link types the exact value is left open; it just must not pass for Ethernet or
    // wireless.
    default: EXPECT_NE(first.type, kIfTypeEthernet); EXPECT_NE(first.type, kIfTypeIeee80211);
    }
}

}  // namespace
