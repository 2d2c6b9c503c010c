// The stream's size for a screen: even, at most 1920 x 1080 in either
// orientation, aspect ratio kept, never scaled up.
#include "streamer.h"

#include <gtest/gtest.h>

namespace {

struct SizeCase {
    int screen_w, screen_h, want_w, want_h;
};

class StreamSize : public testing::TestWithParam<SizeCase> { };

TEST_P(StreamSize, FitsTheBoundsKeepingTheShape)
{
    const SizeCase& c = GetParam();
    int w = -1, h = -1;
    stream_size(c.screen_w, c.screen_h, &w, &h);
    EXPECT_EQ(w, c.want_w) << c.screen_w << "x" << c.screen_h;
    EXPECT_EQ(h, c.want_h) << c.screen_w << "x" << c.screen_h;
}

INSTANTIATE_TEST_SUITE_P(
    Screens, StreamSize,
    testing::Values(
        // Up to the bounds: the screen itself, odd sizes rounded down.
        SizeCase{1280, 800, 1280, 800}, SizeCase{1023, 601, 1022, 600}, SizeCase{1920, 1080, 1920, 1080},
        SizeCase{1080, 1920, 1080, 1920}, SizeCase{1920, 1200 - 121, 1920, 1078},
        // 16:9 and wider: the long side binds.
        SizeCase{3840, 2160, 1920, 1080}, SizeCase{2560, 1440, 1920, 1080}, SizeCase{3440, 1440, 1920, 804},
        SizeCase{5120, 1440, 1920, 540}, SizeCase{1921, 1080, 1920, 1080},
        // Taller than 16:9: the short side binds.
        SizeCase{2560, 1600, 1728, 1080}, SizeCase{1920, 1200, 1728, 1080}, SizeCase{2736, 1824, 1620, 1080},
        // Portrait screens, the same rule turned.
        SizeCase{2160, 3840, 1080, 1920}, SizeCase{1200, 1920, 1080, 1728},
        // A sliver never goes below two pixels.
        SizeCase{20000, 2, 1920, 2}));

}  // namespace
