// The main panel driven frame by frame: button geometry from the content
// width, what each button does, and the disabled status button.
#include <gtest/gtest.h>
#include <imgui.h>

#include "account/profile.h"
#include "tests/support/fakes/recorder.h"
#include "tests/support/fakes/ui_fakes.h"
#include "tests/ui/imgui_harness.h"
#include "ui/flags.h"

namespace {

// Rows with a 13-pixel font: the top row spans y 29..83, the second row
// y 99..153 (checked in ButtonRowsSitWhereExpected).
constexpr float kTopRowY = 56.0f;
constexpr float kSecondRowY = 126.0f;

enum class Effect { None, ManagePage, WorksPage, StatusRequest, RemoteRequest, Minimize };

struct Observed {
    bool status = false;
    bool remote = false;
};

Effect click_and_observe(float x, float y)
{
    Observed seen;
    click_at(x, y, [&] {
        seen.status |= status_requested;
        seen.remote |= remote_requested;
    });
    int effects = static_cast<int>(opened_urls.size() + window_calls.size()) + seen.status + seen.remote;
    EXPECT_LE(effects, 1) << "one click, at most one effect";
    if (!opened_urls.empty())
        return opened_urls[0].find(L"user=1&") != std::wstring::npos ? Effect::ManagePage : Effect::WorksPage;
    if (!window_calls.empty())
        return window_calls[0] == "minimize" ? Effect::Minimize : Effect::None;
    if (seen.status)
        return Effect::StatusRequest;
    if (seen.remote)
        return Effect::RemoteRequest;
    return Effect::None;
}

// Starts signed in (the machine login succeeds), so no dialog covers the
// panel, and draws the first frame: a user's click comes when the panel is
// on screen (a press in the frame where a button first appears is not one).
void begin_signed_in(float width = 720.0f, float scale = 1.0f)
{
    clear_ui_fakes();
    login_results.push_back(1);
    harness_begin(width, 260.0f * scale, scale);
    run_frame();
}

class PanelTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        harness_end();
        clear_recorders();
        clear_ui_fakes();
    }
};

struct GeometryCase {
    float display_width;
    float x;
    float y;
    Effect expected;
};

// At 720 pixels A = 704: top row 3 x 224 with 16 between, second row indented
// 16 with 2 x 328. At 300 pixels the minimums of 120 and 140 hold.
const GeometryCase kGeometry[] = {
    {720, 9, kTopRowY, Effect::ManagePage},
    {720, 231, kTopRowY, Effect::ManagePage},
    {720, 240, kTopRowY, Effect::None},
    {720, 249, kTopRowY, Effect::WorksPage},
    {720, 471, kTopRowY, Effect::WorksPage},
    {720, 480, kTopRowY, Effect::None},
    {720, 489, kTopRowY, Effect::StatusRequest},
    {720, 711, kTopRowY, Effect::StatusRequest},
    {720, 16, kSecondRowY, Effect::None},
    {720, 25, kSecondRowY, Effect::RemoteRequest},
    {720, 351, kSecondRowY, Effect::RemoteRequest},
    {720, 360, kSecondRowY, Effect::None},
    {720, 369, kSecondRowY, Effect::Minimize},
    {720, 695, kSecondRowY, Effect::Minimize},
    {720, 700, kSecondRowY, Effect::None},
    {300, 127, kTopRowY, Effect::ManagePage},
    {300, 136, kTopRowY, Effect::None},
    {300, 145, kTopRowY, Effect::WorksPage},
    {300, 163, kSecondRowY, Effect::RemoteRequest},
    {300, 172, kSecondRowY, Effect::None},
    {300, 181, kSecondRowY, Effect::Minimize},
};

TEST_F(PanelTest, ButtonGeometryFollowsContentWidth)
{
    for (const GeometryCase& c : kGeometry) {
        SCOPED_TRACE(testing::Message() << "width " << c.display_width << " click " << c.x << "," << c.y);
        begin_signed_in(c.display_width);
        EXPECT_EQ(click_and_observe(c.x, c.y), c.expected);
        harness_end();
        clear_recorders();
    }
    begin_signed_in();  // for TearDown
}

// At 150 % every size is half as large again: the same table, with the
// display, the font and each point scaled, finds the same buttons and gaps.
TEST_F(PanelTest, ButtonGeometryScalesWithTheDisplay)
{
    for (float scale : {1.5f, 2.0f}) {
        for (const GeometryCase& c : kGeometry) {
            SCOPED_TRACE(testing::Message()
                         << "scale " << scale << " width " << c.display_width << " click " << c.x << "," << c.y);
            begin_signed_in(c.display_width * scale, scale);
            EXPECT_EQ(click_and_observe(c.x * scale, c.y * scale), c.expected);
            harness_end();
            clear_recorders();
        }
    }
    begin_signed_in();  // for TearDown
}

TEST_F(PanelTest, ButtonRowsSitWhereExpected)
{
    begin_signed_in();
    run_frame();
    EXPECT_NEAR(find_item("main_host", "管理客户").y, kTopRowY, 1.0f);
    EXPECT_NEAR(find_item("main_host", "最小化(X)").y, kSecondRowY, 1.0f);
    EXPECT_NEAR(find_item("main_host", "最小化(X)").x, 24.0f + 328.0f + 16.0f + 164.0f, 1.0f);
}

TEST_F(PanelTest, WebButtonsOpenOncePerPressWithCurrentMac)
{
    begin_signed_in();
    const std::string saved = macaddr;
    macaddr = "001A2B3C4D5E";
    click_at(100, kTopRowY);
    macaddr = "0A0B0C0D0E0F";
    click_at(300, kTopRowY);
    click_at(300, kTopRowY);
    macaddr = saved;

    ASSERT_EQ(opened_urls.size(), 3u);
    auto ends_with = [](const std::wstring& s, const std::wstring& tail) {
        return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
    };
    EXPECT_TRUE(ends_with(opened_urls[0], L"/module/passport/urllogin.php?user=1&mac=001A2B3C4D5E"));
    EXPECT_TRUE(ends_with(opened_urls[1], L"/module/passport/urllogin.php?user=0&mac=0A0B0C0D0E0F"));
    EXPECT_EQ(opened_urls[1], opened_urls[2]);
}

TEST_F(PanelTest, StatusButtonIsDisabledWhileRemoteIsOn)
{
    begin_signed_in();
    remote_on = true;
    bool ever = false;
    click_at(600, kTopRowY, [&] { ever |= status_requested; });
    EXPECT_FALSE(ever);
    EXPECT_TRUE(opened_urls.empty());
    EXPECT_TRUE(window_calls.empty());
}

TEST_F(PanelTest, RequestsLastOneFrame)
{
    begin_signed_in();
    click_at(600, kTopRowY);
    bool status_after = true;
    run_frame([&] { status_after = status_requested; });
    EXPECT_FALSE(status_after);
    click_item("登录/退出", "取消");  // signed in: closes the status dialog

    click_at(100, kSecondRowY);
    bool remote_after = true;
    run_frame([&] { remote_after = remote_requested; });
    EXPECT_FALSE(remote_after);
}

}  // namespace
