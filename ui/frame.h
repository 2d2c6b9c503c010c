// The control-panel frame step: everything the panel draws in one frame.
#pragma once

struct SDL_Window;

// Height of every large button of the panel and of its dialogs; their width
// is the panel's top-row width of the frame.
constexpr float kButtonHeight = 54.0f;

// Runs between ImGui::NewFrame and ImGui::Render, once per built frame.
void control_panel_frame(SDL_Window* window);
