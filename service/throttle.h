// Counting sign-in attempts per key (a phone number at a client address, a
// client address, an account across all addresses) and refusing or slowing a
// key for a while once it has tried too often.
#pragma once

#include <cstddef>
#include <string>

struct ThrottleRule {
    int max_attempts;     // attempts within the window that start a lockout
    int window_seconds;   // how long an attempt counts
    int lockout_seconds;  // how long the key is then refused
};

// Wrong passwords for one phone number from one client address (a stranger's
// guesses lock out the stranger, never the owner elsewhere); wrong passwords
// from one client address (which may try many phone numbers, so it gets more
// room); password checks from one client address whatever their outcome
// (each costs an Argon2id hash); sign-ins by machine identity that find no
// bound machine, from one client address; accounts made from one client
// address.
extern const ThrottleRule kPhoneRule;
extern const ThrottleRule kAddressRule;
extern const ThrottleRule kHashRule;
extern const ThrottleRule kMachineRule;
extern const ThrottleRule kSignUpRule;
// Wrong passwords for one phone number from all addresses together: beyond
// it each further check is only delayed (throttle_over), never refused.
extern const ThrottleRule kAccountRule;

// Counts one attempt before its outcome is known, so that attempts made at
// the same moment cannot together exceed the rule. Returns the seconds the
// key is locked out, and then counts nothing; 0 when the attempt may go on.
int throttle_attempt(const std::string& key, const ThrottleRule& rule, long long now);
// Counts one attempt the same way but never locks the key out: returns
// whether the key's attempts within the window, this one included, are more
// than the rule's limit.
bool throttle_over(const std::string& key, const ThrottleRule& rule, long long now);
// Takes back one counted attempt that turned out not to be a failure.
void throttle_refund(const std::string& key);
// Forgets the key's attempts after a success.
void throttle_clear(const std::string& key);

// The table holds at most this many keys; beyond it the key touched longest
// ago is dropped.
extern const size_t kThrottleKeys;
