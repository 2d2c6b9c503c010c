// Counting sign-in attempts per key (a phone number, a client address) and
// refusing a key for a while once it has tried too often.
#pragma once

#include <cstddef>
#include <string>

struct ThrottleRule {
    int max_attempts;     // attempts within the window that start a lockout
    int window_seconds;   // how long an attempt counts
    int lockout_seconds;  // how long the key is then refused
};

// Password attempts for one phone number; attempts from one client address
// (which may try many phone numbers, so it gets more room); accounts made
// from one client address.
extern const ThrottleRule kPhoneRule;
extern const ThrottleRule kAddressRule;
extern const ThrottleRule kSignUpRule;

// Counts one attempt before its outcome is known, so that attempts made at
// the same moment cannot together exceed the rule. Returns the seconds the
// key is locked out, and then counts nothing; 0 when the attempt may go on.
int throttle_attempt(const std::string& key, const ThrottleRule& rule, long long now);
// Takes back one counted attempt that turned out not to be a failure.
void throttle_refund(const std::string& key);
// Forgets the key's attempts after a success.
void throttle_clear(const std::string& key);

// The table holds at most this many keys; beyond it the key touched longest
// ago is dropped.
extern const size_t kThrottleKeys;
