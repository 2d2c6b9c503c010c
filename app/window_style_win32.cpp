// Windows: clears WS_MINIMIZEBOX | WS_MAXIMIZEBOX on the native window and
// makes Windows redraw the frame with the new style.
#include "app/window_style.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <windows.h>

void remove_minimize_maximize_boxes(SDL_Window* window)
{
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_WINDOWS ||
        info.info.win.window == nullptr)
        return;  // no native window to change: keep SDL's own style

    HWND hwnd = info.info.win.window;
    LONG_PTR style = GetWindowLongPtrA(hwnd, GWL_STYLE);
    style &= ~static_cast<LONG_PTR>(WS_MINIMIZEBOX | WS_MAXIMIZEBOX);
    SetWindowLongPtrA(hwnd, GWL_STYLE, style);
    SetWindowPos(hwnd, nullptr, 0, 0, 0, 0,
                 SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOOWNERZORDER | SWP_FRAMECHANGED);
}
