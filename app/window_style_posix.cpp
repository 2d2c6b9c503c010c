// X11 and Wayland: the title-bar boxes belong to the window manager and SDL
// does not report a Windows subsystem here, so the window keeps its style.
#include "app/window_style.h"

void remove_minimize_maximize_boxes(SDL_Window*) {}
