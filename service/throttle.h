// Counting failed sign-ins per key (a phone number, a client address) and
// refusing a key for a while once it has failed too often.
#pragma once

#include <string>

struct ThrottleRule {
    int max_failures;     // failures within the window that start a lockout
    int window_seconds;   // how long a failure counts
    int lockout_seconds;  // how long the key is then refused
};

// Failed sign-ins for one phone number, and for one client address (which
// may try many phone numbers, so it gets more room).
extern const ThrottleRule kPhoneRule;
extern const ThrottleRule kAddressRule;

// Seconds the key is still locked out at time `now`, 0 when it may try.
int throttle_wait(const std::string& key, long long now);
// Records one failure; may start a lockout.
void throttle_fail(const std::string& key, const ThrottleRule& rule, long long now);
// Forgets the key's failures after a success.
void throttle_clear(const std::string& key);
