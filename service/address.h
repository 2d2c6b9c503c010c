// Client addresses: which address a request comes from (the peer, or the
// one nginx reports when the service runs behind it) and the key under which
// that address's attempts are counted.
#pragma once

#include <string>

namespace httplib {
struct Request;
}

// Behind nginx the peer is always nginx itself; the client's own address
// then comes from the header nginx sets, and only from a loopback peer.
// Off by default: a service reached directly must not believe the header.
void set_behind_proxy(bool on);
extern const char kClientAddressHeader[];  // "X-Real-IP"

// The request's client address in text form ("" when it cannot be read).
std::string client_address(const httplib::Request& req);

// One IPv4 address, or the /64 network of an IPv6 address (one customer's
// line hands out a whole /64), as "a:<address>"; IPv4 written as IPv6
// (::ffff:a.b.c.d) counts as IPv4. Text that is no address keys as itself.
std::string address_key(const std::string& address);

bool is_loopback_address(const std::string& address);
