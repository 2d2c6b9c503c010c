// Paints the current time into the X screen and reads it back from decoded
// video frames, for glass-to-glass latency; its painting also keeps the screen
// busy so the encoder has real work.
//   screen_clock paint          until killed: time bars at the top left,
//                               moving coloured blocks below them
//   screen_clock read URL SECS  plays the live stream at URL for SECS seconds,
//                               decoding it itself (no player's buffering),
//                               and prints "packet AT BYTES PTS" for each video
//                               packet, "latency MS at AT" for each frame whose
//                               bars decode, then "frames N median MS p90 MS"
//   screen_clock now            prints the monotonic clock in ms
// AT is the monotonic clock in ms when the packet or frame arrived, the same
// clock as "now" and as the test host's "host: clock" line, so that scripts
// can cut the stream into periods (before and after a stop, a change of the
// link) and count frames and bytes per second of wall time; PTS is the
// packet's time stamp in ms, its time in the stream.
// The time is the monotonic clock in ms modulo 2^24, one bit per 40x40 block,
// with the inverted bits in a second row so a damaged frame is recognised.
#include <X11/Xlib.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>
#include <unistd.h>

namespace {

const int kBits = 24;
const int kBlock = 40;
const unsigned kMask = (1u << kBits) - 1;
// A frame this late is taken for a damaged one; a choked link may still
// deliver frames many seconds old, and those must count.
const unsigned kOldestMs = 60000;

long long mono_ms()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000LL + ts.tv_nsec / 1000000;
}

unsigned now_ms()
{
    return unsigned(mono_ms() & kMask);
}

// Ends a read blocked on a stalled stream (a publisher that stopped sending,
// a link that carries nothing) at the deadline instead of never.
int past_deadline(void* deadline)
{
    return mono_ms() >= *static_cast<const long long*>(deadline);
}

int paint()
{
    Display* dpy = XOpenDisplay(nullptr);
    if (!dpy) {
        fprintf(stderr, "screen_clock: cannot open the display\n");
        return 1;
    }
    int scr = DefaultScreen(dpy);
    int w = DisplayWidth(dpy, scr), h = DisplayHeight(dpy, scr);
    Window win = XCreateSimpleWindow(dpy, RootWindow(dpy, scr), 0, 0, w, h, 0, 0, 0);
    XSetWindowAttributes attrs;
    attrs.override_redirect = True;
    XChangeWindowAttributes(dpy, win, CWOverrideRedirect, &attrs);
    XMapRaised(dpy, win);
    GC gc = XCreateGC(dpy, win, 0, nullptr);
    unsigned last_motion = 0;
    srand(1);
    for (;;) {
        unsigned t = now_ms();
        for (int i = 0; i < kBits; ++i) {
            bool one = (t >> (kBits - 1 - i)) & 1;
            XSetForeground(dpy, gc, one ? 0xffffff : 0x000000);
            XFillRectangle(dpy, win, gc, i * kBlock, 0, kBlock, kBlock);
            XSetForeground(dpy, gc, one ? 0x000000 : 0xffffff);
            XFillRectangle(dpy, win, gc, i * kBlock, kBlock, kBlock, kBlock);
        }
        if (t - last_motion >= 66 && h > 3 * kBlock) {  // about 15 changes a second
            last_motion = t;
            for (int n = 0; n < 40; ++n) {
                XSetForeground(dpy, gc, ((unsigned long)rand() << 8 ^ rand()) & 0xffffff);
                XFillRectangle(dpy, win, gc, rand() % w, 2 * kBlock + rand() % (h - 2 * kBlock), 20 + rand() % 200,
                               20 + rand() % 120);
            }
        }
        XSync(dpy, False);  // drawn before the next time stamp is taken
        usleep(2000);
    }
}

