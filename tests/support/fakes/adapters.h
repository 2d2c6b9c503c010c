// A stand-in for the platform's adapter list, linked instead of
// adapters_<platform>.cpp so that the machine identity is the same on every
// machine the tests run on.
#pragma once
#include <initializer_list>
#include <vector>

#include "account/machine_identity.h"

// The list as the operating system would give it, first adapter first. Empty:
// the query fails (the platform's own message is not imitated).
extern std::vector<AdapterInfo> fake_adapters;

AdapterInfo make_adapter(unsigned type, std::initializer_list<unsigned char> address, const char* description);
