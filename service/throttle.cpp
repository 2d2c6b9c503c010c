// Counting sign-in attempts per key (a phone number at a client address, a
// client address, an account across all addresses) and refusing or slowing a
// key for a while once it has tried too often. Kept in memory
// only: a restart forgets it, which costs an attacker a restart they cannot
// cause.
#include "service/throttle.h"

#include <list>
#include <mutex>
#include <unordered_map>

const ThrottleRule kPhoneRule = {5, 15 * 60, 15 * 60};
const ThrottleRule kAddressRule = {20, 15 * 60, 15 * 60};
// A design office behind one address signs 30 designers in within seconds,
// and a few more on the live page: 40 hashes per 10 s leave it room, while
// one address can take at most 4 of the service's 20 or so hashes a second.
const ThrottleRule kHashRule = {40, 10, 10};
// A machine identity is 48 bits: even an address guessing 60 every 15
// minutes finds none, while an office's new PCs, each unbound until its
// first password sign-in, never come near it.
const ThrottleRule kMachineRule = {60, 15 * 60, 15 * 60};
// Twice an address's room: many addresses together must go slow, but the
// owner, who is one of them, is never refused.
const ThrottleRule kAccountRule = {10, 15 * 60, 0};
const ThrottleRule kSignUpRule = {10, 60 * 60, 60 * 60};
const size_t kThrottleKeys = 100000;

namespace {

struct Entry {
    int attempts = 0;
    int max_attempts = 0;
    long long window_start = 0;
    long long locked_until = 0;
    std::list<std::string>::iterator place;  // in g_order
};

// Keys come from clients, so the table is bounded. g_order holds the keys
// from the most recently touched to the least.
std::mutex g_mutex;
std::unordered_map<std::string, Entry> g_entries;
std::list<std::string> g_order;

Entry& touch(const std::string& key)
{
    auto it = g_entries.find(key);
    if (it != g_entries.end()) {
        g_order.splice(g_order.begin(), g_order, it->second.place);
        return it->second;
    }
    if (g_entries.size() >= kThrottleKeys) {
        g_entries.erase(g_order.back());
        g_order.pop_back();
    }
    g_order.push_front(key);
    Entry& e = g_entries[key];
    e.place = g_order.begin();
    return e;
}

// Counts one attempt of the entry, starting its window again when it has run
// out or ended in a lockout that has; returns the attempts in the window.
int count(Entry& e, const ThrottleRule& rule, long long now)
{
    if (e.locked_until != 0 || now - e.window_start >= rule.window_seconds) {
        e.locked_until = 0;
        e.attempts = 0;
        e.window_start = now;
    }
    e.max_attempts = rule.max_attempts;
    return ++e.attempts;
}

}  // namespace

int throttle_attempt(const std::string& key, const ThrottleRule& rule, long long now)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    Entry& e = touch(key);
    if (e.locked_until > now)
        return static_cast<int>(e.locked_until - now);
    // The attempt that reaches the limit still goes on; the ones after it wait.
    if (count(e, rule, now) >= rule.max_attempts)
        e.locked_until = now + rule.lockout_seconds;
    return 0;
}

bool throttle_over(const std::string& key, const ThrottleRule& rule, long long now)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    return count(touch(key), rule, now) > rule.max_attempts;
}

void throttle_refund(const std::string& key)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    auto it = g_entries.find(key);
    if (it == g_entries.end() || it->second.attempts == 0)
        return;
    Entry& e = it->second;
    if (--e.attempts < e.max_attempts)
        e.locked_until = 0;
}

void throttle_clear(const std::string& key)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    auto it = g_entries.find(key);
    if (it == g_entries.end())
        return;
    g_order.erase(it->second.place);
    g_entries.erase(it);
}
