// Screen capture on X11: FFmpeg's x11grab device (grabber.cpp) on the display
// named by the environment.
#include "streamer.h"

#include <cstdio>
#include <cstdlib>

extern "C" {
#include <libavutil/error.h>
}

// On failure returns null with the reason in err; format is filled in only on success.
ScreenCapture* open_screen_capture(int fps, const AVIOInterruptCB& cb, FrameFormat* format, char* err, size_t err_size)
{
    const char* display = getenv("DISPLAY");
    if (!display || !*display) {
        snprintf(err, err_size, "no X display (DISPLAY is not set)");
        return nullptr;
    }
    // Left empty: open_grabber adds its own options and frees the dictionary on every path.
    AVDictionary* opts = nullptr;
    ScreenCapture* cap = nullptr;
    int ret = open_grabber("x11grab", display, fps, &opts, cb, &cap, format);
    if (ret < 0) {
        char why[AV_ERROR_MAX_STRING_SIZE];
        av_strerror(ret, why, sizeof why);
        snprintf(err, err_size, "cannot capture display %s: %s", display, why);
    }
    // Still null after a failure, as open_grabber sets it only once the decoder is open.
    return cap;
}
