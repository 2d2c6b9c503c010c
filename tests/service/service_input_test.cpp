// The service's input rules, its lockout counts, its queue of password
// checks, the keys client addresses are counted under and its log escaping,
// without a server.
#include <gtest/gtest.h>
#include <sodium.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "service/address.h"
#include "service/input.h"
#include "service/secrets.h"
#include "service/throttle.h"

namespace {

TEST(ParseForm, DecodesExactlyTheNamedFields)
{
    std::map<std::string, std::string> f;
    ASSERT_TRUE(parse_form("b=%E4%B8%AD+x%20y&a=%2B%26%3D", {"a", "b"}, f));
    EXPECT_EQ(f["a"], "+&=");
    EXPECT_EQ(f["b"], "中 x y");
    ASSERT_TRUE(parse_form("a=", {"a"}, f));
    EXPECT_EQ(f["a"], "");

    const char* const bad[] = {
        "",             // no field
        "a",            // no '='
        "a=1&",         // empty trailing pair
        "a=1&a=2",      // repeated
        "a=1&c=2",      // unknown
        "a=%4",         // cut escape
        "a=%zz",        // not hexadecimal
        "a=%C3%28",     // broken UTF-8
        "a=%C0%80",     // overlong NUL
        "a=%ED%A0%80",  // surrogate
        "a=%0A",        // line feed
        "a=%7F",        // DEL
        "a=%C2%85",     // C1 control
    };
    for (const char* body : bad)
        EXPECT_FALSE(parse_form(body, {"a"}, f)) << body;
    EXPECT_FALSE(parse_form("a=1", {"a", "b"}, f)) << "missing field";
}

TEST(CookieValue, FindsOneCookieAmongOthers)
{
    EXPECT_EQ(cookie_value("x=1; msid=abc; y=2", "msid"), "abc");
    EXPECT_EQ(cookie_value("msid=abc", "msid"), "abc");
    EXPECT_EQ(cookie_value("xmsid=abc; msidx=1", "msid"), "");
    EXPECT_EQ(cookie_value("", "msid"), "");
}

TEST(MachineId, AcceptsOnlyTheCanonicalFormAndNormalizesTypedOnes)
{
    EXPECT_TRUE(is_machine_id("001A2B3C4D5E"));
    for (const char* bad : {"001a2b3c4d5e", "001A2B3C4D5", "001A2B3C4D5EF", "001A2B3C4D5G", "000000000000", ""})
        EXPECT_FALSE(is_machine_id(bad)) << bad;
    EXPECT_EQ(normalize_machine_id("00:1a:2b:3c:4d:5e"), "001A2B3C4D5E");
    EXPECT_EQ(normalize_machine_id("00-1A-2B-3C-4D-5E"), "001A2B3C4D5E");
    EXPECT_EQ(normalize_machine_id("00:00:00:00:00:00"), "");
    EXPECT_EQ(normalize_machine_id("00 1A 2B 3C 4D 5E"), "");
}

TEST(Throttle, LocksAfterTheLimitWithinTheWindowAndReleasesAfterTheLockout)
{
    const ThrottleRule rule = {3, 100, 50};
    const long long t = 1000000;
    EXPECT_EQ(throttle_attempt("k1", rule, t), 0);
    EXPECT_EQ(throttle_attempt("k1", rule, t + 10), 0);
    // The attempt that reaches the limit goes on; the next one waits.
    EXPECT_EQ(throttle_attempt("k1", rule, t + 20), 0);
    EXPECT_EQ(throttle_attempt("k1", rule, t + 20), 50);
    EXPECT_EQ(throttle_attempt("k1", rule, t + 69), 1);
    EXPECT_EQ(throttle_attempt("other", rule, t + 20), 0);
    // A lockout that has run out starts the count again, even within the window.
    EXPECT_EQ(throttle_attempt("k1", rule, t + 70), 0);
    EXPECT_EQ(throttle_attempt("k1", rule, t + 71), 0);

    // Attempts spread wider than the window never add up to a lockout.
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(throttle_attempt("k2", rule, t + i * 60), 0);
    // The window is [start, start + window): an attempt at its very end opens
    // a new one.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(throttle_attempt("k4", rule, t + i * 50), 0);
    EXPECT_EQ(throttle_attempt("k4", rule, t + 100), 0);

    // A success forgets the count.
    throttle_attempt("k3", rule, t);
    throttle_attempt("k3", rule, t);
    throttle_clear("k3");
    throttle_attempt("k3", rule, t);
    EXPECT_EQ(throttle_attempt("k3", rule, t), 0);
}

TEST(Throttle, ARefundedAttemptNoLongerCountsAndLiftsTheLockItStarted)
{
    const ThrottleRule rule = {3, 100, 50};
    const long long t = 2000000;
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(throttle_attempt("r1", rule, t), 0);
    throttle_refund("r1");  // the third turned out a success
    EXPECT_EQ(throttle_attempt("r1", rule, t), 0);
    EXPECT_EQ(throttle_attempt("r1", rule, t), 50);
    // Refunds never go below nothing: a key refunded more often than it
    // tried still locks after the full count.
    throttle_refund("r2");
    throttle_refund("r2");
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(throttle_attempt("r2", rule, t), 0);
    EXPECT_EQ(throttle_attempt("r2", rule, t), 50);
}

// Forty guesses at one moment: exactly the limit get through, however the
// threads interleave.
TEST(Throttle, ConcurrentAttemptsCannotExceedTheLimit)
{
    const ThrottleRule rule = {5, 900, 900};
    std::atomic<int> allowed{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 40; ++i)
        threads.emplace_back([&] {
            if (throttle_attempt("concurrent", rule, 3000000) == 0)
                ++allowed;
        });
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(allowed.load(), 5);
}

// A full table drops the key touched longest ago to make room, so new keys
// are always counted.
TEST(Throttle, AFullTableEvictsTheOldestKeys)
{
    const ThrottleRule rule = {1, 900, 900};
    const long long t = 4000000;
    ASSERT_EQ(throttle_attempt("evict:first", rule, t), 0);
    ASSERT_EQ(throttle_attempt("evict:second", rule, t), 0);
    for (size_t i = 0; i + 1 < kThrottleKeys; ++i)
        throttle_attempt("evict:" + std::to_string(i), rule, t);
    // The table is full: the newest filler is still locked, and another new
    // key is counted (and locked) at once.
    EXPECT_NE(throttle_attempt("evict:" + std::to_string(kThrottleKeys - 2), rule, t), 0);
    EXPECT_EQ(throttle_attempt("evict:late", rule, t), 0);
    EXPECT_NE(throttle_attempt("evict:late", rule, t), 0);
    // The two oldest keys made room: they start afresh.
    EXPECT_EQ(throttle_attempt("evict:first", rule, t), 0);
    EXPECT_EQ(throttle_attempt("evict:second", rule, t), 0);
}

// One check at a time: the others wait for it, as many as the queue holds and
// as long as their wait lasts; the rest are refused as busy, before any check
// has ended when the queue is full, after their wait when it runs out. The
// hash costs several times the usual work, so that every thread has started
// long before the first check ends.
TEST(PasswordWork, ChecksBeyondTheLimitWaitInABoundedQueue)
{
    using namespace std::chrono;
    ASSERT_TRUE(secrets_init());
    const std::string password = "password1";
    char slow[crypto_pwhash_STRBYTES];
    ASSERT_EQ(crypto_pwhash_str_alg(slow, password.data(), password.size(), 5 * crypto_pwhash_OPSLIMIT_INTERACTIVE,
                                    crypto_pwhash_MEMLIMIT_INTERACTIVE, crypto_pwhash_ALG_ARGON2ID13),
              0);
    const struct {
        int checks, waiters;
        milliseconds wait;
        int matched, busy;
        milliseconds refused_after;
    } cases[] = {
        {3, 2, seconds(60), 3, 0, {}},                        // all fit in the queue
        {4, 1, seconds(60), 2, 2, {}},                        // the queue is full
        {3, 16, milliseconds(100), 1, 2, milliseconds(100)},  // the wait runs out
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.checks) + " checks, " + std::to_string(c.waiters) + " waiters");
        set_password_work_limit(1, c.waiters, c.wait);
        std::vector<Verdict> verdicts(c.checks, Verdict::Mismatch);
        std::vector<milliseconds> took(c.checks);
        std::vector<std::thread> threads;
        const auto start = steady_clock::now();
        for (int i = 0; i < c.checks; ++i)
            threads.emplace_back([&, i] {
                verdicts[i] = verify_password(slow, password);
                took[i] = duration_cast<milliseconds>(steady_clock::now() - start);
            });
        for (std::thread& t : threads)
            t.join();
        int matched = 0, busy = 0;
        milliseconds first_match = milliseconds::max(), first_busy = milliseconds::max(), last_busy{};
        for (int i = 0; i < c.checks; ++i) {
            if (verdicts[i] == Verdict::Match) {
                ++matched;
                first_match = std::min(first_match, took[i]);
            } else if (verdicts[i] == Verdict::Busy) {
                ++busy;
                first_busy = std::min(first_busy, took[i]);
                last_busy = std::max(last_busy, took[i]);
            }
        }
        EXPECT_EQ(matched, c.matched);
        EXPECT_EQ(busy, c.busy);
        if (busy > 0) {
            EXPECT_LT(last_busy.count(), first_match.count());
            EXPECT_GE(first_busy.count(), c.refused_after.count());
        }
    }
    set_password_work_limit(2);
}

