// Where a Linux system keeps its fonts, as fontconfig knows them: its font
// folders (searched for the candidate file names, which Linux systems rarely
// carry), and the font it picks for Simplified Chinese, used when it has
// every character the panel shows.
#include "app/fonts_dir.h"

#include <fontconfig/fontconfig.h>

#include <cstring>

#include "app/panel_text.h"

namespace {

std::vector<std::string> font_dirs(FcConfig* config)
{
    std::vector<std::string> dirs;
    FcStrList* list = FcConfigGetFontDirs(config);
    while (FcChar8* dir = FcStrListNext(list))
        dirs.push_back(std::string(reinterpret_cast<const char*>(dir)) + "/");
    FcStrListDone(list);
    return dirs;
}

// Printable ASCII and the panel's own characters.
FcCharSet* panel_charset()
{
    FcCharSet* chars = FcCharSetCreate();
    for (FcChar32 c = 0x20; c < 0x7F; ++c)
        FcCharSetAddChar(chars, c);
    const FcChar8* text = reinterpret_cast<const FcChar8*>(kPanelText);
    int left = static_cast<int>(std::strlen(kPanelText));
    while (left > 0) {
        FcChar32 c;
        const int length = FcUtf8ToUcs4(text, &c, left);
        if (length <= 0)
            break;
        FcCharSetAddChar(chars, c);
        text += length;
        left -= length;
    }
    return chars;
}

// Fontconfig's choice for Simplified Chinese text made of the panel's
// characters (asking with them makes it prefer a font that has them all).
void pick_chinese_font(FcConfig* config, SystemFonts& fonts)
{
    FcCharSet* needed = panel_charset();
    FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>(":lang=zh-cn"));
    FcPatternAddCharSet(pattern, FC_CHARSET, needed);
    FcConfigSubstitute(config, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result;
    FcPattern* match = FcFontMatch(config, pattern, &result);
    FcPatternDestroy(pattern);
    if (match == nullptr) {
        FcCharSetDestroy(needed);
        return;
    }

    FcChar8* file = nullptr;
    FcCharSet* covered = nullptr;
    if (FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch &&
        FcPatternGetCharSet(match, FC_CHARSET, 0, &covered) == FcResultMatch && FcCharSetIsSubset(needed, covered)) {
        fonts.chinese_file = reinterpret_cast<const char*>(file);
        int index = 0;
        if (FcPatternGetInteger(match, FC_INDEX, 0, &index) == FcResultMatch)
            fonts.chinese_face = index & 0xFFFF;  // the upper bits name a variable font's instance
    }
    FcCharSetDestroy(needed);
    FcPatternDestroy(match);
}

}  // namespace

SystemFonts find_system_fonts()
{
    SystemFonts fonts;
    FcConfig* config = FcInitLoadConfigAndFonts();
    if (config == nullptr)
        return fonts;
    fonts.dirs = font_dirs(config);
    pick_chinese_font(config, fonts);
    FcConfigDestroy(config);
    return fonts;
}
