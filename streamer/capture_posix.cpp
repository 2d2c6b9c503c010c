// Screen capture on X11: FFmpeg's x11grab device on the display named by the
// environment, pointer included so the customer can follow it.
#include "streamer.h"

#include <cstdio>
#include <cstdlib>

extern "C" {
#include <libavdevice/avdevice.h>
#include <libavformat/avformat.h>
}

AVFormatContext* open_screen_capture(int fps, const AVIOInterruptCB& cb, char* err, size_t err_size)
{
    const char* display = getenv("DISPLAY");
    if (!display || !*display) {
        snprintf(err, err_size, "no X display (DISPLAY is not set)");
        return nullptr;
    }
    const AVInputFormat* grab = av_find_input_format("x11grab");
    if (!grab) {
        snprintf(err, err_size, "this FFmpeg has no x11grab device");
        return nullptr;
    }
    AVFormatContext* in = avformat_alloc_context();
    if (!in) {
        snprintf(err, err_size, "out of memory");
        return nullptr;
    }
    in->interrupt_callback = cb;
    char rate[16];
    snprintf(rate, sizeof rate, "%d", fps);
    AVDictionary* opts = nullptr;
    av_dict_set(&opts, "framerate", rate, 0);
    av_dict_set(&opts, "draw_mouse", "1", 0);
    int ret = avformat_open_input(&in, display, grab, &opts);  // frees in on failure
    av_dict_free(&opts);
    if (ret < 0) {
        char why[AV_ERROR_MAX_STRING_SIZE];
        av_strerror(ret, why, sizeof why);
        snprintf(err, err_size, "cannot capture display %s: %s", display, why);
        return nullptr;
    }
    return in;
}
