// X11: the title-bar boxes belong to the window manager, which reads the
// window's Motif hints for the functions it may offer; the display scale is
// the desktop's Xft.dpi resource, the setting GTK and Qt programs follow.
// Other video drivers keep the window as SDL made it, at scale 1. The icon is
// the program's 64-pixel image, built into it (window_icon.cpp is generated).
#include "app/window_style.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cstdlib>

#include "app/window_icon.h"

namespace {

bool x11_window(SDL_Window* window, Display** display, Window* xwindow)
{
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11)
        return false;
    *display = info.info.x11.display;
    *xwindow = info.info.x11.window;
    return true;
}

// The Motif window-manager hints, as window managers read them: five longs.
struct MotifHints {
    unsigned long flags;
    unsigned long functions;
    unsigned long decorations;
    long input_mode;
    unsigned long status;
};
constexpr unsigned long kHintsFunctions = 1UL << 0;
constexpr unsigned long kHintsDecorations = 1UL << 1;
constexpr unsigned long kFuncResize = 1UL << 1;
constexpr unsigned long kFuncMove = 1UL << 2;
constexpr unsigned long kFuncClose = 1UL << 5;
constexpr unsigned long kDecorBorder = 1UL << 1;
constexpr unsigned long kDecorResizeHandle = 1UL << 2;
constexpr unsigned long kDecorTitle = 1UL << 3;
constexpr unsigned long kDecorMenu = 1UL << 4;

}  // namespace

void remove_minimize_maximize_boxes(SDL_Window* window)
{
    Display* display;
    Window xwindow;
    if (!x11_window(window, &display, &xwindow))
        return;
    MotifHints hints = {kHintsFunctions | kHintsDecorations, kFuncResize | kFuncMove | kFuncClose,
                        kDecorBorder | kDecorResizeHandle | kDecorTitle | kDecorMenu, 0, 0};
    const Atom atom = XInternAtom(display, "_MOTIF_WM_HINTS", False);
    XChangeProperty(display, xwindow, atom, atom, 32, PropModeReplace, reinterpret_cast<unsigned char*>(&hints),
                    sizeof hints / sizeof(long));
    XFlush(display);
}

void set_window_icon(SDL_Window* window)
{
    SDL_Surface* icon =
        SDL_CreateRGBSurfaceWithFormatFrom(const_cast<unsigned char*>(kWindowIconRgba), kWindowIconSize,
                                           kWindowIconSize, 32, kWindowIconSize * 4, SDL_PIXELFORMAT_RGBA32);
    if (icon == nullptr)
        return;
    SDL_SetWindowIcon(window, icon);
    SDL_FreeSurface(icon);
}

float display_scale(SDL_Window* window)
{
    Display* display;
    Window xwindow;
    if (!x11_window(window, &display, &xwindow))
        return 1.0f;
    const char* dpi = XGetDefault(display, "Xft", "dpi");
    if (dpi == nullptr)
        return 1.0f;
    const double value = std::strtod(dpi, nullptr);
    // Below 96 the panel would no longer fit its texts; absurd values are ignored.
    return value > 96.0 && value <= 480.0 ? static_cast<float>(value / 96.0) : 1.0f;
}
