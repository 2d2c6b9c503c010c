// Signing people in, for the panel's login exchange and the pages alike:
// the password check with its lockouts, delays and bounded work, and browser
// sessions kept in a cookie.
#pragma once

#include <string>

#include "service/store.h"

namespace httplib {
struct Request;
struct Response;
}  // namespace httplib

extern const long long kSessionSeconds;  // how long a sign-in lasts: 12 hours

// Seconds since the epoch, for what is stored.
long long wall_now();
// Seconds on a clock that setting the date cannot move, for lockouts.
long long steady_now();
// "尝试次数过多，请 N 分钟后再试"
std::string wait_message(int seconds);

// What an address asking for too many password checks is told (nginx tells
// a burst beyond its limits the same).
extern const char kTooFastMessage[];  // "请求过于频繁，请稍后再试"

enum class PasswordCheck { Match, Mismatch, Locked, TooFast, Busy, Failed };
// Checks a phone number's password. The attempt is counted against the
// address key, the phone at that address and the phone everywhere before the
// check, and taken back when it succeeds or could not be made; the hash it
// costs is counted against the address key whatever it finds. Locked (the
// address, or the phone at the address, tried too often) sets `wait`;
// TooFast: the address asks for more hashes than its share; Busy: no place
// to wait for a hash, or for the delay of a phone that many addresses are
// guessing. Match fills `account`.
PasswordCheck check_password(const std::string& phone, const std::string& password, const std::string& address_key,
                             Account& account, int& wait);

// A new browser session for the account: its cookie goes on the response.
bool start_browser_session(const Account& account, SignedInBy by, httplib::Response& res, std::string& form_token,
                           std::string& digest);
// A secret that only the holder of the request's session cookie can know,
// one per `purpose` (the designer's own viewer key); "" without the cookie.
std::string browser_session_secret(const httplib::Request& req, const std::string& purpose);
// The request's browser session, by its cookie.
Lookup find_browser_session(const httplib::Request& req, Account& account, std::string& form_token,
                            std::string& digest);
