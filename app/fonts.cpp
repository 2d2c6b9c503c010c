// The interface font: the search through the candidate files and the
// built-in fallback with its warning.
#include "app/fonts.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

namespace {

// Windows' Chinese fonts, best first; the collections (.ttc) use face 0.
const char* const kCandidates[] = {"simhei.ttf", "simsun.ttc", "msyh.ttc", "msyhbd.ttc"};
constexpr float kFontSize = 18.0f;
// 登, of "登录", which the panel shows from its first frame.
constexpr ImWchar kProbe = 0x767B;

// The library renders a glyph when it is first drawn, with any renderer that
// takes uploads while running, as ours does: the ranges limit nothing then.
// It keeps a pointer to them for as long as the font exists.
const ImWchar kRangesChineseUi[] = {
    0x0020, 0x00FF,  // Basic Latin and Latin-1 Supplement
    0x2010, 0x201F,  // dashes and quotation marks
    0x3000, 0x303F,  // CJK symbols and punctuation
    0x4E00, 0x9FFF,  // CJK unified ideographs
    0xFF00, 0xFFEF,  // halfwidth and fullwidth forms
    0,
};

// Dear ImGui asserts on font data of 100 bytes or fewer instead of letting
// FreeType refuse it: such a file (empty, a stub) is skipped before.
constexpr std::uintmax_t kSmallestFont = 101;

// Big-endian 32 bits at `at` of the file, or false past its end.
bool read32(std::ifstream& in, std::uint64_t at, std::uint32_t& value)
{
    unsigned char b[4];
    if (!in.seekg(static_cast<std::streamoff>(at)) || !in.read(reinterpret_cast<char*>(b), 4))
        return false;
    value = std::uint32_t(b[0]) << 24 | std::uint32_t(b[1]) << 16 | std::uint32_t(b[2]) << 8 | b[3];
    return true;
}

// FreeType reads a face's tables only when it needs them: a file cut short,
// or whose directory points past its end, opens all the same and draws the
// glyphs it cannot reach as nothing. Every table of face `index` must lie
// within the file (a collection's faces are found through its header).
bool tables_within_file(const std::string& path, int index, std::uintmax_t size)
{
    std::ifstream in(path, std::ios::binary);
    std::uint32_t tag = 0, face = 0, count = 0;
    if (!read32(in, 0, tag))
        return false;
    if (tag == 0x74746366 && !read32(in, 12 + 4 * std::uint64_t(index), face))  // "ttcf"
        return false;
    if (!read32(in, face + 4, count))
        return false;
    count >>= 16;
    for (std::uint32_t i = 0; i < count; ++i) {
        std::uint32_t offset = 0, length = 0;
        const std::uint64_t record = face + 12 + 16 * std::uint64_t(i);
        if (!read32(in, record + 8, offset) || !read32(in, record + 12, length) ||
            std::uint64_t(offset) + length > size)
            return false;
    }
    return true;
}

// Face `index` of the file at `path`, added, or nothing: a file that is
// missing, unreadable or that FreeType refuses is no error, the caller tries
// the next one.
bool add_font_file(ImFontAtlas* atlas, const std::string& path, int index)
{
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(path, error);
    if (error || size < kSmallestFont || !tables_within_file(path, index, size))
        return false;
    ImFontConfig config;
    config.Flags |= ImFontFlags_NoLoadError;
    config.FontNo = index;
    ImFont* font = atlas->AddFontFromFileTTF(path.c_str(), kFontSize, &config, kRangesChineseUi);
    if (font == nullptr)
        return false;
    // Nor does FreeType read outlines before a glyph is drawn: a face
    // without glyphs for the panel's characters, or with outlines it cannot
    // read, opens too. A character every frame shows must draw.
    const ImFontGlyph* glyph = font->GetFontBaked(kFontSize)->FindGlyphNoFallback(kProbe);
    if (glyph != nullptr && glyph->Visible)
        return true;
    atlas->RemoveFont(font);
    return false;
}

bool add_system_font(ImFontAtlas* atlas, const SystemFonts& fonts)
{
    for (const char* name : kCandidates)
        for (const std::string& dir : fonts.dirs)
            if (add_font_file(atlas, dir + name, 0))
                return true;
    return !fonts.chinese_file.empty() && add_font_file(atlas, fonts.chinese_file, fonts.chinese_face);
}

}  // namespace

void load_fonts_chinese(ImGuiIO& io)
{
    load_fonts_chinese_from(io, find_system_fonts());
}

void load_fonts_chinese_from(ImGuiIO& io, const SystemFonts& fonts)
{
    io.Fonts->Clear();
    if (add_system_font(io.Fonts, fonts))
        return;
    io.Fonts->AddFontDefault();
    std::fputs("警告: 未找到系统中文字体，中文可能显示为方框。请安装微软雅黑等字体。\n", stderr);
    std::fflush(stderr);
}
