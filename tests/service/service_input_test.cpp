// The service's input rules and its lockout clock, without a server.
#include <gtest/gtest.h>

#include "service/input.h"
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
    throttle_fail("k1", rule, t);
    throttle_fail("k1", rule, t + 10);
    EXPECT_EQ(throttle_wait("k1", t + 10), 0);
    throttle_fail("k1", rule, t + 20);
    EXPECT_EQ(throttle_wait("k1", t + 20), 50);
    EXPECT_EQ(throttle_wait("k1", t + 69), 1);
    EXPECT_EQ(throttle_wait("k1", t + 70), 0);
    EXPECT_EQ(throttle_wait("other", t + 20), 0);
    // A lockout starts the count again: one more failure in the same window
    // does not lock the key at once.
    throttle_fail("k1", rule, t + 70);
    EXPECT_EQ(throttle_wait("k1", t + 70), 0);

    // Failures spread wider than the window never add up to a lockout.
    for (int i = 0; i < 6; ++i)
        throttle_fail("k2", rule, t + i * 60);
    EXPECT_EQ(throttle_wait("k2", t + 300), 0);
    // The window is [start, start + window): a failure at its very end opens
    // a new one.
    throttle_fail("k4", rule, t);
    throttle_fail("k4", rule, t + 50);
    throttle_fail("k4", rule, t + 100);
    EXPECT_EQ(throttle_wait("k4", t + 100), 0);

    // A success forgets the count.
    throttle_fail("k3", rule, t);
    throttle_fail("k3", rule, t);
    throttle_clear("k3");
    throttle_fail("k3", rule, t);
    EXPECT_EQ(throttle_wait("k3", t), 0);
}

}  // namespace
