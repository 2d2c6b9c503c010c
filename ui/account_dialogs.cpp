// The account flow: whether the designer is signed in, the status dialog with
// the profile, and the login dialog with its two input buffers.
#include "ui/account_dialogs.h"

#include <imgui.h>

#include <cstring>

#include "account/login.h"
#include "account/pages.h"
#include "account/profile.h"
#include "protocol/protocol.h"
#include "ui/flags.h"
#include "ui/scale.h"

namespace {

// Decides when the two dialogs open, draws them and keeps the sign-in state in shared flags. A
// button only raises login_requested or status_reopen; account_open_requests() turns these into
// open popups in the next frame, before the draw functions clear them. Both draw functions
// therefore have to be called every frame, even while their dialog is closed. The two names serve
// as title and popup id, so opening and drawing must use the same string.
constexpr const char* kStatusDialog = "登录/退出";
constexpr const char* kLoginDialog = "登录";

void profile_row(const char* label, const std::string& value)
{
    ImGui::Separator();
    ImGui::TextUnformatted(label);
    ImGui::SameLine(0.0f, 0.0f);
    // Unformatted output shows a percent sign in a profile value as it is.
    ImGui::TextUnformatted(value.c_str());
}

}  // namespace

void account_open_requests()
{
    bool failed_machine_login = false;
    if (first_frame) {
        // Only 1 counts as success; any other result opens the status dialog.
        if (login(protocol::kMachineLoginPlaceholder, protocol::kMachineLoginPlaceholder) == 1)
            logged_in = true;
        else
            failed_machine_login = true;
    }
    if (failed_machine_login || status_requested || status_reopen)
        ImGui::OpenPopup(kStatusDialog);
    if (login_requested)
        ImGui::OpenPopup(kLoginDialog);
}

void draw_status_dialog(float button_width)
{
    const bool open = ImGui::BeginPopupModal(kStatusDialog, nullptr, ImGuiWindowFlags_AlwaysAutoResize);
    // The request has been used by now; left set, it would open the login dialog again in each
    // later frame.
    login_requested = false;
    if (!open) {
        quit_requested = false;
        return;
    }

    ImGui::TextUnformatted("当前状态：");
    ImGui::SameLine(0.0f, 0.0f);
    if (logged_in) {
        ImGui::TextUnformatted("已登录");
    } else {
        ImGui::TextUnformatted("未登录");
        ImGui::SameLine(0.0f, 0.0f);
        // A button_width of 224 at scale 1 gives 124 by 24.
        if (ImGui::Button("注册", ImVec2(button_width - scaled(100.0f), scaled(24.0f))))
            open_in_browser(kPageRegister);
    }
    profile_row("用户名：", username);
    profile_row("手机号：", userphone);
    profile_row("等  级：", userlevel);
    ImGui::Separator();
    ImGui::Spacing();

    const ImVec2 size(button_width, scaled(kButtonHeight));
    login_requested = ImGui::Button("登录", size);
    if (login_requested)
        ImGui::CloseCurrentPopup();
    ImGui::SameLine();
    quit_requested = ImGui::Button("退出", size);
    ImGui::SameLine();
    // Until a sign-in succeeds there is nothing behind this dialog to go back to.
    if (ImGui::Button("取消", size) && logged_in)
        ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
}

void draw_login_dialog(float button_width)
{
    const bool open = ImGui::BeginPopupModal(kLoginDialog, nullptr, ImGuiWindowFlags_AlwaysAutoResize);
    status_reopen = false;
    if (!open)
        return;

    ImGui::TextUnformatted("请输入账号和密码：");
    ImGui::Spacing();
    // sizeof gives the full capacity only because the buffers are arrays, not pointers.
    ImGui::InputText("手机号", inputname, sizeof inputname);
    ImGui::InputText("密  码", password, sizeof password, ImGuiInputTextFlags_Password);
    if (login_failed) {
        ImGui::Spacing();
        ImGui::TextColored(ImVec4(1.0f, 0.3f, 0.3f, 1.0f), "%s", "账号或密码错误！");
    }
    ImGui::Spacing();
    ImGui::Separator();
    ImGui::Spacing();

    const ImVec2 size(button_width, scaled(kButtonHeight));
    if (ImGui::Button("登录", size)) {
        if (login(inputname, password) == 1) {
            login_failed = false;
            // Clears every byte, since a zero in front alone would leave the rest of the text in
            // memory.
            std::memset(inputname, 0, sizeof inputname);
            std::memset(password, 0, sizeof password);
            ImGui::CloseCurrentPopup();
            logged_in = true;
        } else {
            // logged_in is left alone, so a failed attempt does not sign out someone already
            // signed in.
            login_failed = true;
        }
    }
    ImGui::SameLine();
    if (ImGui::Button("取消", size)) {
        login_failed = false;
        ImGui::CloseCurrentPopup();
        status_reopen = !logged_in;
    }
    ImGui::EndPopup();
}
