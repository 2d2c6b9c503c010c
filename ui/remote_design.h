// Starting and stopping a remote design session from the panel: the
// "远程设计" dialog, the stop behind the toggle and the window titles.
#pragma once

struct SDL_Window;

// The toggle pressed while a session is marked running.
void stop_remote_design(SDL_Window* window);
// Opens the dialog when the panel asked for it this frame.
void remote_design_open_request();
// The dialog itself; `button_width` is the panel's top-row width.
void draw_remote_design_dialog(SDL_Window* window, float button_width);
