// The pace rules: the queue limit in time and the bitrate that follows the
// measured link.
#include "pace.h"

namespace {

// The share of the measured link the encoder may use, leaving room for the
// keyframes and for the link's own variation.
const long long kSharePercent = 85;
// The climb per window while the link keeps up: a twentieth of the current
// bitrate, at least this much, so that a low floor recovers within seconds.
const long long kClimbMinBps = 50000;
const long long kGrowthMs = 20;

long long share_of(long long rate)
{
    const long long share = rate * kSharePercent / 100;
    return share < kFloorBps ? kFloorBps : share;
}

bool queue_allows(const Pace& pace, long long queued)
{
    if (queued < 0)
        return true;
    if (pace.capacity_bps == 0)
        return queued <= kStartQueueBytes;
    return queued * 8 * 1000 <= kMaxQueueMs * pace.capacity_bps;
}

// The link set the pace of a window when a frame had to wait for it, or
// when the queue's low point rose by more than 20 ms at the encoder's rate
// since the window before: the network took less than it was given. Bytes
// merely in flight over a long round trip stay level, and a keyframe makes a
// peak, not a higher low point.
bool link_bound(const Pace& pace)
{
    return pace.window_dropped ||
           (pace.last_min_queued >= 0 &&
            (pace.window_min_queued - pace.last_min_queued) * 8 * 1000 > kGrowthMs * pace.bitrate);
}

void end_window(Pace& pace, long long now_ms, long long taken)
{
    const long long span = now_ms - pace.window_start_ms;
    const long long rate = (taken - pace.window_taken) * 8 * 1000 / span;
    long long next;
    if (link_bound(pace)) {
        pace.capacity_bps = rate > 0 ? rate : 1;
        next = share_of(rate);
    } else {
        // The encoder set the pace: the link took all it was given, so it
        // can take at least that; this never lowers the estimate.
        if (rate > pace.capacity_bps)
            pace.capacity_bps = rate;
        // Up to the measured link's share the climb is quick; beyond it, it
        // only probes whether the link has grown, slowly enough that the
        // queue it builds stays short.
        long long step = pace.bitrate / 20 > kClimbMinBps ? pace.bitrate / 20 : kClimbMinBps;
        if (pace.capacity_bps > 0 && pace.bitrate >= share_of(pace.capacity_bps))
            step = pace.bitrate / 50;
        next = pace.bitrate + step;
    }
    pace.bitrate = next < pace.full_bps ? next : pace.full_bps;
    pace.window_start_ms = now_ms;
    pace.window_taken = taken;
    pace.last_min_queued = pace.window_min_queued;
    pace.window_min_queued = -1;
    pace.window_dropped = false;
}

}  // namespace

Pace pace_start(long long full_bps, int fps, long long now_ms, long long known_bps)
{
    Pace pace;
    pace.full_bps = full_bps;
    pace.capacity_bps = known_bps;
    pace.bitrate = known_bps > 0 && share_of(known_bps) < full_bps ? share_of(known_bps) : full_bps;
    pace.frame_ms = fps > 0 ? 1000 / fps : 0;
    pace.window_start_ms = now_ms;
    return pace;
}

bool pace_frame(Pace& pace, long long now_ms, long long written, long long queued)
{
    // Frames closer than three quarters of the interval are a capture making
    // up for lost time; sending them would only flood the link it lost it to.
    if (pace.last_kept_ms >= 0 && (now_ms - pace.last_kept_ms) * 4 < pace.frame_ms * 3)
        return false;
    const bool keep = queue_allows(pace, queued);
    if (queued >= 0) {
        if (pace.window_min_queued < 0 || queued < pace.window_min_queued)
            pace.window_min_queued = queued;
        pace.window_dropped = pace.window_dropped || !keep;
        if (now_ms - pace.window_start_ms >= kPaceWindowMs)
            end_window(pace, now_ms, written - queued);
    }
    if (keep)
        pace.last_kept_ms = now_ms;
    return keep;
}
