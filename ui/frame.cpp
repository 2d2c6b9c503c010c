// The control-panel frame step in its fixed order, and the main panel that
// fills the client area with the designer's five commands.
#include "ui/frame.h"

#include <imgui.h>

#include <algorithm>

#include "account/pages.h"
#include "account/profile.h"
#include "ui/account_dialogs.h"
#include "ui/flags.h"
#include "ui/remote_design.h"
#include "ui/scale.h"
#include "ui/window_ops.h"

namespace {

// Draws the main panel and returns the top-row width of this frame, which the
// dialogs use for their large buttons.
float draw_main_panel(SDL_Window* window)
{
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(viewport->WorkPos, 0, ImVec2(0.0f, 0.0f));
    ImGui::SetNextWindowSize(viewport->WorkSize, 0);
    ImGui::Begin("main_host", nullptr,
                 ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                     ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings);

    ImGui::TextUnformatted("请选择操作：");
    ImGui::Spacing();

    // Both rows are sized from the width left at the start of the first row.
    const float avail = ImGui::GetContentRegionAvail().x;
    const float top_w = std::max(scaled(120.0f), (avail - scaled(32.0f)) / 3.0f);
    const float second_w = std::max(scaled(140.0f), (avail - scaled(48.0f)) / 2.0f);
    const float button_h = scaled(kButtonHeight);

    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(scaled(16.0f), scaled(16.0f)));

    if (ImGui::Button("管理客户", ImVec2(top_w, button_h)))
        open_in_browser(kPageManageCustomers, macaddr.c_str());
    ImGui::SameLine();
    if (ImGui::Button("设计作品", ImVec2(top_w, button_h)))
        open_in_browser(kPageDesignWorks, macaddr.c_str());
    ImGui::SameLine();
    ImGui::BeginDisabled(remote_on);
    status_requested = ImGui::Button("登录/退出", ImVec2(top_w, button_h));
    ImGui::EndDisabled();

    // An empty line start followed by SameLine puts the second row one item
    // spacing in from the left edge.
    ImGui::Spacing();
    ImGui::SameLine();

    remote_requested = false;
    if (ImGui::Button(remote_on ? "关闭远程设计" : "开启远程设计", ImVec2(second_w, button_h))) {
        if (remote_on)
            stop_remote_design(window);  // at once, before the rest of the panel
        else
            remote_requested = true;
    }
    ImGui::SameLine();
    if (ImGui::Button("最小化(X)", ImVec2(second_w, button_h)))
        minimize_window(window);

    ImGui::PopStyleVar();
    ImGui::End();
    return top_w;
}

}  // namespace

void control_panel_frame(SDL_Window* window)
{
    const float button_width = draw_main_panel(window);
    account_open_requests();
    remote_design_open_request();
    draw_remote_design_dialog(window, button_width);
    draw_status_dialog(button_width);
    draw_login_dialog(button_width);
}
