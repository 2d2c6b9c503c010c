// The fake adapter list: hands out the first entry, as the real sources do.
#include "tests/support/fakes/adapters.h"

#include <algorithm>

std::vector<AdapterInfo> fake_adapters;

AdapterInfo make_adapter(unsigned type, std::initializer_list<unsigned char> address, const char* description)
{
    AdapterInfo adapter;
    adapter.type = type;
    adapter.address_length = static_cast<unsigned>(address.size());
    std::copy_n(address.begin(), std::min(address.size(), sizeof adapter.address), adapter.address);
    adapter.description = description;
    return adapter;
}

bool query_first_adapter(AdapterInfo* first)
{
    if (fake_adapters.empty())
        return false;
    *first = fake_adapters.front();
    return true;
}
