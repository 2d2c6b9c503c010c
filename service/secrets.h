// Password hashes (Argon2id) and random tokens, all from libsodium.
#pragma once

#include <chrono>
#include <string>

// Must succeed before anything else here is used.
bool secrets_init();

// Argon2id takes 64 MiB for each hash made or checked. At most `limit` of
// them run at once (2 unless set), so a burst of sign-ins costs a bounded
// amount of memory. One more waits for a free place, holding no memory for
// Argon2id, but at most `waiters` wait at a time and each for at most
// `wait`: a waiter holds one of the service's connection threads. Beyond
// that the answer is Busy.
void set_password_work_limit(int limit, int waiters = 16, std::chrono::milliseconds wait = std::chrono::seconds(5));

enum class Work { Done, Busy, Failed };
// An Argon2id hash string with its own salt and cost settings. Failed when
// the memory for it could not be had.
Work hash_password(const std::string& password, std::string& hash);
// Checks a password against a hash; with an empty hash (no such account),
// spends the time of a check against a decoy, so that an unknown phone number
// answers as slowly as a wrong password, and never matches.
enum class Verdict { Match, Mismatch, Busy };
Verdict verify_password(const std::string& hash, const std::string& password);

// 32 random bytes as 64 lower-case hexadecimal digits.
std::string random_token();
// What the store keeps of a session token: its BLAKE2b digest in hex, so a
// copy of the database signs nobody in.
std::string token_digest(const std::string& token);
// Comparison whose time does not depend on where the texts differ.
bool same_token(const std::string& a, const std::string& b);
// A password for a new account made by the operator: 12 letters and digits
// without the look-alikes 0/O, 1/l/I.
std::string random_password();
