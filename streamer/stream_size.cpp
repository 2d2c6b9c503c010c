// The size of the stream for a given screen: the screen itself, rounded down
// to even dimensions, or scaled down to fit 1920 x 1080 (either orientation)
// keeping its aspect ratio. A phone is the usual viewer, and a 4K screen
// would cost four times the encoding work for no visible gain there.
#include "streamer.h"

#include <cstdint>

namespace {

const int kMaxLong = 1920;
const int kMaxShort = 1080;

// n * num / den rounded, then up to an even number; at least 2.
int scaled_even(int n, int num, int den)
{
    int64_t v = (int64_t(n) * num + den / 2) / den;
    v = (v + 1) & ~int64_t(1);
    return v < 2 ? 2 : int(v);
}

}  // namespace

void stream_size(int screen_w, int screen_h, int* w, int* h)
{
    const bool landscape = screen_w >= screen_h;
    const int long_side = landscape ? screen_w : screen_h;
    const int short_side = landscape ? screen_h : screen_w;
    int out_long = long_side & ~1, out_short = short_side & ~1;
    if (long_side > kMaxLong || short_side > kMaxShort) {
        // The bound that binds first decides the factor; the other side follows.
        if (int64_t(long_side) * kMaxShort >= int64_t(short_side) * kMaxLong) {
            out_long = kMaxLong;
            out_short = scaled_even(short_side, kMaxLong, long_side);
        } else {
            out_short = kMaxShort;
            out_long = scaled_even(long_side, kMaxShort, short_side);
        }
    }
    *w = landscape ? out_long : out_short;
    *h = landscape ? out_short : out_long;
}
