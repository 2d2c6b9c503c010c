// The interface font: the search through the candidate files, the built-in
// fallback with its warning, the size that follows the display scale, and the
// glyph atlas that starts small and grows by the characters that new text
// brings.
#include "app/fonts.h"

#include <imgui_internal.h>  // ImTextCharFromUtf8, ImFormatString

#include <cstdio>
#include <cstring>
#include <string>

#include "account/profile.h"
#include "app/font_face.h"
#include "app/font_file.h"
#include "app/panel_text.h"
#include "ui/flags.h"

namespace {

// Windows' Chinese fonts, best first; the collections (.ttc) use face 0.
const char* const kCandidates[] = {"simhei.ttf", "simsun.ttc", "msyh.ttc", "msyhbd.ttc"};
// Sizes at display scale 1: the Chinese font's, and the built-in font's own.
constexpr float kFontSize = 18.0f;
constexpr float kDefaultFontSize = 13.0f;

// The face in use, read from its mapped file, for as long as it is used;
// `face.data` is null while the built-in font is in use: it has no glyphs
// to add.
FontFace face;
int face_index = 0;
std::string face_file;  // the file's name, for the font's name
float font_scale = 1.0f;

// Every character looked up in the face, and those of them it has, which are
// rendered into the atlas. The font's configuration points at
// `rendered_ranges` (the library reads it at every build), so it lives as
// long as the program.
ImFontGlyphRangesBuilder looked_up_chars;
ImFontGlyphRangesBuilder rendered_chars;
ImVector<ImWchar> rendered_ranges;
// Characters of text given to add_glyphs_for_text that the atlas still lacks.
bool chars_queued = false;

// Marks `c` for rendering; false when it is marked already or the face lacks
// it. Each character is looked up once, so one the face lacks never brings a
// rebuild. Below U+0020 are controls, which the library draws itself ('\t')
// or not at all. U+FFFD is what the library decodes bytes that are not UTF-8
// and characters beyond 16 bits into; rendered, it would become the glyph of
// every missing character in place of '?'.
bool add_char(unsigned int c)
{
    if (face.data == nullptr || c < 0x20 || c == IM_UNICODE_CODEPOINT_INVALID || looked_up_chars.GetBit(c))
        return false;
    looked_up_chars.SetBit(c);
    if (!face_has_glyph(face, c))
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
}

// The characters the panel itself shows, plus Latin, as far as the face has them.
void mark_start_up_chars()
{
    looked_up_chars.Clear();
    rendered_chars.Clear();
    for (unsigned int c = 0x20; c <= 0xFF; ++c)
        add_char(c);
    add_chars(kPanelText, kPanelText + std::strlen(kPanelText));
    update_ranges();
}

// Adds the face with the characters marked so far, or the built-in font, at
// the current scale.
void add_font(ImFontAtlas* atlas)
{
    ImFontConfig config;
    if (face.data == nullptr) {
        // What AddFontDefault sets when given no configuration: the built-in
        // font is drawn pixel for pixel.
        config.OversampleH = config.OversampleV = 1;
        config.PixelSnapH = true;
        config.SizePixels = kDefaultFontSize * font_scale;
        atlas->AddFontDefault(&config);
        return;
    }
    config.FontData = const_cast<unsigned char*>(face.data);
    config.FontDataSize = static_cast<int>(face.size);
    config.FontNo = face_index;
    config.SizePixels = kFontSize * font_scale;
    config.GlyphRanges = rendered_ranges.Data;
    // Named as the library names fonts added from a file: file name and size.
    ImFormatString(config.Name, IM_ARRAYSIZE(config.Name), "%s, %.0fpx", face_file.c_str(), config.SizePixels);
    // Added as owned so that the atlas reads the mapping in place instead of
    // copying it; then marked as not owned so that the atlas never frees it.
    atlas->AddFont(&config);
    atlas->ConfigData.back().FontDataOwnedByAtlas = false;
}

// Whether the library builds an atlas of its own with the face: read_font_face
// checked the file's structure, this is what the rasteriser itself accepts.
// The face must have one of the start-up characters at least: the library
// asserts on a font without glyphs.
bool builds_alone()
{
    if (rendered_ranges.Size < 3)  // a pair and the closing 0
        return false;
    ImFontAtlas scratch;
    add_font(&scratch);
    return scratch.Build();
}

// Makes face `index` of the file at `path` the interface font when the file
// can be read and the face built. A missing, unreadable or damaged file is
// not an error: the caller tries the next one.
bool use_font_file(const std::string& path, int index)
{
    size_t size = 0;
    const unsigned char* data = map_font_file(path, &size);
    if (data == nullptr)
        return false;
    if (read_font_face(data, size, index, &face)) {
        face_index = index;
        const size_t slash = path.find_last_of("/\\");
        face_file = path.substr(slash == std::string::npos ? 0 : slash + 1);
        mark_start_up_chars();
        if (builds_alone())
            return true;
    }
    face = FontFace{};
    unmap_font_file(data, size);
    return false;
}

bool find_font(const SystemFonts& fonts)
{
    for (const char* name : kCandidates)
        for (const std::string& dir : fonts.dirs)
            if (use_font_file(dir + name, 0))
                return true;
    return !fonts.chinese_file.empty() && use_font_file(fonts.chinese_file, fonts.chinese_face);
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
    if (face.data != nullptr) {
        unmap_font_file(face.data, face.size);
        face = FontFace{};
    }
    font_scale = 1.0f;
    chars_queued = false;

    if (!find_font(fonts)) {
        std::fputs("警告: 未找到系统中文字体，中文可能显示为方框。请安装微软雅黑等字体。\n", stderr);
        std::fflush(stderr);
    }
    add_font(atlas);
}

bool set_font_scale(ImGuiIO& io, float scale)
{
    if (scale == font_scale)
        return false;
    font_scale = scale;
    // A new atlas at the new size rather than the old one drawn larger,
    // which would blur.
    ImFontAtlas* atlas = io.Fonts;
    const bool built = atlas->IsBuilt();
    atlas->Clear();
    add_font(atlas);
    if (!built)
        return false;
    atlas->Build();
    return true;
}

void add_glyphs_for_text(const char* utf8)
{
    chars_queued |= add_chars(utf8, utf8 + std::strlen(utf8));
}

bool add_missing_glyphs(ImGuiIO& io)
{
    bool added = chars_queued;
    chars_queued = false;
    // Every string the panel shows that does not come from its own code. The
    // password field shows only asterisks, so its text needs no glyphs.
    added |= add_chars(username);
    added |= add_chars(userphone);
    added |= add_chars(userlevel);
    added |= add_chars(inputname, inputname + kInputBufferSize);
    for (ImWchar c : io.InputQueueCharacters)
        added |= add_char(c);
    if (!added)
        return false;

    update_ranges();
    io.Fonts->ConfigData[0].GlyphRanges = rendered_ranges.Data;
    // Before the first frame the renderer builds the atlas itself.
    if (!io.Fonts->IsBuilt())
        return false;
    io.Fonts->Build();
    return true;
}
