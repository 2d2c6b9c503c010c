// The stream's pace on the designer's uplink: whether a captured frame may be
// encoded now, and the bitrate the encoder may use, both decided from what is
// still queued for the network and how fast the link has been taking it.
// Pure functions of their arguments, so that the rules can be tested alone.
#pragma once

// The longest the network queue may hold: a frame captured while more is
// queued would reach the customer later than this, so it is not encoded.
const long long kMaxQueueMs = 250;
// Until the link has been measured, the queue may hold this much.
const long long kStartQueueBytes = 64 * 1024;
// The link is measured, and the bitrate set, over windows this long.
const long long kPaceWindowMs = 1000;
// The bitrate never goes below this: a picture that is slow to sharpen is
// still better than none.
const long long kFloorBps = 150000;

struct Pace {
    long long full_bps = 0;      // the screen's own bitrate, where the climb stops
    long long frame_ms = 0;      // the capture's frame interval
    long long bitrate = 0;       // the encoder's cap now
    long long capacity_bps = 0;  // what the link took when it was the limit; 0 until measured
    long long last_kept_ms = -1;
    // The window being measured: when it began, how many bytes the network
    // had taken by then, the least that was queued since (and in the window
    // before), and whether a frame had to wait for the queue.
    long long window_start_ms = 0;
    long long window_taken = 0;
    long long window_min_queued = -1;
    long long last_min_queued = -1;
    bool window_dropped = false;
};

// A new connection's pace: the screen's full bitrate, or, when the link was
// measured moments ago by the connection before (`known_bps`, 0: not),
// that link's share of it, so that a session started again right after a
// stop does not first flood a narrow link.
Pace pace_start(long long full_bps, int fps, long long now_ms, long long known_bps);

// Decides on a frame captured at now_ms, before it is encoded, given `written`
// bytes handed to the connection since it opened and `queued` of them not yet
// taken by the network (-1: not known). Returns whether to encode it: not
// when the queue would hold it back more than kMaxQueueMs, nor when it comes
// too soon after the last one (a capture catching up after a stall). At the
// end of each window sets pace.bitrate: a share of the measured link when
// the link was the limit, otherwise a slow climb to the screen's bitrate.
bool pace_frame(Pace& pace, long long now_ms, long long written, long long queued);
