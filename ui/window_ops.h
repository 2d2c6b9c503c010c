// The two things the control panel does to the program's window. Kept behind
// our own functions so that frame tests can run without a window.
#pragma once

struct SDL_Window;

void minimize_window(SDL_Window* window);
void set_window_title(SDL_Window* window, const char* title);
