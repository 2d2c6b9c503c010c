// The interface font: which candidate file is used (and which are never even
// opened, or are skipped as damaged), the built-in fallback with its one
// warning line, characters outside the start-up set that are rendered before
// the frame that shows them when the font has them, and the font rendered
// anew for a display scale.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>  // ImTextCharFromUtf8, ImTextStrToUtf8

#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "account/profile.h"
#include "app/font_face.h"
#include "app/fonts.h"
#include "tests/app/font_bytes.h"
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

// Damaged: a copy of the .ttf cut in half; one whose table directory puts
// glyf past the end; one with glyph 0 alone, so none of the panel's
// characters; one whose outlines the rasteriser refuses (CFF in place of glyf,
// without the glyph programs).
enum class Kind { Ttf, Ttc, Empty, Folder, NotAFont, Truncated, TablePastTheEnd, NoGlyphs, Unbuildable };

struct File {
    const char* name;
    Kind kind;
};

void damage(Bytes& bytes, Kind kind)
{
    switch (kind) {
    case Kind::Truncated: bytes.resize(bytes.size() / 2); break;
    case Kind::TablePastTheEnd: put32(bytes, table_record(bytes, "glyf") + 8, bytes.size()); break;
    case Kind::NoGlyphs: put16(bytes, table_offset(bytes, "maxp") + 4, 1); break;
    case Kind::Unbuildable: {
        const size_t record = table_record(bytes, "glyf");
        std::memcpy(&bytes[record], "CFF ", 4);
        // A CFF header, no names, one empty top dictionary, no strings, no
        // subroutines: the dictionary names no glyph programs.
        const unsigned char cff[] = {1, 0, 4, 1, 0, 0, 0, 1, 1, 1, 1, 0, 0, 0, 0};
        std::memcpy(&bytes[get32(bytes, record + 8)], cff, sizeof cff);
        break;
    }
    default: break;
    }
}

void make_file(const fs::path& path, Kind kind)
{
    switch (kind) {
    case Kind::Ttf: fs::copy_file(kTtfFont, path); break;
    case Kind::Ttc: fs::copy_file(kTtcFont, path); break;
    case Kind::Empty: std::ofstream(path.string()).flush(); break;
    case Kind::Folder: fs::create_directory(path); break;
    case Kind::NotAFont: std::ofstream(path.string()) << "<html><body>not found</body></html>\n"; break;
    default: {
        Bytes bytes = read_bytes(kTtfFont);
        damage(bytes, kind);
        write_bytes(path.string(), bytes);
    }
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
        {"all four present",
         {{"simhei.ttf", Kind::Ttf}, {"simsun.ttc", Kind::Ttc}, {"msyh.ttc", Kind::Ttc}, {"msyhbd.ttc", Kind::Ttc}},
         "simhei.ttf"},
        {"first missing",
         {{"simsun.ttc", Kind::Ttc}, {"msyh.ttc", Kind::Ttc}, {"msyhbd.ttc", Kind::Ttc}},
         "simsun.ttc"},
        {"only the last", {{"msyhbd.ttc", Kind::Ttc}}, "msyhbd.ttc"},
        {"empty file and a folder before it",
         {{"simhei.ttf", Kind::Empty}, {"simsun.ttc", Kind::Folder}, {"msyh.ttc", Kind::Ttc}},
         "msyh.ttc"},
        {"a web page under a font's name", {{"simhei.ttf", Kind::NotAFont}, {"msyhbd.ttc", Kind::Ttc}}, "msyhbd.ttc"},
        {"a truncated font before a whole one",
         {{"simhei.ttf", Kind::Truncated}, {"simsun.ttc", Kind::Ttc}},
         "simsun.ttc"},
        {"a table past the end before a whole one",
         {{"simhei.ttf", Kind::TablePastTheEnd}, {"msyh.ttc", Kind::Ttc}},
         "msyh.ttc"},
        {"fonts without the panel's characters or with outlines the rasteriser refuses",
         {{"simhei.ttf", Kind::NoGlyphs}, {"simsun.ttc", Kind::Unbuildable}, {"msyhbd.ttc", Kind::Ttc}},
         "msyhbd.ttc"},
        {"only damaged ones",
         {{"simhei.ttf", Kind::Truncated},
          {"simsun.ttc", Kind::TablePastTheEnd},
          {"msyh.ttc", Kind::NoGlyphs},
          {"msyhbd.ttc", Kind::Unbuildable}},
         nullptr},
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
        {"pasted, not yet in a buffer", 0xAC00, [](ImGuiIO&) { add_glyphs_for_text("가"); }},
    };
    for (const Source& s : sources) {
        SCOPED_TRACE(s.what);
        EXPECT_EQ(font->FindGlyphNoFallback(s.c), nullptr);
        s.put(io);
        EXPECT_TRUE(add_missing_glyphs(io));
        EXPECT_NE(font->FindGlyphNoFallback(s.c), nullptr);
        io.InputQueueCharacters.resize(0);
    }
    EXPECT_FALSE(add_missing_glyphs(io)) << "each character is rendered once";
}

