// How the window presents itself to the platform's window manager: no
// minimise or maximise box, the program's icon, and the display scale it is
// shown at.
#pragma once

struct SDL_Window;

// Takes the minimise and maximise boxes off the window's title bar, where the
// platform has such a thing; the sizing border and the close box stay.
void remove_minimize_maximize_boxes(SDL_Window* window);

// Gives the window the program's icon where the platform does not take it
// from the program file itself.
void set_window_icon(SDL_Window* window);

// The scale the user has chosen for the display the window is on: 1 at
// 96 DPI, 1.5 at 150 %. 1 where the platform says nothing.
float display_scale(SDL_Window* window);
