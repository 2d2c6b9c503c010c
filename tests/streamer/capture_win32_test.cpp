// The Windows screen capture: the thread that opens it becomes per-monitor DPI
// aware (so that at any display scaling it sees physical pixels), the thread
// that asked for nothing keeps its own awareness, and the frames cover the
// whole primary monitor as that aware thread measures it. Frames come on the
// frame rate's ticks, stamped with the steady clock; after a stall the missed
// ticks are skipped, not caught up in a burst; a stop ends a wait at once.
// The pointer is drawn in, its hot spot where the pointer is.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <thread>
#include <vector>

#include <windows.h>

#include "streamer.h"

extern "C" {
#include <libavformat/avio.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
}

namespace {

int never_interrupt(void*)
{
    return 0;
}

const AVIOInterruptCB kNoStop = {never_interrupt, nullptr};

DPI_AWARENESS thread_awareness()
{
    return GetAwarenessFromDpiAwarenessContext(GetThreadDpiAwarenessContext());
}

TEST(CaptureWin32, GrabsThePrimaryMonitorFromAPerMonitorAwareThread)
{
    const DPI_AWARENESS before = thread_awareness();
    DPI_AWARENESS during = DPI_AWARENESS_INVALID;
    int screen_w = 0, screen_h = 0;
    FrameFormat format;
    int frame_w = 0, frame_h = 0, frame_fmt = -1, read = -1;
    char err[256] = "";
    std::thread session([&] {
        ScreenCapture* cap = open_screen_capture(15, kNoStop, &format, err, sizeof err);
        during = thread_awareness();
        screen_w = GetSystemMetrics(SM_CXSCREEN);
        screen_h = GetSystemMetrics(SM_CYSCREEN);
        const AVFrame* frame = nullptr;
        if (cap && (read = read_screen_frame(cap, &frame)) == 0) {
            frame_w = frame->width;
            frame_h = frame->height;
            frame_fmt = frame->format;
        }
        close_screen_capture(&cap);
    });
    session.join();
    ASSERT_STREQ(err, "");
    EXPECT_EQ(during, DPI_AWARENESS_PER_MONITOR_AWARE);
    EXPECT_EQ(thread_awareness(), before);
    EXPECT_GT(screen_w, 0);
    EXPECT_EQ(format.width, screen_w);
    EXPECT_EQ(format.height, screen_h);
    ASSERT_EQ(read, 0);
    EXPECT_EQ(frame_w, screen_w);
    EXPECT_EQ(frame_h, screen_h);
    EXPECT_EQ(frame_fmt, format.pix_fmt);
}

// Reads one frame, which must come; returns its time stamp.
long long frame_pts(ScreenCapture* cap)
{
    const AVFrame* frame = nullptr;
    EXPECT_EQ(read_screen_frame(cap, &frame), 0);
    return frame ? frame->pts : 0;
}

TEST(CaptureWin32, KeepsToTheFrameRateAndSkipsTheTicksAStallMissed)
{
    const long long period = 1000000 / 15;
    FrameFormat format;
    char err[256] = "";
    ScreenCapture* cap = open_screen_capture(15, kNoStop, &format, err, sizeof err);
    ASSERT_TRUE(cap) << err;

    const long long asked = steady_us();
    long long pts = frame_pts(cap);
    EXPECT_GE(pts, asked);  // the steady clock's time of the grab
    EXPECT_LE(pts, steady_us());
    for (int i = 0; i < 3; ++i) {
        const long long prev = pts;
        pts = frame_pts(cap);
        EXPECT_GE(pts - prev, period / 2) << "frame " << i + 1;
    }

    // Half a second without reading (a slow encoder) misses seven ticks.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const long long resumed = steady_us();
    for (int i = 0; i < 3; ++i)
        pts = frame_pts(cap);
    // The first frame at once, the next on the following tick, the third a
    // period later: a catch-up would hand all three at once.
    EXPECT_GE(steady_us() - resumed, period);
    EXPECT_GE(pts - resumed, period);
    close_screen_capture(&cap);
}

long long g_stop_at_us;

int stop_at_deadline(void*)
{
    return steady_us() >= g_stop_at_us;
}

TEST(CaptureWin32, AStopEndsTheWaitForTheNextFrame)
{
    FrameFormat format;
    char err[256] = "";
    const AVIOInterruptCB cb = {stop_at_deadline, nullptr};
    g_stop_at_us = steady_us() + 10000000;
    ScreenCapture* cap = open_screen_capture(1, cb, &format, err, sizeof err);  // a frame a second
    ASSERT_TRUE(cap) << err;
    frame_pts(cap);
    g_stop_at_us = steady_us() + 100000;
    const AVFrame* frame = nullptr;
    EXPECT_EQ(read_screen_frame(cap, &frame), AVERROR_EXIT);
    const long long late_ms = (steady_us() - g_stop_at_us) / 1000;
    EXPECT_LT(late_ms, 100) << "the wait went on after the stop";
    close_screen_capture(&cap);
}

// The pixel at x, y of a BGR0 frame.
uint32_t pixel(const AVFrame* f, int x, int y)
{
    return reinterpret_cast<const uint32_t*>(f->data[0] + y * f->linesize[0])[x];
}

TEST(CaptureWin32, DrawsThePointerWithItsHotSpotOnThePointersPosition)
{
    FrameFormat format;
    char err[256] = "";
    ScreenCapture* cap = open_screen_capture(15, kNoStop, &format, err, sizeof err);
    ASSERT_TRUE(cap) << err;
    ASSERT_GE(format.width, 400);
    ASSERT_GE(format.height, 300);
    // The pointer Windows shows is the foreground window's: a tiny window of
    // this thread whose pointer is the cross, whose hot spot is its centre.
    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"capture_test_pointer";
    wc.hCursor = LoadCursor(nullptr, IDC_CROSS);
    ASSERT_TRUE(RegisterClassW(&wc));
    HWND window = CreateWindowExW(WS_EX_TOPMOST | WS_EX_TOOLWINDOW, wc.lpszClassName, L"", WS_POPUP | WS_VISIBLE, 0, 0,
                                  1, 1, nullptr, nullptr, wc.hInstance, nullptr);
    ASSERT_TRUE(window);
    SetForegroundWindow(window);
    SetCursor(wc.hCursor);

    // The same spot with the pointer on it and with the pointer far away.
    const POINT at = {format.width / 4, format.height / 3};
    const AVFrame* frame = nullptr;
    std::vector<uint32_t> with, without;
    for (auto* pixels : {&with, &without}) {
        SetCursorPos(pixels == &with ? at.x : format.width - 1, pixels == &with ? at.y : format.height - 1);
        ASSERT_EQ(read_screen_frame(cap, &frame), 0);
        for (int y = at.y - 48; y < at.y + 48; ++y)
            for (int x = at.x - 48; x < at.x + 48; ++x)
                pixels->push_back(pixel(frame, x, y));
    }
    DestroyWindow(window);
    UnregisterClassW(wc.lpszClassName, wc.hInstance);
    close_screen_capture(&cap);

    // Where the two differ is the drawn pointer: around the position, not
    // to its lower right as a pointer drawn from its corner would be.
    int left = 96, right = -1, top = 96, bottom = -1;
    for (int i = 0; i < 96 * 96; ++i) {
        if (with[i] == without[i])
            continue;
        left = std::min(left, i % 96);
        right = std::max(right, i % 96);
        top = std::min(top, i / 96);
        bottom = std::max(bottom, i / 96);
    }
    ASSERT_GE(right, 0) << "no pointer drawn";
    EXPECT_LT(left, 48);
    EXPECT_GT(right, 48);
    EXPECT_LT(top, 48);
    EXPECT_GT(bottom, 48);
}

}  // namespace
