// Screen capture on Windows: the primary monitor in physical pixels, copied by
// GDI into one DIB section that every frame points at, with the pointer drawn
// in, on the capture's own schedule at the frame rate.
#include "streamer.h"

#include <windows.h>

#include <cstdio>

extern "C" {
#include <libavformat/avio.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
}

struct ScreenCapture {
    AVIOInterruptCB cb;
    HDC screen = nullptr;
    HDC mem = nullptr;  // holds the DIB section: BitBlt and the pointer draw into it
    HBITMAP dib = nullptr;
    HGDIOBJ old_bitmap = nullptr;
    AVFrame* frame = nullptr;  // its pixels are the DIB section's
    long long period_us = 0;
    long long due_us = 0;  // when the next frame is to be grabbed
};

namespace {

// A wait for the next frame asks the stop callback this often, so that a
// stop never waits for a slow frame rate.
const long long kPollUs = 10000;

// Without this, Windows hands a thread that is not DPI aware a virtual
// screen at 96 DPI: at 150 % scaling the grab would cover two thirds of the
// screen. Only this thread (the session's own) changes; the panel keeps its
// awareness. The call exists from Windows 10 1607 on; older systems do not
// scale per monitor and need nothing.
void make_thread_dpi_aware()
{
    using SetContext = DPI_AWARENESS_CONTEXT(WINAPI*)(DPI_AWARENESS_CONTEXT);
    HMODULE user32 = GetModuleHandleW(L"user32.dll");
    auto set = user32 ? reinterpret_cast<SetContext>(
                            reinterpret_cast<void*>(GetProcAddress(user32, "SetThreadDpiAwarenessContext")))
                      : nullptr;
    if (!set)
        return;
    // Per-monitor v2 came with Windows 10 1703; 1607 knows only the first form.
    if (!set(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2))
        set(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE);
}

bool interrupted(const AVIOInterruptCB& cb)
{
    return cb.callback && cb.callback(cb.opaque);
}

// Sleeps until due (steady_us), asking cb meanwhile; false when it says stop.
bool wait_until(long long due, const AVIOInterruptCB& cb)
{
    for (long long now = steady_us(); now < due; now = steady_us()) {
        if (interrupted(cb))
            return false;
        const long long us = due - now < kPollUs ? due - now : kPollUs;
        // Whole milliseconds, rounded up: Windows sleeps no finer. Sleep
        // itself, not the C++ library's sleep, which waits on an event
        // (under Wine a round trip to its server every time).
        Sleep(DWORD((us + 999) / 1000));
    }
    return !interrupted(cb);
}

// The pointer as Windows shows it, its hot spot on the pointer's position.
// The screen's image has no pointer in it: the display hardware overlays it.
void draw_pointer(HDC dc)
{
    CURSORINFO info{};
    info.cbSize = sizeof info;
    if (!GetCursorInfo(&info) || !(info.flags & CURSOR_SHOWING) || !info.hCursor)
        return;
    ICONINFO icon{};
    if (!GetIconInfo(info.hCursor, &icon))
        return;
    // Copies of the pointer's bitmaps, made for the caller.
    if (icon.hbmMask)
        DeleteObject(icon.hbmMask);
    if (icon.hbmColor)
        DeleteObject(icon.hbmColor);
    // The primary monitor's top-left corner is the desktop's origin.
    DrawIconEx(dc, info.ptScreenPos.x - int(icon.xHotspot), info.ptScreenPos.y - int(icon.yHotspot), info.hCursor, 0, 0,
               0, nullptr, DI_NORMAL);
}

}  // namespace

ScreenCapture* open_screen_capture(int fps, const AVIOInterruptCB& cb, FrameFormat* format, char* err, size_t err_size)
{
    make_thread_dpi_aware();
    const int w = GetSystemMetrics(SM_CXSCREEN), h = GetSystemMetrics(SM_CYSCREEN);
    if (w <= 0 || h <= 0) {
        snprintf(err, err_size, "no desktop to capture");
        return nullptr;
    }
    auto* cap = new ScreenCapture;
    cap->cb = cb;
    cap->period_us = 1000000 / fps;
    cap->due_us = steady_us();
    // Top-down rows of 32-bit pixels: the layout of an FFmpeg BGR0 frame.
    BITMAPINFO bmi{};
    bmi.bmiHeader.biSize = sizeof bmi.bmiHeader;
    bmi.bmiHeader.biWidth = w;
    bmi.bmiHeader.biHeight = -h;
    bmi.bmiHeader.biPlanes = 1;
    bmi.bmiHeader.biBitCount = 32;
    bmi.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    cap->screen = GetDC(nullptr);
    cap->mem = cap->screen ? CreateCompatibleDC(cap->screen) : nullptr;
    cap->dib = cap->mem ? CreateDIBSection(cap->mem, &bmi, DIB_RGB_COLORS, &bits, nullptr, 0) : nullptr;
    if (!cap->dib) {
        snprintf(err, err_size, "cannot capture the desktop (%dx%d): GDI error %lu", w, h, GetLastError());
        close_screen_capture(&cap);
        return nullptr;
    }
    cap->old_bitmap = SelectObject(cap->mem, cap->dib);
    if (!(cap->frame = av_frame_alloc())) {
        snprintf(err, err_size, "out of memory");
        close_screen_capture(&cap);
        return nullptr;
    }
    cap->frame->format = AV_PIX_FMT_BGR0;
    cap->frame->width = w;
    cap->frame->height = h;
    cap->frame->data[0] = static_cast<uint8_t*>(bits);
    cap->frame->linesize[0] = w * 4;
    format->width = w;
    format->height = h;
    format->pix_fmt = AV_PIX_FMT_BGR0;
    return cap;
}

int read_screen_frame(ScreenCapture* cap, const AVFrame** frame)
{
    if (!wait_until(cap->due_us, cap->cb))
        return AVERROR_EXIT;
    const long long captured = steady_us();
    // CAPTUREBLT takes layered windows (menus, tooltips, translucent
    // windows) along, as the screen shows them.
    if (!BitBlt(cap->mem, 0, 0, cap->frame->width, cap->frame->height, cap->screen, 0, 0, SRCCOPY | CAPTUREBLT))
        return AVERROR(EIO);
    draw_pointer(cap->mem);
    GdiFlush();  // the pixels are read directly: GDI's batched work must be done
    cap->frame->pts = captured;
    // The next tick of the schedule: after a stall (a slow encoder, a busy
    // machine) the missed ticks are skipped, not grabbed in a burst of
    // near-identical frames that the encoder and the link would pay for.
    cap->due_us += ((captured - cap->due_us) / cap->period_us + 1) * cap->period_us;
    *frame = cap->frame;
    return 0;
}

void close_screen_capture(ScreenCapture** cap)
{
    ScreenCapture* c = *cap;
    if (!c)
        return;
    av_frame_free(&c->frame);  // leaves the DIB section's pixels alone: it does not own them
    if (c->old_bitmap)
        SelectObject(c->mem, c->old_bitmap);
    if (c->dib)
        DeleteObject(c->dib);
    if (c->mem)
        DeleteDC(c->mem);
    if (c->screen)
        ReleaseDC(nullptr, c->screen);
    delete c;
    *cap = nullptr;
}
