// The Windows screen grab: the thread that opens it becomes per-monitor DPI
// aware (so that at any display scaling it sees physical pixels), the thread
// that asked for nothing keeps its own awareness, and the grab covers the
// whole primary monitor as that aware thread measures it.
#include <gtest/gtest.h>

#include <thread>

#include <windows.h>

#include "streamer.h"

extern "C" {
#include <libavdevice/avdevice.h>
#include <libavformat/avformat.h>
}

namespace {

int never_interrupt(void*)
{
    return 0;
}

DPI_AWARENESS thread_awareness()
{
    return GetAwarenessFromDpiAwarenessContext(GetThreadDpiAwarenessContext());
}

TEST(CaptureWin32, OpensThePrimaryMonitorFromAPerMonitorAwareThread)
{
    avdevice_register_all();
    const DPI_AWARENESS before = thread_awareness();
    DPI_AWARENESS during = DPI_AWARENESS_INVALID;
    int screen_w = 0, screen_h = 0, grab_w = 0, grab_h = 0;
    char err[256] = "";
    std::thread session([&] {
        const AVIOInterruptCB cb = {never_interrupt, nullptr};
        AVFormatContext* in = open_screen_capture(15, cb, err, sizeof err);
        during = thread_awareness();
        screen_w = GetSystemMetrics(SM_CXSCREEN);
        screen_h = GetSystemMetrics(SM_CYSCREEN);
        if (in) {
            grab_w = in->streams[0]->codecpar->width;
            grab_h = in->streams[0]->codecpar->height;
            avformat_close_input(&in);
        }
    });
    session.join();
    ASSERT_STREQ(err, "");
    EXPECT_EQ(during, DPI_AWARENESS_PER_MONITOR_AWARE);
    EXPECT_EQ(thread_awareness(), before);
    EXPECT_GT(screen_w, 0);
    EXPECT_EQ(grab_w, screen_w);
    EXPECT_EQ(grab_h, screen_h);
}

}  // namespace
