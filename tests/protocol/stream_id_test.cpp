// The stream identifier's rule: what the bridge makes from a phone number is
// what the engine takes and the service plays, and nothing else passes.
#include <gtest/gtest.h>

#include <string>

#include "protocol/protocol.h"

namespace {

TEST(StreamId, MadeFromThePhone)
{
    EXPECT_EQ(protocol::stream_id_for_phone("13800000000"), "s13800000000");
    EXPECT_TRUE(protocol::valid_stream_id(protocol::stream_id_for_phone("13800000000")));
    // And back: the service finds the account a publish is for.
    EXPECT_EQ(protocol::phone_for_stream_id("s13800000000"), "13800000000");
    for (const char* bad : {"", "s", "13800000000", "x13800000000", "s1380000000%27--"})
        EXPECT_EQ(protocol::phone_for_stream_id(bad), "") << bad;
}

TEST(StreamId, OnlyLowerSThenOneTo32AsciiLettersOrDigits)
{
    struct Case {
        std::string id;
        bool valid;
    };
    const std::string longest = "s" + std::string(32, '9');
    const Case cases[] = {
        {"s1", true},
        {"s13800000000", true},
        {"sAZaz09", true},
        {"ss", true},
        {longest, true},
        {longest + "9", false},
        {"", false},
        {"s", false},
        {"S13800000000", false},
        {"13800000000", false},
        {"x13800000000", false},
        {"s@", false},  // the neighbours of each range
        {"s[", false},
        {"s`", false},
        {"s{", false},
        {"s/", false},
        {"s:", false},
        {"s1_2", false},
        {"s1-2", false},
        {"s1.m3u8", false},
        {"s1/../other", false},
        {"s1?app=x", false},
        {"s1 x", false},
        {"s1%41", false},
        {"s1\xc3\xa9", false},
        {std::string("s1\0"
                     "2",
                     4),
         false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(protocol::valid_stream_id(c.id), c.valid) << '"' << c.id << '"';
}

}  // namespace
