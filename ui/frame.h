// The control-panel frame step: everything the panel draws in one frame.
#pragma once

struct SDL_Window;

// Height of every large button of the panel and of its dialogs at scale 1;
// their width is the panel's top-row width of the frame.
constexpr float kButtonHeight = 54.0f;

// The display's scale: 1 at 96 DPI, 1.5 at 150 %. The panel is laid out in
// pixels, so every size it sets is its size at scale 1 times this.
extern float ui_scale;
inline float scaled(float size)
{
    return size * ui_scale;
}
// Sets ui_scale and ImGui's style (dark colours, every size scaled) for a
// display scale. The font is the caller's: the app renders it anew.
void set_ui_scale(float scale);

// Runs between ImGui::NewFrame and ImGui::Render, once per built frame.
void control_panel_frame(SDL_Window* window);
