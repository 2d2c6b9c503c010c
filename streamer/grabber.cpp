// Opening FFmpeg's screen grabber device, the part both platforms' captures
// share: the frame rate, the pointer drawn, the stop callback.
#include "streamer.h"

#include <cstdio>

extern "C" {
#include <libavdevice/avdevice.h>
#include <libavformat/avformat.h>
}

int open_grabber(const char* device, const char* target, int fps, AVDictionary** opts, const AVIOInterruptCB& cb,
                 AVFormatContext** in)
{
    *in = nullptr;
    const AVInputFormat* grab = av_find_input_format(device);
    AVFormatContext* ctx = grab ? avformat_alloc_context() : nullptr;
    if (!ctx) {
        av_dict_free(opts);
        return grab ? AVERROR(ENOMEM) : AVERROR_DEMUXER_NOT_FOUND;
    }
    ctx->interrupt_callback = cb;
    char rate[16];
    snprintf(rate, sizeof rate, "%d", fps);
    av_dict_set(opts, "framerate", rate, 0);
    av_dict_set(opts, "draw_mouse", "1", 0);                  // so the customer can follow it
    int ret = avformat_open_input(&ctx, target, grab, opts);  // frees ctx on failure
    av_dict_free(opts);
    if (ret >= 0)
        *in = ctx;
    return ret;
}
