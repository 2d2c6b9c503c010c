// One connection of a session: connect to the ingest, then capture the screen,
// encode it as low-latency H.264 and push it as FLV over RTMP until exit2 or
// until the connection breaks, at the pace the uplink allows. Everything
// opened here is closed here.
#include "pace.h"
#include "streamer.h"

#include <cstdint>
#include <cstdio>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

namespace {

const int kFps = 15;
const int kKeyframeSeconds = 2;
// A dead peer (no byte accepted or received) counts as a dropped connection
// after this long; exit2 does not wait for it (the interrupt callback does).
const char* kReadWriteTimeoutUs = "5000000";
// Constant quality, capped: a still screen costs few bits, and a pan may use
// up to the cap (the screen's bitrate, or the link's share when lower) with
// about a second of buffer, so that text stays readable while it moves.
const char* kPreset = "superfast";
const char* kQuality = "23";
const int kBufferMs = 1000;
// A link measured by a connection that ended this recently is taken as the
// next connection's starting point: a session started again after a stop,
// or a connection after a drop, is on the same uplink.
const long long kLinkKeptMs = 30000;

// The link the last connection measured, and when it ended (session thread
// only: one session runs at a time).
long long g_link_bps = 0;
long long g_link_at_ms = 0;

struct Push {
    bool abandon = false;  // makes every further network call fail at once
    AVFormatContext* out = nullptr;
    ScreenCapture* cap = nullptr;
    AVCodecContext* enc = nullptr;
    SwsContext* sws = nullptr;
    AVFrame* yuv = nullptr;
    AVPacket* pkt = nullptr;
    Uplink* up = nullptr;
    bool discard = false;  // the queue is stale: throw it away on close
    Pace pace;
    int64_t last_key_pts = AV_NOPTS_VALUE;  // the encoder's time base
};

// FFmpeg polls this while it waits on a socket (about every 100 ms) and
// before each read or write, so a stop or an abandoned connection never
// waits for a timeout.
int interrupt_cb(void* opaque)
{
    return stop_requested() || static_cast<const Push*>(opaque)->abandon;
}

const char* why(int err, char* buf, size_t size)
{
    av_strerror(err, buf, size);
    return buf;
}

// The cap on the stream for a screen of w x h: screen content compresses
// well, and about 0.1 bit per pixel and frame keeps text readable while it
// moves; bounded for tiny and huge screens.
int64_t bitrate_for(int w, int h)
{
    int64_t bps = int64_t(w) * h * kFps / 10;
    if (bps < 300000)
        bps = 300000;
    if (bps > 4000000)
        bps = 4000000;
    return bps;
}

// The encoder's cap: x264 takes a new maximum rate and buffer between frames.
void set_rate_cap(AVCodecContext* enc, long long bps)
{
    enc->rc_max_rate = bps;
    enc->rc_buffer_size = int(bps * kBufferMs / 1000);
}

void close_push(Push& p)
{
    p.abandon = true;
    close_uplink(&p.up, p.out, p.discard);
    av_packet_free(&p.pkt);
    av_frame_free(&p.yuv);
    sws_freeContext(p.sws);
    avcodec_free_context(&p.enc);
    close_screen_capture(&p.cap);
    if (p.out) {
        avio_closep(&p.out->pb);
        avformat_free_context(p.out);
        p.out = nullptr;
    }
}

// Opens the converter of the captured frames to 4:2:0 (which also scales a
// large screen down) and the H.264 encoder at the stream's size.
bool open_codecs(Push& p, const FrameFormat& src, char* err, size_t err_size)
{
    char buf[AV_ERROR_MAX_STRING_SIZE];
    int ret;
    if (src.width < 2 || src.height < 2) {
        snprintf(err, err_size, "screen too small: %dx%d", src.width, src.height);
        return false;
    }
    int w = 0, h = 0;
    stream_size(src.width, src.height, &w, &h);
    const AVCodec* x264 = avcodec_find_encoder_by_name("libx264");
    if (!x264) {
        snprintf(err, err_size, "this FFmpeg has no libx264 encoder");
        return false;
    }
    p.enc = avcodec_alloc_context3(x264);
    if (!p.enc) {
        snprintf(err, err_size, "out of memory");
        return false;
    }
    p.enc->width = w;
    p.enc->height = h;
    p.enc->pix_fmt = AV_PIX_FMT_YUV420P;
    p.enc->time_base = AVRational{1, 1000};  // capture times in milliseconds
    p.enc->framerate = AVRational{kFps, 1};
    p.enc->gop_size = kFps * kKeyframeSeconds;
    p.enc->max_b_frames = 0;
    set_rate_cap(p.enc, bitrate_for(w, h));
    p.enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;  // FLV carries it once
    AVDictionary* opts = nullptr;
    av_dict_set(&opts, "preset", kPreset, 0);
    av_dict_set(&opts, "tune", "zerolatency", 0);
    // Constrained Baseline, which phones decode in hardware.
    av_dict_set(&opts, "profile", "baseline", 0);
    av_dict_set(&opts, "crf", kQuality, 0);
    // One slice, whatever the machine: zerolatency splits each frame into a
    // slice per thread, and x264 starts a thread and a half per core, so on
    // a many-core PC every frame (a keyframe most of all) grew by the slices'
    // headers and lost their prediction across edges — more bits for a
    // worse picture on the narrow links that matter.
    p.enc->thread_count = 1;
    ret = avcodec_open2(p.enc, x264, &opts);
    av_dict_free(&opts);
    if (ret < 0) {
        snprintf(err, err_size, "cannot open the H.264 encoder: %s", why(ret, buf, sizeof buf));
        return false;
    }
    const auto src_fmt = AVPixelFormat(src.pix_fmt);
    p.sws = sws_getContext(src.width, src.height, src_fmt, w, h, AV_PIX_FMT_YUV420P, SWS_BILINEAR, nullptr, nullptr,
                           nullptr);
    p.yuv = av_frame_alloc();
    p.pkt = av_packet_alloc();
    if (!p.sws || !p.yuv || !p.pkt) {
        snprintf(err, err_size, "cannot convert %s frames", av_get_pix_fmt_name(src_fmt));
        return false;
    }
    p.yuv->format = AV_PIX_FMT_YUV420P;
    p.yuv->width = w;
    p.yuv->height = h;
    if ((ret = av_frame_get_buffer(p.yuv, 0)) < 0) {
        snprintf(err, err_size, "out of memory: %s", why(ret, buf, sizeof buf));
        return false;
    }
    return true;
}

// Sends what the encoder has ready to the ingest; returns the first write error.
int drain_encoder(Push& p)
{
    AVStream* st = p.out->streams[0];
    int ret;
    while ((ret = avcodec_receive_packet(p.enc, p.pkt)) >= 0) {
        if (p.pkt->flags & AV_PKT_FLAG_KEY)
            p.last_key_pts = p.pkt->pts;
        av_packet_rescale_ts(p.pkt, p.enc->time_base, st->time_base);
        p.pkt->stream_index = 0;
        ret = av_write_frame(p.out, p.pkt);
        av_packet_unref(p.pkt);
        if (ret < 0)
            return ret;
    }
    return ret == AVERROR(EAGAIN) || ret == AVERROR_EOF ? 0 : ret;
}

enum StepEnd { kStepOk, kStepCapture, kStepEncode, kStepWrite };

// Grabs one frame and pushes whatever it makes the encoder emit.
StepEnd push_one_frame(Push& p, int64_t& first_pts, int64_t& last_pts, int& err)
{
    const AVFrame* raw = nullptr;
    if ((err = read_screen_frame(p.cap, &raw)) < 0)
        return kStepCapture;
    const int64_t captured = raw->pts;

    // A frame the queue would hold back too long is not encoded at all: the
    // next one follows the last sent one, and the picture stays current.
    const long long queued = uplink_queued(p.up);
    const long long bitrate = p.pace.bitrate;
    const bool keep = pace_frame(p.pace, captured / 1000, avio_tell(p.out->pb), queued);
    if (p.pace.bitrate != bitrate)
        set_rate_cap(p.enc, p.pace.bitrate);
    if (!keep)
        return kStepOk;

    if ((err = av_frame_make_writable(p.yuv)) < 0)
        return kStepEncode;
    sws_scale(p.sws, raw->data, raw->linesize, 0, raw->height, p.yuv->data, p.yuv->linesize);
    if (first_pts == AV_NOPTS_VALUE)
        first_pts = captured;
    int64_t pts = av_rescale_q(captured - first_pts, AVRational{1, 1000000}, p.enc->time_base);
    if (last_pts != AV_NOPTS_VALUE && pts <= last_pts)
        pts = last_pts + 1;
    p.yuv->pts = last_pts = pts;
    // A keyframe every 2 s of time, not of frames: frames left out for the
    // queue must not keep a customer who just joined waiting for a picture.
    const bool key_due =
        p.last_key_pts == AV_NOPTS_VALUE || pts - p.last_key_pts >= int64_t(kKeyframeSeconds) * 1000;
    p.yuv->pict_type = key_due ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
    if ((err = avcodec_send_frame(p.enc, p.yuv)) < 0)
        return kStepEncode;
    if ((err = drain_encoder(p)) < 0)
        return kStepWrite;
    return kStepOk;
}

}  // namespace

