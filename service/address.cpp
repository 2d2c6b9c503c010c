// Client addresses: which address a request comes from (the peer, or the
// one nginx reports when the service runs behind it) and the key under which
// that address's attempts are counted.
#include "service/address.h"

#include <arpa/inet.h>
#include <httplib.h>

#include <atomic>
#include <cstring>

const char kClientAddressHeader[] = "X-Real-IP";

namespace {

std::atomic<bool> g_behind_proxy{false};

// The address as 16 bytes of IPv6 (IPv4 mapped into ::ffff:0:0/96).
bool parse(const std::string& text, unsigned char bytes[16])
{
    in_addr v4;
    if (inet_pton(AF_INET, text.c_str(), &v4) == 1) {
        std::memset(bytes, 0, 10);
        bytes[10] = bytes[11] = 0xff;
        std::memcpy(bytes + 12, &v4, 4);
        return true;
    }
    return inet_pton(AF_INET6, text.c_str(), bytes) == 1;
}

bool is_mapped_v4(const unsigned char bytes[16])
{
    static const unsigned char prefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
    return std::memcmp(bytes, prefix, 12) == 0;
}

}  // namespace

void set_behind_proxy(bool on)
{
    g_behind_proxy = on;
}

std::string client_address(const httplib::Request& req)
{
    if (g_behind_proxy && is_loopback_address(req.remote_addr)) {
        const std::string reported = req.get_header_value(kClientAddressHeader);
        unsigned char bytes[16];
        if (req.get_header_value_count(kClientAddressHeader) == 1 && parse(reported, bytes))
            return reported;
    }
    return req.remote_addr;
}

std::string address_key(const std::string& address)
{
    unsigned char bytes[16];
    if (!parse(address, bytes))
        return "a:" + address;
    char text[INET6_ADDRSTRLEN];
    if (is_mapped_v4(bytes)) {
        inet_ntop(AF_INET, bytes + 12, text, sizeof text);
        return std::string("a:") + text;
    }
    std::memset(bytes + 8, 0, 8);
    inet_ntop(AF_INET6, bytes, text, sizeof text);
    return std::string("a:") + text + "/64";
}

bool is_loopback_address(const std::string& address)
{
    unsigned char bytes[16];
    if (!parse(address, bytes))
        return false;
    if (is_mapped_v4(bytes))
        return bytes[12] == 127;
    static const unsigned char v6_loopback[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    return std::memcmp(bytes, v6_loopback, 16) == 0;
}
