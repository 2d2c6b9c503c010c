// Counting failed sign-ins per key (a phone number, a client address) and
// refusing a key for a while once it has failed too often. Kept in memory
// only: a restart forgets it, which costs an attacker a restart they cannot
// cause.
#include "service/throttle.h"

#include <algorithm>
#include <map>
#include <mutex>

const ThrottleRule kPhoneRule = {5, 15 * 60, 15 * 60};
const ThrottleRule kAddressRule = {20, 15 * 60, 15 * 60};

namespace {

struct Entry {
    int failures = 0;
    long long window_start = 0;
    long long locked_until = 0;
    long long forget_at = 0;  // nothing about the key matters after this
};

// Keys come from clients, so the table is bounded: expired entries are
// dropped when it grows, and a full table stops recording new phone keys
// (the address key still counts those attempts).
const size_t kMaxEntries = 100000;

std::mutex g_mutex;
std::map<std::string, Entry> g_entries;

void prune(long long now)
{
    for (auto it = g_entries.begin(); it != g_entries.end();) {
        if (it->second.forget_at <= now)
            it = g_entries.erase(it);
        else
            ++it;
    }
}

}  // namespace

int throttle_wait(const std::string& key, long long now)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    auto it = g_entries.find(key);
    if (it == g_entries.end() || it->second.locked_until <= now)
        return 0;
    return static_cast<int>(it->second.locked_until - now);
}

void throttle_fail(const std::string& key, const ThrottleRule& rule, long long now)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    if (g_entries.size() >= kMaxEntries && g_entries.find(key) == g_entries.end()) {
        prune(now);
        if (g_entries.size() >= kMaxEntries)
            return;
    }
    Entry& e = g_entries[key];
    if (now - e.window_start >= rule.window_seconds) {
        e.failures = 0;
        e.window_start = now;
    }
    if (++e.failures >= rule.max_failures) {
        e.failures = 0;
        e.locked_until = now + rule.lockout_seconds;
    }
    e.forget_at = std::max(e.window_start + rule.window_seconds, e.locked_until);
}

void throttle_clear(const std::string& key)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_entries.erase(key);
}
