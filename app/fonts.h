// The interface font: the first Chinese system font that loads, at 18 px, or
// the library's built-in font with a warning. Dear ImGui 1.86 draws only
// glyphs rendered into the atlas beforehand, so the atlas starts with the
// panel's own characters plus Latin and grows, between frames, by each
// character that text shown in the next frame needs.
#pragma once

#include <imgui.h>

#include "app/fonts_dir.h"

// Glyph ranges of the interface font (pairs, ended by 0). Only characters of
// these ranges are ever rendered; others draw as the fallback glyph.
extern const ImWchar kRangesChineseUi[];

// Clears io.Fonts and adds exactly one font. Does not build the atlas.
void load_fonts_chinese(ImGuiIO& io);
// The same with the system's fonts given: the search behind load_fonts_chinese.
void load_fonts_chinese_from(ImGuiIO& io, const SystemFonts& fonts);

// Call between frames, before NewFrame. Renders into the atlas every
// character that the profile, the login name or the typed characters waiting
// in io hold and the atlas lacks. Returns true when it rebuilt an
// already built atlas: the renderer's font texture must then be recreated.
bool add_missing_glyphs(ImGuiIO& io);
