// The interface font: the first Chinese system font that loads, at 18 px, or
// the library's built-in font with a warning. Dear ImGui renders each glyph
// with FreeType the first time it is drawn, and the renderer backend uploads
// it, so the font draws every character it has; the display scale is the
// library's own font scaling (style.FontScaleDpi), set by the shell.
#pragma once

#include <imgui.h>

#include "app/fonts_dir.h"

// Clears io.Fonts and adds exactly one font. Does not build the atlas. A
// candidate file that is missing, unreadable or damaged is skipped.
void load_fonts_chinese(ImGuiIO& io);
// The same with the system's fonts given: the search behind load_fonts_chinese.
void load_fonts_chinese_from(ImGuiIO& io, const SystemFonts& fonts);
