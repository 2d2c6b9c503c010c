// See imgui_harness.h.
#include "tests/ui/imgui_harness.h"

#include <imgui.h>

#include "ui/flags.h"
#include "ui/frame.h"

namespace {
SDL_Window* const kFakeWindow = reinterpret_cast<SDL_Window*>(0x1);
}

void harness_begin(float width, float height)
{
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(width, height);
    io.DeltaTime = 1.0f / 60.0f;
    unsigned char* pixels;
    int w, h;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    io.MousePos = ImVec2(-1000.0f, -1000.0f);
    init_ui_flags();
}

void harness_end()
{
    ImGui::DestroyContext();
}

void run_frame(const std::function<void()>& after)
{
    ImGui::NewFrame();
    control_panel_frame(kFakeWindow);
    if (after)
        after();
    ImGui::Render();
}

void click_at(float x, float y, const std::function<void()>& after)
{
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = ImVec2(x, y);
    io.MouseDown[0] = false;
    run_frame(after);
    io.MouseDown[0] = true;
    run_frame(after);
    io.MouseDown[0] = false;
    run_frame(after);
}
