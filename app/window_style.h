// Takes the minimise and maximise boxes off the window's title bar, where the
// platform has such a thing; the sizing border stays.
#pragma once

struct SDL_Window;

void remove_minimize_maximize_boxes(SDL_Window* window);
