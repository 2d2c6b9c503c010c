// The display scale: the panel's own sizes, ImGui's style sizes and the
// font follow it.
#include "ui/scale.h"

#include <imgui.h>

float ui_scale = 1.0f;

void set_ui_scale(float scale)
{
    ImGuiStyle style;
    ImGui::StyleColorsDark(&style);
    style.ScaleAllSizes(scale);
    // The font follows through the library's own scaling: glyphs are
    // rendered at the new size as they are drawn, with no atlas rebuilt.
    style.FontScaleDpi = scale;
    ImGui::GetStyle() = style;
    ui_scale = scale;
}
