// The remote design flow: `remote_on`, the dialog that starts a session with
// phone or PC voice, the stop, and the window title that shows the state.
#include "ui/remote_design.h"

#include <imgui.h>

#include "account/pages.h"
#include "account/profile.h"
#include "engine/bridge.h"
#include "ui/flags.h"
#include "ui/scale.h"
#include "ui/window_ops.h"

namespace {

constexpr const char* kDialogName = "远程设计";

void start_remote_design(SDL_Window* window)
{
    remote_on = true;
    start_streamer_worker();
    set_window_title(window, "正在远程设计...");
    ImGui::CloseCurrentPopup();
}

}  // namespace

void stop_remote_design(SDL_Window* window)
{
    remote_on = false;
    stop_streamer();
    set_window_title(window, "Maruvel");
}

void remote_design_open_request()
{
    if (remote_requested)
        ImGui::OpenPopup(kDialogName);
}

void draw_remote_design_dialog(SDL_Window* window, float button_width)
{
    // Centred every time it appears, even if the designer moved it last time.
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    const ImVec2 centre(viewport->Pos.x + viewport->Size.x * 0.5f, viewport->Pos.y + viewport->Size.y * 0.5f);
    ImGui::SetNextWindowPos(centre, ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
    if (!ImGui::BeginPopupModal(kDialogName, nullptr, ImGuiWindowFlags_AlwaysAutoResize))
        return;

    ImGui::TextUnformatted("远程开启后，电脑进行录屏，客户可通过手机小程序看到屏幕画面");
    ImGui::Separator();
    ImGui::TextUnformatted("选择手机语音远程请通过手机小程序与客户对讲，选择电脑语音远程请确保电脑有麦克风。");
    ImGui::Separator();
    ImGui::Spacing();

    const ImVec2 size(button_width, scaled(kButtonHeight));
    if (ImGui::Button("手机语音远程", size))
        start_remote_design(window);
    ImGui::SameLine();
    if (ImGui::Button("电脑语音远程", size)) {
        start_remote_design(window);
        open_in_browser(kPageLiveVoice, userphone.c_str());
    }
    ImGui::SameLine();
    if (ImGui::Button("取消", size))
        ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
}
