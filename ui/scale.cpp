// The display scale: the panel's own sizes and ImGui's style sizes follow it.
#include "ui/scale.h"

#include <imgui.h>

float ui_scale = 1.0f;

void set_ui_scale(float scale)
{
    ImGuiStyle style;
    ImGui::StyleColorsDark(&style);
    style.ScaleAllSizes(scale);
    ImGui::GetStyle() = style;
    ui_scale = scale;
}