PushEnd push_stream(const char* url)
{
    Push p;
    const AVIOInterruptCB cb = {interrupt_cb, &p};
    char buf[AV_ERROR_MAX_STRING_SIZE];
    char err[256] = "";

    // Connect first: the screen is grabbed only once someone takes the stream.
    int ret = avformat_alloc_output_context2(&p.out, nullptr, "flv", url);
    if (ret < 0) {
        say("failed: cannot prepare the FLV stream: %s", why(ret, buf, sizeof buf));
        return kPushFailed;
    }
    p.out->interrupt_callback = cb;
    p.out->flush_packets = 1;  // every frame leaves at once
    AVDictionary* opts = nullptr;
    av_dict_set(&opts, "rw_timeout", kReadWriteTimeoutUs, 0);
    av_dict_set(&opts, "tcp_nodelay", "1", 0);
    av_dict_set(&opts, "send_buffer_size", kUplinkSendBuffer, 0);
    av_dict_set(&opts, "rtmp_live", "live", 0);
    ret = avio_open2(&p.out->pb, url, AVIO_FLAG_WRITE, &p.out->interrupt_callback, &opts);
    av_dict_free(&opts);
    if (ret < 0) {
        close_push(p);
        if (stop_requested())
            return kPushStopped;
        say("cannot connect to %s: %s", ingest_base(), why(ret, buf, sizeof buf));
        return kPushNoConnect;
    }
    p.up = open_uplink(p.out);

    FrameFormat format;
    p.cap = open_screen_capture(kFps, cb, &format, err, sizeof err);
    if (!p.cap || !open_codecs(p, format, err, sizeof err)) {
        close_push(p);
        if (stop_requested())
            return kPushStopped;
        say("failed: %s", err);
        return kPushFailed;
    }
    // A stop that came while the capture and encoder opened ends the session
    // before anything is published: it has not streamed, nor failed.
    if (stop_requested()) {
        close_push(p);
        return kPushStopped;
    }
    AVStream* st = avformat_new_stream(p.out, nullptr);
    ret = st ? avcodec_parameters_from_context(st->codecpar, p.enc) : AVERROR(ENOMEM);
    if (st)
        st->time_base = p.enc->time_base;
    if (ret >= 0)
        ret = avformat_write_header(p.out, nullptr);
    if (ret < 0) {
        close_push(p);
        if (stop_requested())
            return kPushStopped;
        say("cannot start the stream on %s: %s", ingest_base(), why(ret, buf, sizeof buf));
        return kPushNoConnect;
    }
    say("connected (%dx%d, %d fps, up to %lld kbit/s)", p.enc->width, p.enc->height, kFps,
        static_cast<long long>(p.enc->rc_max_rate / 1000));
    const long long now = steady_us() / 1000;
    p.pace = pace_start(p.enc->rc_max_rate, kFps, now, now - g_link_at_ms < kLinkKeptMs ? g_link_bps : 0);
    set_rate_cap(p.enc, p.pace.bitrate);

    PushEnd end = kPushStopped;
    int64_t first_pts = AV_NOPTS_VALUE, last_pts = AV_NOPTS_VALUE;
    while (!stop_requested()) {
        StepEnd step = push_one_frame(p, first_pts, last_pts, ret);
        if (step == kStepOk)
            continue;
        if (stop_requested())
            break;
        if (step == kStepWrite) {
            say("dropped: %s", why(ret, buf, sizeof buf));
            end = kPushDropped;
        } else {
            say("failed: %s: %s", step == kStepCapture ? "screen capture" : "encoder", why(ret, buf, sizeof buf));
            end = kPushFailed;
        }
        break;
    }
    // The trailer only matters to a live peer; after a stop or an error it
    // would block on the same socket again.
    if (end == kPushFailed && !p.out->pb->error)
        av_write_trailer(p.out);
    // After a stop, what is still queued is a picture the designer has
    // already ended: the customers must not watch it drain, and the ingest
    // must free the stream's name for the next session at once. After a
    // drop it can no longer arrive.
    p.discard = end != kPushFailed;
    g_link_bps = p.pace.capacity_bps;
    g_link_at_ms = steady_us() / 1000;
    close_push(p);
    return end;
}
