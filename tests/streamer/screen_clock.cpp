// Paints the current time into the X screen and reads it back from decoded
// video frames, for glass-to-glass latency; its painting also keeps the screen
// busy so the encoder has real work.
//   screen_clock paint          until killed: time bars at the top left,
//                               moving coloured blocks below them
//   screen_clock read W H       reads gray W x H raw frames on stdin and prints
//                               the latency of each frame whose bars decode,
//                               then "frames N median MS p90 MS"
// The time is the monotonic clock in ms modulo 2^24, one bit per 40x40 block,
// with the inverted bits in a second row so a damaged frame is recognised.
#include <X11/Xlib.h>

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

unsigned now_ms()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return unsigned((ts.tv_sec * 1000LL + ts.tv_nsec / 1000000) & kMask);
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
                XFillRectangle(dpy, win, gc, rand() % w, 2 * kBlock + rand() % (h - 2 * kBlock),
                               20 + rand() % 200, 20 + rand() % 120);
            }
        }
        XSync(dpy, False);  // drawn before the next time stamp is taken
        usleep(2000);
    }
}

int read_frames(int w, int h)
{
    std::vector<unsigned char> frame(size_t(w) * h);
    std::vector<unsigned> lat;
    while (fread(frame.data(), 1, frame.size(), stdin) == frame.size()) {
        unsigned got = now_ms();
        unsigned value = 0;
        bool ok = w >= kBits * kBlock && h >= 2 * kBlock;
        for (int i = 0; ok && i < kBits; ++i) {
            int x = i * kBlock + kBlock / 2;
            bool bit = frame[size_t(kBlock / 2) * w + x] > 128;
            bool inv = frame[size_t(kBlock + kBlock / 2) * w + x] > 128;
            ok = bit != inv;
            value = value << 1 | (bit ? 1 : 0);
        }
        if (!ok) continue;
        unsigned ms = (got - value) & kMask;
        if (ms > 10000) continue;  // not a time stamp of this run
        lat.push_back(ms);
        printf("latency %u\n", ms);
    }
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
    if (argc == 2 && !strcmp(argv[1], "paint")) return paint();
    if (argc == 4 && !strcmp(argv[1], "read")) return read_frames(atoi(argv[2]), atoi(argv[3]));
    fprintf(stderr, "usage: %s paint | read WIDTH HEIGHT\n", argv[0]);
    return 2;
}
