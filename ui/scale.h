// The display scale the panel and its dialogs are drawn at, and the one size
// they share, both kept apart from the frame step so the dialogs need not
// include the frame that draws them.
#pragma once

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
// Sets ui_scale and ImGui's style (dark colours, every size and the font
// scaled) for a display scale.
void set_ui_scale(float scale);