// The time stamp painted into a decoded frame, from its luma plane; false
// when the bars are damaged or not there.
bool read_stamp(const AVFrame* f, unsigned& value)
{
    if (f->width < kBits * kBlock || f->height < 2 * kBlock)
        return false;
    value = 0;
    for (int i = 0; i < kBits; ++i) {
        int x = i * kBlock + kBlock / 2;
        bool bit = f->data[0][(kBlock / 2) * f->linesize[0] + x] > 128;
        bool inv = f->data[0][(kBlock + kBlock / 2) * f->linesize[0] + x] > 128;
        if (bit == inv)
            return false;
        value = value << 1 | (bit ? 1 : 0);
    }
    return true;
}

int read_stream(const char* url, int seconds)
{
    // Scripts kill a reader that outlives them; each line must be in its file by then.
    setvbuf(stdout, nullptr, _IOLBF, 0);
    av_log_set_level(AV_LOG_ERROR);
    long long deadline = mono_ms() + seconds * 1000LL;
    AVFormatContext* in = avformat_alloc_context();
    in->interrupt_callback = AVIOInterruptCB{past_deadline, &deadline};
    AVDictionary* opts = nullptr;
    av_dict_set(&opts, "fflags", "nobuffer", 0);
    av_dict_set(&opts, "probesize", "32", 0);
    av_dict_set(&opts, "analyzeduration", "0", 0);
    if (avformat_open_input(&in, url, nullptr, &opts) < 0 || avformat_find_stream_info(in, nullptr) < 0) {
        fprintf(stderr, "screen_clock: cannot play %s\n", url);
        return 1;
    }
    av_dict_free(&opts);
    int vs = av_find_best_stream(in, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    const AVCodec* codec = vs >= 0 ? avcodec_find_decoder(in->streams[vs]->codecpar->codec_id) : nullptr;
    if (!codec) {
        fprintf(stderr, "screen_clock: no video in %s\n", url);
        return 1;
    }
    AVCodecContext* dec = avcodec_alloc_context3(codec);
    avcodec_parameters_to_context(dec, in->streams[vs]->codecpar);
    dec->flags |= AV_CODEC_FLAG_LOW_DELAY;
    dec->thread_count = 1;  // frame threads would hold frames back
    avcodec_open2(dec, codec, nullptr);
    AVPacket* pkt = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    std::vector<unsigned> lat;
    const AVRational ms_tb = {1, 1000};
    while (mono_ms() < deadline && av_read_frame(in, pkt) >= 0) {
        if (pkt->stream_index != vs) {
            av_packet_unref(pkt);
            continue;
        }
        const long long pts = pkt->pts == AV_NOPTS_VALUE ? -1 : av_rescale_q(pkt->pts, in->streams[vs]->time_base, ms_tb);
        printf("packet %lld %d %lld\n", mono_ms(), pkt->size, pts);
        if (avcodec_send_packet(dec, pkt) >= 0) {
            while (avcodec_receive_frame(dec, frame) >= 0) {
                unsigned value, ms;
                if (read_stamp(frame, value) && (ms = (now_ms() - value) & kMask) < kOldestMs) {
                    lat.push_back(ms);
                    printf("latency %u at %lld\n", ms, mono_ms());
                }
            }
        }
        av_packet_unref(pkt);
    }
    av_frame_free(&frame);
    av_packet_free(&pkt);
    avcodec_free_context(&dec);
    avformat_close_input(&in);
    if (lat.empty()) {
        printf("frames 0\n");
        return 1;
    }
    std::sort(lat.begin(), lat.end());
    printf("frames %zu median %u p90 %u\n", lat.size(), lat[lat.size() / 2], lat[lat.size() * 9 / 10]);
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 2 && !strcmp(argv[1], "paint"))
        return paint();
    if (argc == 4 && !strcmp(argv[1], "read"))
        return read_stream(argv[2], atoi(argv[3]));
    if (argc == 2 && !strcmp(argv[1], "now")) {
        printf("%lld\n", mono_ms());
        return 0;
    }
    fprintf(stderr, "usage: %s paint | read URL SECONDS | now\n", argv[0]);
    return 2;
}
