// The window operations of the control panel, done with SDL.
#include "ui/window_ops.h"

#include <SDL.h>

void minimize_window(SDL_Window* window)
{
    SDL_MinimizeWindow(window);
}

void set_window_title(SDL_Window* window, const char* title)
{
    SDL_SetWindowTitle(window, title);
}
