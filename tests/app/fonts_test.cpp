// The interface font: which candidate file is used (and which are never even
// opened, or are skipped as damaged), the built-in fallback with its one
// warning line, characters drawn from the font the first time they are shown
// whatever their block, and the display scale without a rebuild.
#include <gtest/gtest.h>
#include <imgui.h>

#include <sys/inotify.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/fonts.h"
#include "tests/app/font_bytes.h"
#include "tests/support/imgui_textures.h"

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

// The program showing `text` in a window (twice: a window is hidden in its
// first frame, while it sizes itself); the texture coordinates of the last
// glyph quad it drew.
ImVec2 draw_frame(const char* text)
{
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = ImVec2(720.0f, 260.0f);
    io.DeltaTime = 1.0f / 60.0f;
    for (int frame = 0; frame < 2; ++frame) {
        ImGui::NewFrame();
        ImGui::Begin("font");
        ImGui::TextUnformatted(text);
        ImGui::End();
        ImGui::Render();
        upload_textures();
    }
    const ImDrawData* data = ImGui::GetDrawData();
    if (data == nullptr || data->CmdLists.Size == 0) {
        ADD_FAILURE() << "nothing drawn";
        return ImVec2(-1.0f, -1.0f);
    }
    // The window background comes first, the text's quads last.
    const ImDrawList* list = data->CmdLists[0];
    return list->VtxBuffer[list->VtxBuffer.Size - 4].uv;
}

// A GUI context whose renderer takes texture uploads while running, as the
// program's SDL_Renderer2 backend does.
struct Context {
    Context()
    {
        ImGui::CreateContext();
        ImGui::GetIO().IniFilename = nullptr;
        take_texture_uploads();
    }
    ~Context() { ImGui::DestroyContext(); }
};

// The font as drawn at the current size and display scale.
ImFontBaked* baked()
{
    const ImGuiStyle& style = ImGui::GetStyle();
    return ImGui::GetIO().Fonts->Fonts[0]->GetFontBaked(style.FontSizeBase * style.FontScaleDpi);
}

// The glyph of `c` in it, or null when the font lacks it.
const ImFontGlyph* glyph_of(ImWchar c)
{
    return baked()->FindGlyphNoFallback(c);
}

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
        // Candidates are tried in order, up to the one used; none after it is
        // even opened.
        std::vector<std::string> may_open;
        for (const char* name : kCandidateOrder) {
            if (!fs::exists(fonts_dir.path / name))
                continue;
            may_open.push_back(name);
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

        const std::vector<std::string> opened = watch.names();
        size_t next = 0;
        for (const std::string& name : opened) {
            while (next < may_open.size() && may_open[next] != name)
                ++next;
            EXPECT_LT(next, may_open.size()) << name << " opened out of turn";
        }
        if (c.used != nullptr) {
            ASSERT_FALSE(opened.empty());
            EXPECT_EQ(opened.back(), c.used);
        }
        ASSERT_EQ(io.Fonts->Fonts.Size, 1);
        ASSERT_EQ(io.Fonts->Sources.Size, 1);
        const ImFontConfig& config = io.Fonts->Sources[0];
        EXPECT_EQ(out, "");
        if (c.used != nullptr) {
            EXPECT_STREQ(config.Name, c.used);
            EXPECT_EQ(config.FontNo, 0);
            EXPECT_EQ(io.Fonts->Fonts[0]->LegacySize, 18.0f);
            EXPECT_EQ(err, "");
        } else {
            EXPECT_EQ(std::string(config.Name).rfind("ProggyClean.ttf", 0), 0u) << config.Name;
            EXPECT_EQ(err, kWarning);
        }
        // The program runs on with whatever font it got.
        draw_frame("管理客户");
        EXPECT_EQ(glyph_of(0x7BA1) != nullptr, c.used != nullptr) << "管 of 管理客户";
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
    ASSERT_EQ(io.Fonts->Sources.Size, 1);
    EXPECT_STREQ(io.Fonts->Sources[0].Name, "simhei.ttf");
}

