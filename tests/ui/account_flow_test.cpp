// The sign-in flow frame by frame, with a scripted login: the first-frame
// machine login, the status and login dialogs and every move between them.
#include <gtest/gtest.h>
#include <imgui.h>

#include <cstring>

#include "account/profile.h"
#include "tests/support/fakes/recorder.h"
#include "tests/support/fakes/ui_fakes.h"
#include "tests/ui/imgui_harness.h"
#include "ui/flags.h"

namespace {

// Plays clicks and typing through the harness and checks the recorded login calls, the shared UI
// flags, the open popups and the drawn text. Each test calls start(), which queues the machine
// login's result, creates the context and draws two frames; the helpers then move on to the login
// dialog and fill its fields. login_results feeds the scripted login, so a result has to be queued
// before the frame or click that uses it. Requests raised in one frame open a dialog in the next,
// so some values are read inside callbacks and others only after an extra frame.
constexpr const char* kStatus = "登录/退出";
constexpr const char* kLogin = "登录";

bool contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

class AccountFlowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        clear_ui_fakes();
        clear_recorders();
    }
    void TearDown() override
    {
        // Destroys the context that start() created, so a test has to call start() before it ends.
        harness_end();
        clear_ui_fakes();
        clear_recorders();
    }

    // Starts the run; the machine login returns `machine_login`. Returns the
    // text of the first frame in which a new dialog has its size (the one
    // after the first frame).
    std::string start(int machine_login)
    {
        login_results.push_back(machine_login);
        harness_begin();
        bool status_open_in_first_frame = false;
        // The popup is queried inside the frame, before Render; a result other than 1 must open
        // the dialog in that very frame.
        run_frame([&] { status_open_in_first_frame = ImGui::IsPopupOpen(kStatus); });
        EXPECT_EQ(status_open_in_first_frame, machine_login != 1);
        run_frame();
        return drawn_text();
    }

    void type_into(const char* field, const char* utf8)
    {
        // Text goes to the active input, so the click has to activate the field before the
        // characters are queued.
        click_item(kLogin, field);
        ImGui::GetIO().AddInputCharactersUTF8(utf8);
        run_frame();
        run_frame();
    }

    // From the status dialog to the login dialog.
    void open_login_dialog()
    {
        // The release frame of this click sets login_requested and closes the status dialog; the
        // login dialog opens in the frame after it.
        click_item(kStatus, "登录");
        run_frame();
        ASSERT_TRUE(popup_open(kLogin));
        ASSERT_FALSE(popup_open(kStatus));
    }
};

TEST_F(AccountFlowTest, MachineLoginSuccessShowsNoDialog)
{
    const std::string first = start(1);
    ASSERT_EQ(login_calls.size(), 1u);
    EXPECT_EQ(login_calls[0], std::make_pair(std::string("*"), std::string("*")));
    EXPECT_TRUE(logged_in);
    EXPECT_FALSE(contains(first, "当前状态"));

    run_frame();
    EXPECT_EQ(login_calls.size(), 1u) << "the machine login runs on the first frame only";

    // The status button then shows the signed-in state without "注册".
    click_at(600, 56);
    run_frame();
    const std::string text = drawn_text();
    EXPECT_TRUE(contains(text, "当前状态：已登录"));
    EXPECT_FALSE(contains(text, "注册"));
    click_item(kStatus, "取消");
    run_frame();
    EXPECT_FALSE(popup_open(kStatus));
}

TEST_F(AccountFlowTest, MachineLoginFailureOpensStatusDialogWithDefaults)
{
    const std::string first = start(0);
    EXPECT_FALSE(logged_in);
    // drawn_text() leaves out blanks and puts no break between widgets of one window, so the label
    // with spaces inside reads "等级：1" and the three buttons run together.
    for (const char* part :
         {"当前状态：未登录注册", "用户名：新用户", "手机号：13800000000", "等级：1", "登录退出取消"})
        EXPECT_TRUE(contains(first, part)) << part << " missing from:\n" << first;

    // "取消" while signed out does nothing.
    click_item(kStatus, "取消");
    run_frame();
    EXPECT_TRUE(popup_open(kStatus));

    // "注册" opens the sign-up page once and the dialog stays.
    click_item(kStatus, "注册");
    run_frame();
    ASSERT_EQ(opened_urls.size(), 1u);
    // 18 is the length of "/passport/register", so the service address in front of it is not
    // checked.
    EXPECT_EQ(opened_urls[0].substr(opened_urls[0].size() - 18), L"/passport/register");
    EXPECT_TRUE(popup_open(kStatus));
}

TEST_F(AccountFlowTest, LoginThenCancelBringsStatusBackNextFrame)
{
    start(0);
    open_login_dialog();
    bool status_in_cancel_frame = true;
    // Each of the click's three frames overwrites the value, so the release frame's remains, the
    // one in which the cancel takes effect.
    click_item(kLogin, "取消", [&] { status_in_cancel_frame = ImGui::IsPopupOpen(kStatus); });
    EXPECT_FALSE(status_in_cancel_frame);
    bool status_next = false;
    run_frame([&] { status_next = ImGui::IsPopupOpen(kStatus); });
    EXPECT_TRUE(status_next);
    EXPECT_FALSE(popup_open(kLogin));
}

