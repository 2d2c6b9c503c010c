// Screen capture on Windows: FFmpeg's GDI grabber on the primary monitor,
// in physical pixels.
#include "streamer.h"

#include <windows.h>

#include <cstdio>

extern "C" {
#include <libavformat/avformat.h>
}

namespace {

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

}  // namespace

AVFormatContext* open_screen_capture(int fps, const AVIOInterruptCB& cb, char* err, size_t err_size)
{
    make_thread_dpi_aware();
    // The primary monitor's top-left corner is the desktop's origin.
    const int w = GetSystemMetrics(SM_CXSCREEN), h = GetSystemMetrics(SM_CYSCREEN);
    if (w <= 0 || h <= 0) {
        snprintf(err, err_size, "no desktop to capture");
        return nullptr;
    }
    char size[32];
    snprintf(size, sizeof size, "%dx%d", w, h);
    AVDictionary* opts = nullptr;
    av_dict_set(&opts, "video_size", size, 0);
    av_dict_set(&opts, "offset_x", "0", 0);
    av_dict_set(&opts, "offset_y", "0", 0);
    AVFormatContext* in = nullptr;
    int ret = open_grabber("gdigrab", "desktop", fps, &opts, cb, &in);
    // The grabber sends BMP images and leaves their size and pixel format
    // to the decoder: learn them from the first frame (kept for reading).
    if (ret >= 0 && (ret = avformat_find_stream_info(in, nullptr)) < 0)
        avformat_close_input(&in);
    if (ret < 0) {
        char why[AV_ERROR_MAX_STRING_SIZE];
        av_strerror(ret, why, sizeof why);
        snprintf(err, err_size, "cannot capture the desktop (%s): %s", size, why);
    }
    return in;
}
