// The Linux font lookup against fontconfig configurations made for each case
// (FONTCONFIG_FILE): candidate names found in its folders, its own pick for
// Simplified Chinese only when that covers the panel's texts, and the whole
// load with neither, which warns once and runs on with the built-in font.
#include <gtest/gtest.h>
#include <imgui.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/fonts.h"
#include "app/fonts_dir.h"

namespace fs = std::filesystem;

namespace {

const char* const kTtcFont = "/usr/share/fonts/truetype/wqy/wqy-zenhei.ttc";
const char* const kLatinFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const char* const kWarning = "警告: 未找到系统中文字体，中文可能显示为方框。请安装微软雅黑等字体。\n";

// A fontconfig setup of its own: one font folder holding the given copies.
class FontconfigCase {
public:
    FontconfigCase()
    {
        char name[] = "/tmp/maruvel-fc.XXXXXX";
        root_ = mkdtemp(name);
    }
    ~FontconfigCase() { fs::remove_all(root_); }

    // Copies `font` into the font folder (sub-folders allowed) as `as`.
    void add(const char* font, const std::string& as)
    {
        const fs::path target = root_ / "fonts" / as;
        fs::create_directories(target.parent_path());
        fs::copy_file(font, target);
    }
    // Writes the configuration, with or without the font folder, and uses it.
    void use(bool with_font_folder)
    {
        const fs::path file = root_ / "fonts.conf";
        std::ofstream conf(file);
        conf << "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n<fontconfig>\n";
        if (with_font_folder)
            conf << "  <dir>" << (root_ / "fonts").string() << "</dir>\n";
        conf << "  <cachedir>" << (root_ / "cache").string() << "</cachedir>\n</fontconfig>\n";
        conf.close();
        setenv("FONTCONFIG_FILE", file.c_str(), 1);
    }
    std::string fonts() const { return (root_ / "fonts").string(); }

private:
    fs::path root_;
};

TEST(FontsDirPosix, CandidateInAnySubfolderIsFound)
{
    FontconfigCase fc;
    fc.add(kTtcFont, "truetype/windows/simsun.ttc");
    fc.add(kLatinFont, "truetype/dejavu/DejaVuSans.ttf");
    fc.use(true);
    const SystemFonts found = find_system_fonts();
    bool listed = false;
    for (const std::string& dir : found.dirs) {
        EXPECT_EQ(dir.back(), '/');
        listed |= dir == fc.fonts() + "/truetype/windows/";
    }
    EXPECT_TRUE(listed);

    ImGui::CreateContext();
    testing::internal::CaptureStderr();
    load_fonts_chinese(ImGui::GetIO());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    ASSERT_EQ(ImGui::GetIO().Fonts->Sources.Size, 1);
    EXPECT_STREQ(ImGui::GetIO().Fonts->Sources[0].Name, "simsun.ttc");
    ImGui::DestroyContext();
}

TEST(FontsDirPosix, ChineseFontPickedForZhCnIsUsedWhenNoCandidateIsThere)
{
    FontconfigCase fc;
    fc.add(kTtcFont, "wqy/wqy-zenhei.ttc");
    fc.add(kLatinFont, "dejavu/DejaVuSans.ttf");
    fc.use(true);
    const SystemFonts found = find_system_fonts();
    EXPECT_EQ(found.chinese_file, fc.fonts() + "/wqy/wqy-zenhei.ttc");
    EXPECT_EQ(found.chinese_face, 0);

    ImGui::CreateContext();
    testing::internal::CaptureStderr();
    load_fonts_chinese(ImGui::GetIO());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    ASSERT_EQ(ImGui::GetIO().Fonts->Sources.Size, 1);
    EXPECT_STREQ(ImGui::GetIO().Fonts->Sources[0].Name, "wqy-zenhei.ttc");
    ImGui::DestroyContext();
}

// Fontconfig always names a best font when it has any; one without Chinese
// is no pick at all. With no fonts, or no configured folder, there is none.
TEST(FontsDirPosix, WithoutAChineseFontTheBuiltInFontAndOneWarning)
{
    struct Case {
        const char* what;
        bool latin_font;
        bool folder;
    };
    const Case cases[] = {
        {"only a Latin font", true, true},
        {"an empty font folder", false, true},
        {"no font folder at all", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FontconfigCase fc;
        if (c.latin_font)
            fc.add(kLatinFont, "DejaVuSans.ttf");
        fc.use(c.folder);
        EXPECT_EQ(find_system_fonts().chinese_file, "");

        ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        load_fonts_chinese(io);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), kWarning);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        ASSERT_EQ(io.Fonts->Fonts.Size, 1);
        EXPECT_EQ(std::string(io.Fonts->Sources[0].Name).rfind("ProggyClean.ttf", 0), 0u);
        // The program runs on: the atlas builds and a frame is drawn.
        unsigned char* pixels;
        int width, height;
        io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
        io.DisplaySize = ImVec2(720.0f, 260.0f);
        ImGui::NewFrame();
        ImGui::TextUnformatted("请选择操作：");
        ImGui::Render();
        ImGui::DestroyContext();
    }
}

}  // namespace
