// The remote design flow frame by frame: the dialog, the two ways to start,
// cancelling, stopping, titles and the toggle's label.
#include <gtest/gtest.h>
#include <imgui_internal.h>

#include "account/profile.h"
#include "tests/support/fakes/recorder.h"
#include "tests/support/fakes/ui_fakes.h"
#include "tests/ui/imgui_harness.h"
#include "ui/flags.h"

namespace {

constexpr const char* kDialog = "远程设计";
constexpr float kToggleX = 100.0f;
constexpr float kToggleY = 126.0f;

class RemoteDesignTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        clear_ui_fakes();
        clear_recorders();
        login_results.push_back(1);  // signed in by machine identity
        harness_begin();
        run_frame();
    }
    void TearDown() override
    {
        harness_end();
        clear_ui_fakes();
        clear_recorders();
    }

    // Presses the toggle; returns whether the dialog was open in that same frame.
    bool press_toggle()
    {
        bool open_in_frame = false;
        click_at(kToggleX, kToggleY, [&] { open_in_frame = ImGui::IsPopupOpen(kDialog); });
        return open_in_frame;
    }

    // Id of the toggle as drawn with `label`, to tell which label is on screen.
    ImGuiID toggle_id(const char* label) { return ImGui::FindWindowByName("main_host")->GetID(label); }

    // Which label the toggle carried in the frame just run, read from what the
    // mouse (resting on the toggle) hovers.
    ImGuiID hovered_after_frame()
    {
        ImGuiID id = 0;
        run_frame([&] { id = GImGui->HoveredId; });
        return id;
    }
};

TEST_F(RemoteDesignTest, ToggleOpensCentredDialogInSameFrame)
{
    EXPECT_TRUE(press_toggle());
    run_frame();
    const ImVec2 c = window_centre(kDialog);
    EXPECT_NEAR(c.x, 360.0f, 1.0f);
    EXPECT_NEAR(c.y, 130.0f, 1.0f);

    // While it is open the panel behind it takes no clicks.
    click_at(100, 56);
    EXPECT_TRUE(opened_urls.empty());

    // Moved, cancelled and opened again: centred again.
    run_frame([] { ImGui::SetWindowPos(kDialog, ImVec2(10, 10)); });
    run_frame();
    EXPECT_NEAR(window_centre(kDialog).x, 10.0f + ImGui::FindWindowByName(kDialog)->Size.x * 0.5f, 1.0f);
    click_item(kDialog, "取消");
    run_frame();
    EXPECT_FALSE(popup_open(kDialog));
    EXPECT_TRUE(press_toggle());
    run_frame();
    EXPECT_NEAR(window_centre(kDialog).x, 360.0f, 1.0f);
    EXPECT_NEAR(window_centre(kDialog).y, 130.0f, 1.0f);
}

TEST_F(RemoteDesignTest, CancelChangesNothing)
{
    press_toggle();
    run_frame();
    click_item(kDialog, "取消");
    run_frame();
    EXPECT_FALSE(popup_open(kDialog));
    EXPECT_FALSE(remote_on);
    EXPECT_EQ(streamer_starts, 0);
    EXPECT_TRUE(window_calls.empty());
    EXPECT_TRUE(opened_urls.empty());
}

TEST_F(RemoteDesignTest, BothStartButtonsStartOnceAndOnlyPcVoiceOpensThePage)
{
    struct Case {
        const char* button;
        bool opens_live_page;
    };
    for (const Case& c : {Case{"手机语音远程", false}, Case{"电脑语音远程", true}}) {
        SCOPED_TRACE(c.button);
        TearDown();
        SetUp();
        const std::string saved = userphone;
        press_toggle();
        run_frame();
        userphone = "13912345678";
        click_item(kDialog, c.button);
        userphone = saved;
        run_frame();

        EXPECT_TRUE(remote_on);
        EXPECT_EQ(streamer_starts, 1);
        EXPECT_EQ(streamer_stops, 0);
        EXPECT_FALSE(popup_open(kDialog));
        ASSERT_EQ(window_calls.size(), 1u);
        EXPECT_EQ(window_calls[0], "title:正在远程设计...");
        if (c.opens_live_page) {
            ASSERT_EQ(opened_urls.size(), 1u);
            const std::wstring tail = L"/live/index.php?ds=s13912345678&dsvoice=1";
            EXPECT_EQ(opened_urls[0].substr(opened_urls[0].size() - tail.size()), tail);
        } else {
            EXPECT_TRUE(opened_urls.empty());
        }
    }
}

TEST_F(RemoteDesignTest, StopRestoresTitleLabelAndStatusButton)
{
    press_toggle();
    run_frame();
    click_item(kDialog, "手机语音远程");
    ImGui::GetIO().AddMousePosEvent(kToggleX, kToggleY);
    EXPECT_EQ(hovered_after_frame(), toggle_id("关闭远程设计"));

    // "登录/退出" is dimmed while on.
    bool status = false;
    click_at(600, 56, [&] { status |= status_requested; });
    EXPECT_FALSE(status);

    window_calls.clear();
    bool dialog = false;
    ImGuiID label_in_press_frame = 0;
    click_at(kToggleX, kToggleY, [&] {
        dialog |= ImGui::IsPopupOpen(kDialog);
        label_in_press_frame = GImGui->HoveredId;
    });
    EXPECT_FALSE(remote_on);
    EXPECT_FALSE(dialog);
    EXPECT_EQ(streamer_stops, 1);
    EXPECT_EQ(window_calls, std::vector<std::string>{"title:Maruvel"});
    // The label changes from the frame after the press.
    EXPECT_EQ(label_in_press_frame, toggle_id("关闭远程设计"));
    EXPECT_EQ(hovered_after_frame(), toggle_id("开启远程设计"));

    click_at(600, 56, [&] { status |= status_requested; });
    EXPECT_TRUE(status);
}

}  // namespace
