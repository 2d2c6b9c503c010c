// Windows side of the machine identity: the IP Helper's adapter list, of
// which only the first record is read. The list lives in a zero-filled buffer
// of exactly the size the system reports, freed on every way out.
#include "account/machine_identity.h"

#include <winsock2.h>
#include <windows.h>
#include <iphlpapi.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "account/diagnostics.h"

bool query_first_adapter(AdapterInfo* first)
{
    ULONG size = 0;
    if (GetAdaptersInfo(nullptr, &size) != ERROR_BUFFER_OVERFLOW) {
        print_line(stderr, "Failed to get buffer size.");
        return false;
    }
    if (size == 0) {
        // A zero size with the overflow answer: ask once more to tell an
        // empty list from a failing call.
        ULONG again = 0;
        print_line(stderr,
                   GetAdaptersInfo(nullptr, &again) == NO_ERROR ? "没找到网卡" : "Failed to get adapters info.");
        return false;
    }

    IP_ADAPTER_INFO* list = static_cast<IP_ADAPTER_INFO*>(std::calloc(1, size));
    if (list == nullptr || GetAdaptersInfo(list, &size) != NO_ERROR) {
        print_line(stderr, "Failed to get adapters info.");
        std::free(list);
        return false;
    }

    // The first record only; its link to the next adapter is never followed.
    first->type = list->Type;
    first->address_length = list->AddressLength;
    static_assert(sizeof first->address == sizeof list->Address, "both hold MAX_ADAPTER_ADDRESS_LENGTH bytes");
    std::memcpy(first->address, list->Address, sizeof first->address);
    first->description = list->Description;
    std::free(list);
    return true;
}
