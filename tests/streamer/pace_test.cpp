// The pace rules on their own: which frames wait for the network queue and
// where the bitrate goes after each measured window.
#include "pace.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

const long long kFull = 1536000;  // a 1280 x 800 screen's own bitrate
const int kFps = 15;

// One look at the connection, before a captured frame is encoded.
struct Look {
    long long at_ms, written, queued;
    bool keep;  // what pace_frame must answer
};

struct PaceCase {
    const char* name;
    long long capacity_bps;  // measured before the first look; 0: not yet
    long long bitrate;       // the encoder's cap before the first look
    std::vector<Look> looks;
    long long want_capacity, want_bitrate;
};

// A window of looks 1/15 s apart from `from_ms` on, the network having taken
// `rate_bps` since 0 and `queued` bytes always waiting; the last look ends
// the window.
std::vector<Look> window(long long from_ms, long long rate_bps, long long queued, bool keep)
{
    std::vector<Look> looks;
    for (int i = 1; i <= kFps; ++i) {
        const long long t = from_ms + i * 1000 / kFps;
        looks.push_back({t, t * rate_bps / 8000 + queued, queued, keep});
    }
    return looks;
}

std::vector<Look> then(std::vector<Look> a, const std::vector<Look>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

class PaceRules : public testing::TestWithParam<PaceCase> { };

TEST_P(PaceRules, KeepsFramesAndSetsTheBitrate)
{
    const PaceCase& c = GetParam();
    Pace pace = pace_start(kFull, kFps, 0, 0);
    pace.capacity_bps = c.capacity_bps;
    pace.bitrate = c.bitrate;
    for (const Look& look : c.looks)
        EXPECT_EQ(pace_frame(pace, look.at_ms, look.written, look.queued), look.keep)
            << c.name << " at " << look.at_ms << " ms, " << look.queued << " bytes queued";
    EXPECT_EQ(pace.capacity_bps, c.want_capacity) << c.name;
    EXPECT_EQ(pace.bitrate, c.want_bitrate) << c.name;
}

// 250 ms at 1 Mbit/s is 31,250 bytes.
INSTANTIATE_TEST_SUITE_P(
    Windows, PaceRules,
    testing::Values(
        PaceCase{"unknown capacity: up to the start threshold",
                 0, kFull, {{70, 64 * 1024, 64 * 1024, true}, {140, 64 * 1024 + 1, 64 * 1024 + 1, false}}, 0, kFull},
        PaceCase{"queue not known: every frame", 0, kFull, {{70, 1 << 20, -1, true}}, 0, kFull},
        PaceCase{"250 ms at 1 Mbit/s", 1000000, 850000,
                 {{70, 31250, 31250, true}, {140, 31251, 31251, false}}, 1000000, 850000},
        PaceCase{"frames waited: cut to a share of the link (1 Mbit/s)", 0, kFull,
                 window(0, 1000000, 70000, false), 1000000, 850000},
        PaceCase{"queue's low point rising: the link is the limit", 1200000, 1200000,
                 then(window(0, 1000000, 2000, true), window(1000, 1000000, 6000, true)), 1000000, 850000},
        PaceCase{"bytes in flight on a long round trip: still a climb, 2 % a window past the link's share",
                 1000000, 1000000,
                 then(window(0, 900000, 12000, true), window(1000, 900000, 12000, true)), 1000000, 1040400},
        PaceCase{"below the link's share: 5 % a window", 2000000, 1000000,
                 then(window(0, 900000, 0, true), window(1000, 900000, 0, true)), 2000000, 1102500},
        PaceCase{"encoder-limited window never lowers the estimate", 2000000, 600000,
                 window(0, 500000, 0, true), 2000000, 650000},
        PaceCase{"encoder-limited window above the estimate raises it", 1000000, 1200000,
                 window(0, 1200000, 0, true), 1200000, 1224000},
        PaceCase{"the climb stops at the screen's bitrate", 3000000, kFull - 10000,
                 window(0, 1400000, 0, true), 3000000, kFull},
        PaceCase{"a starved link: the floor", 0, kFull,
                 window(0, 50000, 190000, false), 50000, kFloorBps}));

TEST(PaceStart, FromTheLinkMeasuredJustBefore)
{
    struct {
        long long known_bps, want_bitrate;
    } cases[] = {{0, kFull}, {500000, 425000}, {100000, kFloorBps}, {4000000, kFull}};
    for (const auto& c : cases) {
        const Pace pace = pace_start(kFull, kFps, 0, c.known_bps);
        EXPECT_EQ(pace.bitrate, c.want_bitrate) << c.known_bps;
        EXPECT_EQ(pace.capacity_bps, c.known_bps);
        // A known link sets the queue's limit in time at once: 250 ms at
        // 0.5 Mbit/s is 15,625 bytes.
        if (c.known_bps == 500000) {
            Pace p = pace;
            EXPECT_TRUE(pace_frame(p, 70, 15625, 15625));
            EXPECT_FALSE(pace_frame(p, 140, 15626, 15626));
        }
    }
}

TEST(PaceCatchUp, AfterAStallOneFramePerInterval)
{
    Pace pace = pace_start(kFull, kFps, 0, 0);
    ASSERT_TRUE(pace_frame(pace, 1000, 0, 0));
    // The capture stalled 600 ms, then delivers its missed frames 8 ms apart.
    std::vector<long long> kept;
    for (long long t = 1600; t < 1700; t += 8)
        if (pace_frame(pace, t, 0, 0))
            kept.push_back(t);
    EXPECT_EQ(kept, (std::vector<long long>{1600, 1656}));
    EXPECT_TRUE(pace_frame(pace, 1656 + 67, 0, 0)) << "back on the schedule";
}

}  // namespace
