// The protocol's values that are not plain constants: the placeholder fixed
// by the build, and the stream identifier's rule.
#include "protocol/protocol.h"

namespace protocol {

static_assert(sizeof(MARUVEL_MACHINE_LOGIN_PLACEHOLDER) == 2, "the placeholder is one character");
const char kMachineLoginPlaceholder[] = MARUVEL_MACHINE_LOGIN_PLACEHOLDER;

namespace {

const char kStreamIdPrefix = 's';
const size_t kStreamIdMaxChars = 33;

bool is_ascii_alnum(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

}  // namespace

std::string stream_id_for_phone(std::string_view phone)
{
    return kStreamIdPrefix + std::string(phone);
}

std::string phone_for_stream_id(std::string_view id)
{
    return valid_stream_id(id) ? std::string(id.substr(1)) : std::string();
}

bool valid_stream_id(std::string_view id)
{
    if (id.size() < 2 || id.size() > kStreamIdMaxChars || id[0] != kStreamIdPrefix)
        return false;
    for (char c : id.substr(1))
        if (!is_ascii_alnum(c))
            return false;
    return true;
}

}  // namespace protocol
