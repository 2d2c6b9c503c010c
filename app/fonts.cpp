// The interface font: the search through the candidate files, the built-in
// fallback with its warning, and the glyph atlas that starts small and grows
// by the characters that new text brings.
#include "app/fonts.h"

#include <imgui_internal.h>  // ImTextCharFromUtf8, ImFormatString

#include <cstdio>
#include <cstring>
#include <string>

#include "account/profile.h"
#include "app/font_file.h"
#include "app/panel_text.h"
#include "ui/flags.h"

const ImWchar kRangesChineseUi[] = {
    0x0020, 0x00FF,  // Basic Latin (printable) and Latin-1 Supplement
    0x2010, 0x201F,  // General Punctuation: dashes and quotation marks
    0x3000, 0x303F,  // CJK Symbols and Punctuation
    0x4E00, 0x9FFF,  // CJK Unified Ideographs
    0xFF00, 0xFFEF,  // Halfwidth and Fullwidth Forms
    0,
};

namespace {

// Windows' Chinese fonts, best first; the collections (.ttc) use face 0.
const char* const kCandidates[] = {"simhei.ttf", "simsun.ttc", "msyh.ttc", "msyhbd.ttc"};
constexpr float kFontSize = 18.0f;
const ImWchar kLatin[] = {0x0020, 0x00FF, 0};

// The characters rendered into the atlas, and the glyph ranges made from
// them. The font's configuration points at `rendered_ranges` (the library
// reads it at every build), so it lives as long as the program.
ImFontGlyphRangesBuilder rendered_chars;
ImVector<ImWchar> rendered_ranges;
// Null while the built-in font is in use: it has no glyphs to add.
ImFontConfig* chinese_font = nullptr;
// The mapped file the Chinese font is read from, for as long as it is used.
const unsigned char* font_data = nullptr;
size_t font_size = 0;

bool in_chinese_ui_ranges(unsigned int c)
{
    for (const ImWchar* range = kRangesChineseUi; range[0] != 0; range += 2)
        if (c >= range[0] && c <= range[1])
            return true;
    return false;
}

// Marks `c` for rendering; false when it is rendered already or never is.
bool add_char(unsigned int c)
{
    if (!in_chinese_ui_ranges(c) || rendered_chars.GetBit(c))
        return false;
    rendered_chars.SetBit(c);
    return true;
}

bool add_chars(const char* text, const char* text_end)
{
    bool added = false;
    while (text < text_end && *text != '\0') {
        unsigned int c = 0;
        text += ImTextCharFromUtf8(&c, text, text_end);
        added |= add_char(c);
    }
    return added;
}

bool add_chars(const std::string& text)
{
    return add_chars(text.data(), text.data() + text.size());
}

void update_ranges()
{
    rendered_ranges.clear();
    rendered_chars.BuildRanges(&rendered_ranges);
    if (chinese_font != nullptr)
        chinese_font->GlyphRanges = rendered_ranges.Data;
}

// The checks the library's builder asserts on, so that a file that is not a
// font (or lacks the face) is skipped like a missing one: a TrueType or
// OpenType header, or a collection header that lists the face.
bool holds_font_face(const unsigned char* data, size_t size, int face)
{
    if (size < 12)
        return false;
    const auto tag = [&](const char* t) { return std::memcmp(data, t, 4) == 0; };
    if (tag("\x00\x01\x00\x00") || tag("1\x00\x00\x00") || tag("true") || tag("typ1") || tag("OTTO"))
        return face == 0;
    if (!tag("ttcf"))
        return false;
    const unsigned long faces = (unsigned long)data[8] << 24 | data[9] << 16 | data[10] << 8 | data[11];
    return face >= 0 && (unsigned long)face < faces;
}

// Adds the font file at 18 px when it can be read and holds the face. A
// missing or unreadable file is not an error: the caller tries the next one.
bool add_font_file(ImFontAtlas* atlas, const std::string& path, int face)
{
    size_t size = 0;
    const unsigned char* data = map_font_file(path, &size);
    if (data == nullptr)
        return false;
    if (!holds_font_face(data, size, face)) {
        unmap_font_file(data, size);
        return false;
    }
    ImFontConfig config;
    config.FontNo = face;
    // Named as the library names fonts added from a file: file name and size.
    const size_t slash = path.find_last_of("/\\");
    ImFormatString(config.Name, IM_ARRAYSIZE(config.Name), "%s, %.0fpx",
                   path.c_str() + (slash == std::string::npos ? 0 : slash + 1), kFontSize);
    // Added as owned so that the atlas reads the mapping in place instead of
    // copying it; then marked as not owned so that the atlas never frees it.
    atlas->AddFontFromMemoryTTF(const_cast<unsigned char*>(data), static_cast<int>(size), kFontSize, &config,
                                rendered_ranges.Data);
    chinese_font = &atlas->ConfigData.back();
    chinese_font->FontDataOwnedByAtlas = false;
    font_data = data;
    font_size = size;
    return true;
}

}  // namespace

void load_fonts_chinese(ImGuiIO& io)
{
    load_fonts_chinese_from(io, find_system_fonts());
}

void load_fonts_chinese_from(ImGuiIO& io, const SystemFonts& fonts)
{
    ImFontAtlas* atlas = io.Fonts;
    atlas->Clear();
    chinese_font = nullptr;
    if (font_data != nullptr) {
        unmap_font_file(font_data, font_size);
        font_data = nullptr;
    }

    // Start with the characters the panel itself shows, plus Latin.
    rendered_chars.Clear();
    rendered_chars.AddRanges(kLatin);
    add_chars(kPanelText, kPanelText + std::strlen(kPanelText));
    update_ranges();

    for (const char* name : kCandidates)
        for (const std::string& dir : fonts.dirs)
            if (add_font_file(atlas, dir + name, 0))
                return;
    if (!fonts.chinese_file.empty() && add_font_file(atlas, fonts.chinese_file, fonts.chinese_face))
        return;

    atlas->AddFontDefault();
    std::fputs("警告: 未找到系统中文字体，中文可能显示为方框。请安装微软雅黑等字体。\n", stderr);
    std::fflush(stderr);
}

bool add_missing_glyphs(ImGuiIO& io)
{
    if (chinese_font == nullptr)
        return false;
    // Every string the panel shows that does not come from its own code. The
    // password field shows only asterisks, so its text needs no glyphs.
    bool added = add_chars(username);
    added |= add_chars(userphone);
    added |= add_chars(userlevel);
    added |= add_chars(inputname, inputname + kInputBufferSize);
    for (ImWchar c : io.InputQueueCharacters)
        added |= add_char(c);
    if (!added)
        return false;

    update_ranges();
    // Before the first frame the renderer builds the atlas itself.
    if (!io.Fonts->IsBuilt())
        return false;
    io.Fonts->Build();
    return true;
}
