// The interface font: which candidate file is used (and which are never even
// opened), the built-in fallback with its one warning line, and characters
// outside the start-up set that are rendered before the frame that shows them.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>  // ImTextCharFromUtf8

#include <sys/inotify.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "account/profile.h"
#include "app/fonts.h"
#include "ui/flags.h"

namespace fs = std::filesystem;

namespace {

// Chinese fonts from Debian packages, standing in for the Windows files.
const char* const kTtfFont = "/usr/share/fonts/truetype/droid/DroidSansFallbackFull.ttf";
const char* const kTtcFont = "/usr/share/fonts/truetype/wqy/wqy-zenhei.ttc";
const char* const kWarning = "警告: 未找到系统中文字体，中文可能显示为方框。请安装微软雅黑等字体。\n";
const char* const kCandidateOrder[] = {"simhei.ttf", "simsun.ttc", "msyh.ttc", "msyhbd.ttc"};

struct TempDir {
    fs::path path;
    TempDir()
    {
        char name[] = "/tmp/maruvel-fonts.XXXXXX";
        path = mkdtemp(name);
    }
    ~TempDir() { fs::remove_all(path); }
    std::string dir() const { return path.string() + "/"; }
};

// Every name opened inside a folder from now on, in order.
struct OpenWatch {
    int fd;
    explicit OpenWatch(const fs::path& dir) : fd(inotify_init1(IN_NONBLOCK))
    {
        inotify_add_watch(fd, dir.c_str(), IN_OPEN);
    }
    ~OpenWatch() { close(fd); }
    std::vector<std::string> names() const
    {
        std::vector<std::string> seen;
        alignas(inotify_event) char buffer[4096];
        ssize_t length;
        while ((length = read(fd, buffer, sizeof buffer)) > 0)
            for (char* p = buffer; p < buffer + length;) {
                const auto* event = reinterpret_cast<const inotify_event*>(p);
                if (event->len > 0 && (seen.empty() || seen.back() != event->name))
                    seen.push_back(event->name);
                p += sizeof(inotify_event) + event->len;
            }
        return seen;
    }
};

// What the program does up to its first frame: the characters that frame
// needs, the build of the atlas, and the frame, with Chinese text.
void build_and_draw()
{
    ImGuiIO& io = ImGui::GetIO();
    EXPECT_FALSE(add_missing_glyphs(io)) << "nothing built yet, nothing to recreate";
    unsigned char* pixels;
    int width, height;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
    io.DisplaySize = ImVec2(720.0f, 260.0f);
    io.DeltaTime = 1.0f / 60.0f;
    ImGui::NewFrame();
    ImGui::Begin("font");
    ImGui::TextUnformatted("请选择操作：");
    ImGui::TextUnformatted(username.c_str());
    ImGui::End();
    ImGui::Render();
}

struct Context {
    Context()
    {
        ImGui::CreateContext();
        ImGui::GetIO().IniFilename = nullptr;
        init_ui_flags();
        username = "新用户";
        userphone = "13800000000";
        userlevel = "1";
    }
    ~Context() { ImGui::DestroyContext(); }
};

enum class Kind { Ttf, Ttc, Empty, Folder, NotAFont };

struct File {
    const char* name;
    Kind kind;
};

void make_file(const fs::path& path, Kind kind)
{
    switch (kind) {
    case Kind::Ttf: fs::copy_file(kTtfFont, path); break;
    case Kind::Ttc: fs::copy_file(kTtcFont, path); break;
    case Kind::Empty: std::ofstream(path.string()).flush(); break;
    case Kind::Folder: fs::create_directory(path); break;
    case Kind::NotAFont: std::ofstream(path.string()) << "<html><body>not found</body></html>\n"; break;
    }
}

struct CandidateCase {
    const char* what;
    std::vector<File> files;
    const char* used;  // nullptr: the built-in font
};

TEST(Fonts, StandInFontsAreInstalled)
{
    ASSERT_TRUE(fs::exists(kTtfFont)) << "install fonts-droid-fallback";
    ASSERT_TRUE(fs::exists(kTtcFont)) << "install fonts-wqy-zenhei";
}

TEST(Fonts, FirstCandidateThatLoadsIsTheOnlyFont)
{
    const CandidateCase cases[] = {
        {"all four present", {{"simhei.ttf", Kind::Ttf}, {"simsun.ttc", Kind::Ttc}, {"msyh.ttc", Kind::Ttc},
                              {"msyhbd.ttc", Kind::Ttc}}, "simhei.ttf"},
        {"first missing", {{"simsun.ttc", Kind::Ttc}, {"msyh.ttc", Kind::Ttc}, {"msyhbd.ttc", Kind::Ttc}},
         "simsun.ttc"},
        {"only the last", {{"msyhbd.ttc", Kind::Ttc}}, "msyhbd.ttc"},
        {"empty file and a folder before it", {{"simhei.ttf", Kind::Empty}, {"simsun.ttc", Kind::Folder},
                                               {"msyh.ttc", Kind::Ttc}}, "msyh.ttc"},
        {"a web page under a font's name", {{"simhei.ttf", Kind::NotAFont}, {"msyhbd.ttc", Kind::Ttc}},
         "msyhbd.ttc"},
        {"other fonts only", {{"arial.ttf", Kind::Ttf}, {"simkai.ttf", Kind::Ttf}}, nullptr},
        {"only unreadable ones", {{"simhei.ttf", Kind::Folder}, {"msyh.ttc", Kind::Empty}}, nullptr},
        {"none at all", {}, nullptr},
    };
    for (const CandidateCase& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir fonts_dir;
        for (const File& f : c.files)
            make_file(fonts_dir.path / f.name, f.kind);
        // Every present candidate up to the one used is opened; none after it.
        std::vector<std::string> expected_opened;
        for (const char* name : kCandidateOrder) {
            if (!fs::exists(fonts_dir.path / name))
                continue;
            expected_opened.push_back(name);
            if (c.used != nullptr && std::strcmp(name, c.used) == 0)
                break;
        }

        Context context;
        ImGuiIO& io = ImGui::GetIO();
        OpenWatch watch(fonts_dir.path);
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        load_fonts_chinese_from(io, SystemFonts{{fonts_dir.dir()}, "", 0});
        const std::string out = testing::internal::GetCapturedStdout();
        const std::string err = testing::internal::GetCapturedStderr();

        EXPECT_EQ(watch.names(), expected_opened);
        ASSERT_EQ(io.Fonts->Fonts.Size, 1);
        ASSERT_EQ(io.Fonts->ConfigData.Size, 1);
        const ImFontConfig& config = io.Fonts->ConfigData[0];
        EXPECT_EQ(out, "");
        if (c.used != nullptr) {
            EXPECT_EQ(std::string(config.Name), std::string(c.used) + ", 18px");
            EXPECT_EQ(config.FontNo, 0);
            EXPECT_EQ(config.SizePixels, 18.0f);
            EXPECT_EQ(err, "");
        } else {
            EXPECT_EQ(std::string(config.Name).rfind("ProggyClean.ttf", 0), 0u) << config.Name;
            EXPECT_EQ(err, kWarning);
        }
        // The program runs on with whatever font it got.
        build_and_draw();
        EXPECT_TRUE(io.Fonts->IsBuilt());
        if (c.used != nullptr) {
            EXPECT_NE(io.Fonts->Fonts[0]->FindGlyphNoFallback(0x7BA1), nullptr) << "管 of 管理客户";
            EXPECT_NE(io.Fonts->Fonts[0]->FindGlyphNoFallback(0x65B0), nullptr) << "新 of the default nickname";
            EXPECT_FALSE(add_missing_glyphs(io)) << "no rebuild after the first frame";
        } else {
            EXPECT_EQ(io.Fonts->Fonts[0]->FindGlyphNoFallback(0x7BA1), nullptr);
            username = "龘";
            EXPECT_FALSE(add_missing_glyphs(io)) << "the built-in font has nothing to add";
        }
    }
}

TEST(Fonts, CandidateOrderDecidesAcrossFolders)
{
    // The second folder holds the first candidate: it wins over a later
    // candidate in the first folder.
    TempDir first, second;
    make_file(first.path / "msyh.ttc", Kind::Ttc);
    make_file(second.path / "simhei.ttf", Kind::Ttf);
    Context context;
    ImGuiIO& io = ImGui::GetIO();
    load_fonts_chinese_from(io, SystemFonts{{first.dir(), second.dir()}, "", 0});
    ASSERT_EQ(io.Fonts->ConfigData.Size, 1);
    EXPECT_EQ(std::string(io.Fonts->ConfigData[0].Name), "simhei.ttf, 18px");
}

TEST(Fonts, SystemPickComesAfterTheCandidates)
{
    TempDir fonts_dir;
    make_file(fonts_dir.path / "msyhbd.ttc", Kind::Ttc);
    Context context;
    ImGuiIO& io = ImGui::GetIO();
    load_fonts_chinese_from(io, SystemFonts{{fonts_dir.dir()}, kTtfFont, 0});
    ASSERT_EQ(io.Fonts->ConfigData.Size, 1);
    EXPECT_STREQ(io.Fonts->ConfigData[0].Name, "msyhbd.ttc, 18px");

    testing::internal::CaptureStderr();
    load_fonts_chinese_from(io, SystemFonts{{"/nonexistent/"}, kTtcFont, 1});
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    ASSERT_EQ(io.Fonts->ConfigData.Size, 1);
    EXPECT_STREQ(io.Fonts->ConfigData[0].Name, "wqy-zenhei.ttc, 18px");
    EXPECT_EQ(io.Fonts->ConfigData[0].FontNo, 1);
    build_and_draw();
}

// A font with only the panel's own characters and Latin rendered, as at start-up.
class GrowingAtlas : public testing::Test {
protected:
    Context context;
    ImGuiIO& io = ImGui::GetIO();
    ImFont* font = nullptr;
    void SetUp() override
    {
        load_fonts_chinese_from(io, SystemFonts{{}, kTtcFont, 0});
        build_and_draw();
        font = io.Fonts->Fonts[0];
        ASSERT_NE(font->FindGlyphNoFallback(L'新'), nullptr) << "the default nickname is drawn from the first frame";
    }
    // The texture coordinates of the first glyph quad that text drawn now produces.
    ImVec2 drawn_uv(const char* text)
    {
        ImGui::NewFrame();
        ImGui::Begin("font");
        ImGui::TextUnformatted(text);
        ImGui::End();
        ImGui::Render();
        const ImDrawList* list = ImGui::GetDrawData()->CmdLists[0];
        // The window background comes first; the text's quad is the last four vertices.
        return list->VtxBuffer[list->VtxBuffer.Size - 4].uv;
    }
};

TEST_F(GrowingAtlas, NicknameFromALoginIsDrawnFromTheFontInTheNextFrame)
{
    username = "龘";
    const ImVec2 before = drawn_uv(username.c_str());
    EXPECT_EQ(before.x, font->FallbackGlyph->U0) << "not rendered yet: the fallback glyph";

    ASSERT_TRUE(add_missing_glyphs(io));
    const ImFontGlyph* glyph = font->FindGlyphNoFallback(0x9F98);
    ASSERT_NE(glyph, nullptr);
    EXPECT_TRUE(glyph->Visible);
    const ImVec2 after = drawn_uv(username.c_str());
    EXPECT_EQ(after.x, glyph->U0);
    EXPECT_EQ(after.y, glyph->V0);
    EXPECT_NE(after.x, font->FallbackGlyph->U0);

    EXPECT_FALSE(add_missing_glyphs(io)) << "nothing new: no second rebuild";
    // Characters rendered earlier stay.
    EXPECT_NE(font->FindGlyphNoFallback(L'管'), nullptr);
    EXPECT_NE(font->FindGlyphNoFallback(L'A'), nullptr);
}

TEST_F(GrowingAtlas, EveryShownValueAndTypedCharacterIsRendered)
{
    struct Source {
        const char* what;
        ImWchar c;
        void (*put)(ImGuiIO&);
    };
    const Source sources[] = {
        {"username", 0x9EA4, [](ImGuiIO&) { username = "鸟麤"; }},
        {"userphone", 0xFF18, [](ImGuiIO&) { userphone = "１３８０００００００８"; }},
        {"userlevel", 0x4E5D, [](ImGuiIO&) { userlevel = "九"; }},
        {"inputname", 0x3010, [](ImGuiIO&) { std::strcpy(inputname, "【0】"); }},
        {"typed, not yet in a buffer", 0x7F8A, [](ImGuiIO& io) { io.AddInputCharactersUTF8("羊"); }},
    };
    for (const Source& s : sources) {
        SCOPED_TRACE(s.what);
        EXPECT_EQ(font->FindGlyphNoFallback(s.c), nullptr);
        s.put(io);
        EXPECT_TRUE(add_missing_glyphs(io));
        EXPECT_NE(font->FindGlyphNoFallback(s.c), nullptr);
        io.InputQueueCharacters.resize(0);
    }
}

TEST_F(GrowingAtlas, CharactersOutsideTheChineseRangesAreNeverAdded)
{
    username = "한국 😀";  // Hangul and an emoji: not in the font's ranges
    EXPECT_FALSE(add_missing_glyphs(io));
    EXPECT_EQ(font->FindGlyph(0xD55C), font->FallbackGlyph);
}

TEST(Fonts, CharactersNeededBeforeTheFirstBuildJoinIt)
{
    Context context;
    ImGuiIO& io = ImGui::GetIO();
    load_fonts_chinese_from(io, SystemFonts{{}, kTtcFont, 0});
    username = "龘";
    build_and_draw();
    EXPECT_NE(io.Fonts->Fonts[0]->FindGlyphNoFallback(0x9F98), nullptr);
}

// The panel's texts, its dialogs' included, have their glyphs from the start.
TEST(Fonts, PanelTextsAreRenderedAtStartUp)
{
    const char* const texts[] = {
        "请选择操作：", "管理客户", "设计作品", "登录/退出", "开启远程设计", "关闭远程设计", "最小化(X)",
        "远程设计", "远程开启后，电脑进行录屏，客户可通过手机小程序看到屏幕画面",
        "选择手机语音远程请通过手机小程序与客户对讲，选择电脑语音远程请确保电脑有麦克风。",
        "手机语音远程", "电脑语音远程", "取消", "当前状态：", "已登录", "未登录", "注册", "用户名：", "手机号：",
        "等  级：", "登录", "退出", "请输入账号和密码：", "手机号", "密  码", "账号或密码错误！",
        "正在远程设计...", "Maruvel",
    };
    Context context;
    ImGuiIO& io = ImGui::GetIO();
    load_fonts_chinese_from(io, SystemFonts{{}, kTtcFont, 0});
    build_and_draw();
    const ImFont* font = io.Fonts->Fonts[0];
    for (const char* text : texts) {
        const char* p = text;
        while (*p != '\0') {
            unsigned int c = 0;
            p += ImTextCharFromUtf8(&c, p, nullptr);
            EXPECT_NE(font->FindGlyphNoFallback(static_cast<ImWchar>(c)), nullptr) << text << ": U+" << std::hex << c;
        }
    }
}

}  // namespace