// A paste of many scattered characters: each is a range of its own, so the
// ranges the font is built from outgrow their first place in memory.
TEST_F(GrowingAtlas, LongPasteIsRenderedWhole)
{
    std::vector<ImWchar> pasted;
    for (ImWchar c = 0x4E01; c < 0x4E01 + 2 * 300; c += 2)
        pasted.push_back(c);
    pasted.push_back(0);
    char text[300 * 3 + 1];
    ImTextStrToUtf8(text, sizeof text, pasted.data(), nullptr);
    add_glyphs_for_text(text);
    ASSERT_TRUE(add_missing_glyphs(io));
    for (size_t i = 0; i + 1 < pasted.size(); ++i)
        EXPECT_NE(font->FindGlyphNoFallback(pasted[i]), nullptr) << "U+" << std::hex << pasted[i];
}

// A nickname in any script: each character the font has is drawn from it,
// one it lacks as '?' without a rebuild at each frame that shows it.
TEST_F(GrowingAtlas, CharactersTheFontHasAreDrawnFromItAndOthersAsTheFallback)
{
    username = "王…•あ한";
    ASSERT_TRUE(add_missing_glyphs(io));
    struct Shown {
        const char* text;
        ImWchar c;
        bool in_font;
    };
    const Shown shown[] = {
        {"王", 0x738B, true},  // CJK ideograph
        {"…", 0x2026, true},   // general punctuation
        {"あ", 0x3042, true},  // Japanese kana
        {"한", 0xD55C, true},  // Korean
        {"•", 0x2022, false},  // a bullet, which the font lacks
    };
    for (const Shown& s : shown) {
        SCOPED_TRACE(s.text);
        const ImFontGlyph* glyph = s.in_font ? font->FindGlyphNoFallback(s.c) : font->FallbackGlyph;
        ASSERT_NE(glyph, nullptr);
        const ImVec2 uv = drawn_uv(s.text);
        EXPECT_EQ(uv.x, glyph->U0);
        EXPECT_EQ(uv.y, glyph->V0);
    }
    EXPECT_EQ(font->FallbackChar, '?');

    // The bullet from every source, a control, characters beyond 16 bits and
    // bytes that are not UTF-8: nothing to render.
    EXPECT_FALSE(add_missing_glyphs(io)) << "the same nickname";
    username = "•\x01😀\xff";
    add_glyphs_for_text("•");
    io.AddInputCharactersUTF8("•");
    EXPECT_FALSE(add_missing_glyphs(io));
}

// Characters the library decodes to U+FFFD (beyond 16 bits, bytes that are
// not UTF-8, U+FFFD itself) stay unrendered even with a font that has U+FFFD:
// rendered, it would become the glyph of every missing character.
TEST(Fonts, ReplacementCharacterIsNeverRendered)
{
    Bytes bytes = read_bytes(kTtcFont);
    // The last group of the first 65536 characters, made to map U+FFFD alone.
    const size_t map = map_subtable(bytes, 3, 10);
    size_t last = 0;
    for (size_t i = 0; i < get32(bytes, map + 12); ++i)
        if (get32(bytes, map + 16 + 12 * i + 4) < 0x10000)
            last = map + 16 + 12 * i;
    put32(bytes, last, 0xFFFD);
    put32(bytes, last + 4, 0xFFFD);
    FontFace face;
    ASSERT_TRUE(read_font_face(bytes.data(), bytes.size(), 0, &face));
    ASSERT_TRUE(face_has_glyph(face, 0xFFFD)) << "the altered font has U+FFFD";
    TempDir fonts_dir;
    write_bytes(fonts_dir.dir() + "simsun.ttc", bytes);

    Context context;
    ImGuiIO& io = ImGui::GetIO();
    load_fonts_chinese_from(io, SystemFonts{{fonts_dir.dir()}, "", 0});
    build_and_draw();
    ASSERT_STREQ(io.Fonts->ConfigData[0].Name, "simsun.ttc, 18px");
    username = "😀\xff\xef\xbf\xbd";
    add_glyphs_for_text("😀");
    io.AddInputCharacter(0x1F600);
    EXPECT_FALSE(add_missing_glyphs(io));
    EXPECT_EQ(io.Fonts->Fonts[0]->FindGlyphNoFallback(0xFFFD), nullptr);
}

float glyph_height(const ImFont* font, ImWchar c)
{
    const ImFontGlyph* glyph = font->FindGlyphNoFallback(c);
    return glyph == nullptr ? 0.0f : glyph->Y1 - glyph->Y0;
}