TEST(AddressKey, CountsIpv4AddressesAndIpv6Networks)
{
    const struct {
        const char* address;
        const char* key;
    } cases[] = {
        {"203.0.113.7", "a:203.0.113.7"},
        {"::ffff:203.0.113.7", "a:203.0.113.7"},
        {"2001:db8:1:2:aaaa:bbbb:cccc:dddd", "a:2001:db8:1:2::/64"},
        {"2001:db8:1:2::1", "a:2001:db8:1:2::/64"},
        {"2001:DB8:1:2:ffff::", "a:2001:db8:1:2::/64"},
        {"2001:db8:1:3::1", "a:2001:db8:1:3::/64"},
        {"::1", "a:::/64"},
        {"not an address", "a:not an address"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(address_key(c.address), c.key) << c.address;
    for (const char* yes : {"127.0.0.1", "127.255.0.9", "::1", "::ffff:127.0.0.1"})
        EXPECT_TRUE(is_loopback_address(yes)) << yes;
    for (const char* no : {"10.0.0.1", "::2", "2001:db8::1", "", "localhost"})
        EXPECT_FALSE(is_loopback_address(no)) << no;
}

TEST(LogEscape, LeavesPrintableAsciiAndEscapesEverythingElse)
{
    const struct {
        std::string text;
        const char* logged;
    } cases[] = {
        {"/account/works?x=1", "/account/works?x=1"}, {"/a\nGET /forged 200", "/a\\x0aGET /forged 200"},
        {"/\x1b[2J\r\t", "/\\x1b[2J\\x0d\\x09"},      {"/\\x0a", "/\\\\x0a"},
        {"/设计", "/\\xe8\\xae\\xbe\\xe8\\xae\\xa1"}, {std::string("/\0\x7f", 3), "/\\x00\\x7f"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(log_escape(c.text), c.logged) << c.logged;
}

}  // namespace
