// The screen capture of one test build of the engine: it opens only once
// exit2 has been called (or after 10 s), so that the stop lands after the
// connection to the ingest and before the stream's header, every time. Then
// it opens x11grab like the real one or, with MORVEX_TEST_CAPTURE_INTERRUPTED
// set, gives up as an open that polls the stop callback would.
#include "streamer.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

extern "C" {
#include <libavformat/avio.h>
}

ScreenCapture* open_screen_capture(int fps, const AVIOInterruptCB& cb, FrameFormat* format, char* err, size_t err_size)
{
    for (int waited = 0; waited < 10000 && !stop_requested(); waited += 10)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (getenv("MORVEX_TEST_CAPTURE_INTERRUPTED") && cb.callback(cb.opaque)) {
        snprintf(err, err_size, "cannot capture: interrupted");
        return nullptr;
    }
    const char* display = getenv("DISPLAY");
    AVDictionary* opts = nullptr;
    ScreenCapture* cap = nullptr;
    if (open_grabber("x11grab", display ? display : "", fps, &opts, cb, &cap, format) < 0)
        snprintf(err, err_size, "cannot capture display %s", display ? display : "");
    return cap;
}