std::vector<ImWchar> rendered_chars(const ImFont* font)
{
    std::vector<ImWchar> chars;
    for (const ImFontGlyph& glyph : font->Glyphs)
        chars.push_back(static_cast<ImWchar>(glyph.Codepoint));
    std::sort(chars.begin(), chars.end());
    return chars;
}

// A display scale renders the same font and characters anew at 18 px times
// the scale, from any scale to any other.
TEST_F(GrowingAtlas, DisplayScaleRendersTheSameCharactersAtItsSize)
{
    username = "龘";
    ASSERT_TRUE(add_missing_glyphs(io));
    const std::vector<ImWchar> chars = rendered_chars(font);
    const float height = glyph_height(font, L'管');
    struct Step {
        float scale;
        bool rebuilt;
        float size;
        const char* name;
    };
    const Step steps[] = {
        {1.5f, true, 27.0f, "wqy-zenhei.ttc, 27px"},
        {1.5f, false, 27.0f, "wqy-zenhei.ttc, 27px"},  // the scale it has: nothing to do
        {2.0f, true, 36.0f, "wqy-zenhei.ttc, 36px"},
        {1.0f, true, 18.0f, "wqy-zenhei.ttc, 18px"},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.size);
        EXPECT_EQ(set_font_scale(io, s.scale), s.rebuilt);
        ASSERT_TRUE(io.Fonts->IsBuilt()) << "ready for the next frame";
        ASSERT_EQ(io.Fonts->Fonts.Size, 1);
        const ImFont* scaled = io.Fonts->Fonts[0];
        EXPECT_EQ(scaled->FontSize, s.size);
        EXPECT_STREQ(scaled->ConfigData->Name, s.name);
        EXPECT_NEAR(glyph_height(scaled, L'管'), height * s.scale, 2.0f);
        EXPECT_EQ(rendered_chars(scaled), chars);
        const ImFontGlyph* glyph = scaled->FindGlyphNoFallback(0x9F98);
        ASSERT_NE(glyph, nullptr);
        EXPECT_EQ(drawn_uv("龘").x, glyph->U0);
    }
}

// In the program's start-up order the scale comes before the renderer builds
// the atlas, which it then builds at that size; the built-in font follows the
// scale too. A new load starts again at scale 1.
TEST(Fonts, ScaleSetBeforeTheFirstBuildIsTheSizeBuilt)
{
    struct Case {
        const char* what;
        SystemFonts fonts;
        float size;  // at scale 1
    };
    const Case cases[] = {
        {"Chinese font", SystemFonts{{}, kTtcFont, 0}, 18.0f},
        {"built-in font", SystemFonts{{"/nonexistent/"}, "", 0}, 13.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Context context;
        ImGuiIO& io = ImGui::GetIO();
        testing::internal::CaptureStderr();
        load_fonts_chinese_from(io, c.fonts);
        EXPECT_FALSE(set_font_scale(io, 1.5f)) << "nothing built yet, nothing to recreate";
        build_and_draw();
        EXPECT_EQ(io.Fonts->Fonts[0]->FontSize, c.size * 1.5f);
        EXPECT_TRUE(set_font_scale(io, 2.0f));
        EXPECT_EQ(io.Fonts->Fonts[0]->FontSize, c.size * 2.0f);
        build_and_draw();
        load_fonts_chinese_from(io, c.fonts);
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(io.Fonts->ConfigData[0].SizePixels, c.size);
    }
}

TEST(Fonts, CharactersNeededBeforeTheFirstBuildJoinIt)
{
    Context context;
    ImGuiIO& io = ImGui::GetIO();
    load_fonts_chinese_from(io, SystemFonts{{}, kTtcFont, 0});
    username = "龘";
    add_glyphs_for_text("한");
    build_and_draw();
    EXPECT_NE(io.Fonts->Fonts[0]->FindGlyphNoFallback(0x9F98), nullptr);
    EXPECT_NE(io.Fonts->Fonts[0]->FindGlyphNoFallback(0xD55C), nullptr);
}

// The panel's texts, its dialogs' included, have their glyphs from the start.
TEST(Fonts, PanelTextsAreRenderedAtStartUp)
{
    const char* const texts[] = {
        "请选择操作：",
        "管理客户",
        "设计作品",
        "登录/退出",
        "开启远程设计",
        "关闭远程设计",
        "最小化(X)",
        "远程设计",
        "远程开启后，电脑进行录屏，客户可通过手机小程序看到屏幕画面",
        "选择手机语音远程请通过手机小程序与客户对讲，选择电脑语音远程请确保电脑有麦克风。",
        "手机语音远程",
        "电脑语音远程",
        "取消",
        "当前状态：",
        "已登录",
        "未登录",
        "注册",
        "用户名：",
        "手机号：",
        "等  级：",
        "登录",
        "退出",
        "请输入账号和密码：",
        "手机号",
        "密  码",
        "账号或密码错误！",
        "正在远程设计...",
        "Maruvel",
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
