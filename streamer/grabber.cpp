// A screen capture on one of FFmpeg's grabber devices (x11grab): opening it at
// the frame rate with the pointer drawn and the stop callback, and decoding
// its packets (raw pixels) into frames stamped with the time they arrived.
#include "streamer.h"

#include <cstdio>
#include <mutex>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavdevice/avdevice.h>
#include <libavformat/avformat.h>
}

struct ScreenCapture {
    AVFormatContext* in = nullptr;
    AVCodecContext* dec = nullptr;
    AVPacket* pkt = nullptr;
    AVFrame* frame = nullptr;
};

namespace {

// Opens the decoder of the device's packets; 0 or FFmpeg's error code.
int open_decoder(ScreenCapture& cap)
{
    const AVStream* src = cap.in->streams[0];
    const AVCodec* codec = avcodec_find_decoder(src->codecpar->codec_id);
    if (!codec)
        return AVERROR_DECODER_NOT_FOUND;
    cap.dec = avcodec_alloc_context3(codec);
    cap.pkt = av_packet_alloc();
    cap.frame = av_frame_alloc();
    if (!cap.dec || !cap.pkt || !cap.frame)
        return AVERROR(ENOMEM);
    int ret = avcodec_parameters_to_context(cap.dec, src->codecpar);
    return ret < 0 ? ret : avcodec_open2(cap.dec, codec, nullptr);
}

}  // namespace

int open_grabber(const char* device, const char* target, int fps, AVDictionary** opts, const AVIOInterruptCB& cb,
                 ScreenCapture** cap, FrameFormat* format)
{
    static std::once_flag registered;
    std::call_once(registered, [] { avdevice_register_all(); });
    *cap = nullptr;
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
    if (ret < 0)
        return ret;
    auto* c = new ScreenCapture;
    c->in = ctx;
    if ((ret = open_decoder(*c)) < 0) {
        close_screen_capture(&c);
        return ret;
    }
    format->width = c->dec->width;
    format->height = c->dec->height;
    format->pix_fmt = c->dec->pix_fmt;
    *cap = c;
    return 0;
}

int read_screen_frame(ScreenCapture* cap, const AVFrame** frame)
{
    av_frame_unref(cap->frame);  // it may hold the previous packet's pixels
    int ret = av_read_frame(cap->in, cap->pkt);
    if (ret < 0)
        return ret;
    // The device stamps by the wall clock, which may jump; the grab has just
    // ended and takes about as long every time.
    const long long captured = steady_us();
    ret = avcodec_send_packet(cap->dec, cap->pkt);
    av_packet_unref(cap->pkt);
    if (ret < 0 || (ret = avcodec_receive_frame(cap->dec, cap->frame)) < 0)
        return ret;
    cap->frame->pts = captured;
    *frame = cap->frame;
    return 0;
}

void close_screen_capture(ScreenCapture** cap)
{
    if (!*cap)
        return;
    av_frame_free(&(*cap)->frame);
    av_packet_free(&(*cap)->pkt);
    avcodec_free_context(&(*cap)->dec);
    avformat_close_input(&(*cap)->in);
    delete *cap;
    *cap = nullptr;
}