TEST(Fonts, SystemPickComesAfterTheCandidates)
{
    TempDir fonts_dir;
    make_file(fonts_dir.path / "msyhbd.ttc", Kind::Ttc);
    Context context;
    ImGuiIO& io = ImGui::GetIO();
    load_fonts_chinese_from(io, SystemFonts{{fonts_dir.dir()}, kTtfFont, 0});
    ASSERT_EQ(io.Fonts->Sources.Size, 1);
    EXPECT_STREQ(io.Fonts->Sources[0].Name, "msyhbd.ttc");

    testing::internal::CaptureStderr();
    load_fonts_chinese_from(io, SystemFonts{{"/nonexistent/"}, kTtcFont, 1});
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    ASSERT_EQ(io.Fonts->Sources.Size, 1);
    EXPECT_STREQ(io.Fonts->Sources[0].Name, "wqy-zenhei.ttc");
    EXPECT_EQ(io.Fonts->Sources[0].FontNo, 1);
    draw_frame("管");
    EXPECT_NE(glyph_of(0x7BA1), nullptr);
}

// Any character the font has is drawn from it the first time it is shown,
// in any block, the glyph-range table's or not, and a character it lacks is
// drawn as the fallback glyph: a nickname from a sign-in, typed or pasted
// text, all alike, with no code of ours in between.
TEST(Fonts, EveryCharacterTheFontHasIsDrawnFromItOnFirstUse)
{
    Context context;
    ImGuiIO& io = ImGui::GetIO();
    load_fonts_chinese_from(io, SystemFonts{{}, kTtcFont, 0});
    draw_frame("新用户");
    struct Shown {
        const char* text;
        ImWchar c;
        bool in_font;
    };
    const Shown shown[] = {
        {"龘", 0x9F98, true},  // a CJK ideograph the panel never shows itself
        {"…", 0x2026, true},   // general punctuation outside the table's dashes and quotes
        {"あ", 0x3042, true},  // Japanese kana, outside the table
        {"한", 0xD55C, true},  // Korean, outside the table
        {"•", 0x2022, false},  // a bullet, which the font lacks
    };
    for (const Shown& s : shown) {
        SCOPED_TRACE(s.text);
        EXPECT_FALSE(baked()->IsGlyphLoaded(s.c)) << "not rendered before it is shown";
        const ImVec2 uv = draw_frame(s.text);
        const ImFontGlyph* glyph = glyph_of(s.c);
        ASSERT_EQ(glyph != nullptr, s.in_font);
        if (s.in_font) {
            EXPECT_TRUE(glyph->Visible);
            EXPECT_EQ(uv.x, glyph->U0);
            EXPECT_EQ(uv.y, glyph->V0);
        }
    }
    EXPECT_EQ(io.Fonts->Fonts.Size, 1);
}

float glyph_height(ImWchar c)
{
    const ImFontGlyph* glyph = glyph_of(c);
    return glyph == nullptr ? 0.0f : glyph->Y1 - glyph->Y0;
}

// A display scale is the library's own font scaling: the same font, its
// glyphs rendered and drawn at 18 px times the scale, from any scale to any
// other, with the atlas never cleared.
TEST(Fonts, DisplayScaleDrawsTheSameFontAtItsSize)
{
    Context context;
    ImGuiIO& io = ImGui::GetIO();
    load_fonts_chinese_from(io, SystemFonts{{}, kTtcFont, 0});
    draw_frame("管");
    const ImFont* font = io.Fonts->Fonts[0];
    const float height = glyph_height(0x7BA1);
    ASSERT_GT(height, 0.0f);
    for (float scale : {1.5f, 2.0f, 1.0f, 1.25f}) {
        SCOPED_TRACE(scale);
        ImGui::GetStyle().FontScaleDpi = scale;
        draw_frame("管");
        ASSERT_EQ(io.Fonts->Fonts.Size, 1);
        EXPECT_EQ(io.Fonts->Fonts[0], font) << "the same font";
        EXPECT_NEAR(glyph_height(0x7BA1), height * scale, 2.0f);
        const ImFontGlyph* glyph = glyph_of(0x7BA1);
        ASSERT_NE(glyph, nullptr);
        EXPECT_EQ(draw_frame("管").x, glyph->U0);
    }
}

}  // namespace
