// The machine identity: the hardware address of the first network adapter the
// operating system lists, as 12 upper-case hexadecimal digits.
#pragma once
#include <optional>
#include <string>

// Interface types as the Windows IP Helper numbers them; the Linux adapter
// source maps its link types onto the same numbers.
constexpr unsigned kIfTypeOther = 1;
constexpr unsigned kIfTypeEthernet = 6;
constexpr unsigned kIfTypePpp = 23;
constexpr unsigned kIfTypeIeee80211 = 71;
constexpr unsigned kIfTypeTunnel = 131;

// What is read of the first adapter of the list.
struct AdapterInfo {
    unsigned type = 0;              // one of the kIfType numbers
    unsigned address_length = 0;    // valid bytes of `address`, as reported (may exceed 8)
    unsigned char address[8] = {};  // hardware address, first byte first
    std::string description;        // readable name of the adapter
};

// Queried afresh at every call, nothing cached. On failure the reason (if it
// has a message) has been printed and nothing is returned; the caller adds no
// message of its own. When an adapter is accepted, "Adapter Name: " and its
// description have gone to standard output.
std::optional<std::string> query_macaddr();

// Platform side (adapters_win32.cpp / adapters_posix.cpp): copies the first
// adapter of the system's list into `first`. On failure prints its own message
// on standard error and returns false.
bool query_first_adapter(AdapterInfo* first);
