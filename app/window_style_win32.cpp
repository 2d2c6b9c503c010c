// Windows: clears WS_MINIMIZEBOX | WS_MAXIMIZEBOX on the native window and
// makes Windows redraw the frame with the new style; the display scale is the
// DPI of the monitor the window is on (the program is per-monitor aware).
#include "app/window_style.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <windows.h>

namespace {

HWND native_window(SDL_Window* window)
{
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_WINDOWS)
        return nullptr;
    return info.info.win.window;
}

}  // namespace

void remove_minimize_maximize_boxes(SDL_Window* window)
{
    HWND hwnd = native_window(window);
    if (hwnd == nullptr)
        return;  // no native window to change: keep SDL's own style

    LONG_PTR style = GetWindowLongPtrA(hwnd, GWL_STYLE);
    style &= ~static_cast<LONG_PTR>(WS_MINIMIZEBOX | WS_MAXIMIZEBOX);
    SetWindowLongPtrA(hwnd, GWL_STYLE, style);
    SetWindowPos(hwnd, nullptr, 0, 0, 0, 0,
                 SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOOWNERZORDER | SWP_FRAMECHANGED);
}

// The window class that SDL registers takes the first icon of the program
// file, which the resource script puts there.
void set_window_icon(SDL_Window*) { }

float display_scale(SDL_Window* window)
{
    // GetDpiForWindow follows the window from monitor to monitor; it exists
    // from Windows 10 1607 on, so it is looked up rather than imported. Older
    // systems have one DPI for every monitor: the screen's.
    using GetDpiForWindowFn = UINT(WINAPI*)(HWND);
    static const auto get_dpi_for_window = reinterpret_cast<GetDpiForWindowFn>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
    HWND hwnd = native_window(window);
    UINT dpi = 0;
    if (hwnd != nullptr && get_dpi_for_window != nullptr)
        dpi = get_dpi_for_window(hwnd);
    if (dpi == 0) {
        HDC screen = GetDC(nullptr);
        dpi = static_cast<UINT>(GetDeviceCaps(screen, LOGPIXELSX));
        ReleaseDC(nullptr, screen);
    }
    return dpi > 96 ? static_cast<float>(dpi) / 96.0f : 1.0f;
}