TEST_F(AccountFlowTest, WrongPasswordShowsMessageAndKeepsFields)
{
    start(0);
    open_login_dialog();
    type_into("手机号", "13911112222");
    type_into("密  码", "wrong pass");
    // The machine login has used up its own result, so this 0 answers the button, and that call is
    // login_calls[1].
    login_results.push_back(0);
    click_item(kLogin, "登录");
    run_frame();
    const std::string text = drawn_text();

    ASSERT_EQ(login_calls.size(), 2u);
    EXPECT_EQ(login_calls[1], std::make_pair(std::string("13911112222"), std::string("wrong pass")));
    EXPECT_TRUE(login_failed);
    EXPECT_TRUE(contains(text, "账号或密码错误！"));
    EXPECT_FALSE(contains(text, "wrong pass")) << "the password is shown masked";
    EXPECT_STREQ(inputname, "13911112222");
    EXPECT_STREQ(password, "wrong pass");
    EXPECT_TRUE(popup_open(kLogin));

    // "取消" drops the message; the next opening shows the earlier text without it.
    click_item(kLogin, "取消");
    // Signed out, the cancel has set status_reopen; this frame opens the status dialog that
    // open_login_dialog() starts from.
    run_frame();
    open_login_dialog();
    run_frame();
    const std::string again = drawn_text();
    EXPECT_FALSE(contains(again, "账号或密码错误！"));
    EXPECT_STREQ(inputname, "13911112222");
}

TEST_F(AccountFlowTest, SuccessfulLoginSignsInAndEmptiesBothBuffers)
{
    start(0);
    open_login_dialog();
    type_into("手机号", "13911112222");
    type_into("密  码", "right pass");
    login_results.push_back(0);
    click_item(kLogin, "登录");  // first a failure, to see the message cleared later
    login_results.push_back(1);
    // The failed attempt left the dialog open and both fields filled, so this click sends the same
    // text and gets the 1.
    click_item(kLogin, "登录");
    run_frame();

    EXPECT_TRUE(logged_in);
    EXPECT_FALSE(login_failed);
    EXPECT_FALSE(popup_open(kLogin));
    EXPECT_FALSE(popup_open(kStatus));
    // The whole buffers are compared, so characters left behind an early terminator would fail the
    // test too.
    char zeros[kInputBufferSize] = {};
    EXPECT_EQ(std::memcmp(inputname, zeros, sizeof zeros), 0);
    EXPECT_EQ(std::memcmp(password, zeros, sizeof zeros), 0);
}

TEST_F(AccountFlowTest, SignedInFailedLoginKeepsSignedIn)
{
    start(1);
    click_at(600, 56);
    run_frame();
    open_login_dialog();
    login_results.push_back(0);
    click_item(kLogin, "登录");
    EXPECT_TRUE(logged_in);
    EXPECT_TRUE(login_failed);
    // "取消" while signed in closes without bringing the status dialog back.
    click_item(kLogin, "取消");
    // A reopened status dialog would appear one frame after the cancel, so its absence means
    // something only once frames have passed.
    run_frame();
    run_frame();
    EXPECT_FALSE(popup_open(kLogin));
    EXPECT_FALSE(popup_open(kStatus));
}

TEST_F(AccountFlowTest, QuitIsRequestedForTheFrameAndTheDialogIsStillDrawn)
{
    start(0);
    bool quit_seen = false;
    click_item(kStatus, "退出", [&] { quit_seen |= quit_requested; });
    // No frame may run between the click and these checks: drawing the dialog again would assign
    // quit_requested from a button no longer pressed.
    const std::string text = drawn_text();
    EXPECT_TRUE(quit_seen);
    EXPECT_TRUE(quit_requested);
    EXPECT_TRUE(contains(text, "当前状态")) << "the quitting frame still shows the dialog";
}

TEST_F(AccountFlowTest, ProfileValuesAreShownCharacterForCharacter)
{
    const std::string saved_name = username;
    // A printf-style call would take %s and %d for missing arguments and shrink %% to one sign.
    username = "100%s%d%%";
    const std::string text = start(0);
    username = saved_name;
    EXPECT_TRUE(contains(text, "用户名：100%s%d%%")) << text;
    EXPECT_TRUE(contains(text, "等级：1")) << text;
}

TEST_F(AccountFlowTest, FieldsStopAt127Bytes)
{
    start(0);
    open_login_dialog();
    // InputText keeps one byte for the terminator, so 127 of the 200 digits stay.
    type_into("手机号", std::string(200, '7').c_str());
    EXPECT_EQ(std::strlen(inputname), 127u);

    std::string wide;
    for (int i = 0; i < 60; ++i)
        wide += "龘";  // three bytes each
    type_into("密  码", wide.c_str());
    // The 60 characters make 180 bytes; 42 of them take 126 and a 43rd would need 129, so filling
    // up to 127 would leave a remainder of 1.
    EXPECT_LE(std::strlen(password), 127u);
    EXPECT_EQ(std::strlen(password) % 3, 0u) << "no character is cut in half";
}

}  // namespace
