// Internal interfaces of the streaming engine library (libmorvex): the stop
// state, the one-connection push, the screen capture, the connection's
// sending side and the ingest address.
#pragma once

#include <chrono>
#include <cstddef>

struct AVDictionary;
struct AVFormatContext;
struct AVFrame;
struct AVIOInterruptCB;

// True once exit2 has asked the running (or about to run) session to end.
bool stop_requested();

// One diagnostic line on standard error, prefixed with the library's name.
void say(const char* fmt, ...) __attribute__((format(gnu_printf, 1, 2)));

// How one connection ended.
enum PushEnd {
    kPushStopped,    // exit2 was called
    kPushNoConnect,  // the ingest could not be reached or refused the stream
    kPushDropped,    // the connection broke while streaming
    kPushFailed,     // capture or encoder failure: retrying cannot help
};

// Captures, encodes and pushes the screen to url until stopped or broken.
// Every failure is reported with say().
PushEnd push_stream(const char* url);

// A running screen capture: one file per platform (capture_win32.cpp; on
// Linux capture_posix.cpp over FFmpeg's grabber device, grabber.cpp).
struct ScreenCapture;

// What every frame of a capture is: its size and pixel format (an AVPixelFormat).
struct FrameFormat {
    int width = 0;
    int height = 0;
    int pix_fmt = -1;
};

// Opens the screen capture at fps frames per second; while it waits for a
// frame it polls cb, and gives up with AVERROR_EXIT when cb says so. On
// failure returns null with the reason in err.
ScreenCapture* open_screen_capture(int fps, const AVIOInterruptCB& cb, FrameFormat* format, char* err, size_t err_size);

// Waits for the next frame and points *frame at it, valid until the next call
// or the close; its pts is the capture time in microseconds of
// std::chrono::steady_clock. Returns 0 or FFmpeg's error code.
int read_screen_frame(ScreenCapture* cap, const AVFrame** frame);

void close_screen_capture(ScreenCapture** cap);

// Opens FFmpeg's input device `device` on `target` at fps frames per second,
// pointer drawn, with the given stop callback and further options (freed
// here), as a screen capture. Returns 0 with it in *cap, or FFmpeg's error code.
int open_grabber(const char* device, const char* target, int fps, AVDictionary** opts, const AVIOInterruptCB& cb,
                 ScreenCapture** cap, FrameFormat* format);

// Microseconds of std::chrono::steady_clock, the captures' time stamps.
inline long long steady_us()
{
    using namespace std::chrono;
    return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

// The sending side of a connection to the ingest, one file per platform
// (uplink_posix.cpp, uplink_win32.cpp): what is still queued for the network,
// and an end that throws the queue away.
struct Uplink;

// The socket send buffer the connection asks for.
extern const char* const kUplinkSendBuffer;

// Takes charge of the open connection out->pb, before anything is written
// to it. Null when the queue cannot be watched: the stream goes on without.
Uplink* open_uplink(AVFormatContext* out);

// The bytes written to the connection that the network has not taken yet
// (sent but not acknowledged included), or -1 when not known.
long long uplink_queued(const Uplink* up);

// Lets go of the connection before out->pb is closed. With `discard`, what
// is still queued is thrown away and the peer sees the end at once, instead
// of after the stale picture has drained through a slow link.
void close_uplink(Uplink** up, AVFormatContext* out, bool discard);

// The stream's width and height for a screen of the given size: even, and
// no larger than 1920 x 1080 (or 1080 x 1920), aspect ratio kept.
void stream_size(int screen_w, int screen_h, int* w, int* h);

// The ingest application address, rtmp://host:port/app, fixed at build time.
const char* ingest_base();
