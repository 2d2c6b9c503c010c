// The interface font: the first Chinese system font that loads, at 18 px
// times the display scale, or the library's built-in font with a warning.
// Dear ImGui 1.86 draws only glyphs rendered into the atlas beforehand, so the
// atlas starts with the panel's own characters plus Latin and grows, between
// frames, by each character that text shown in the next frame needs and the
// font has; the others draw as '?'.
#pragma once

#include <imgui.h>

#include "app/fonts_dir.h"

// Clears io.Fonts and adds exactly one font, at scale 1. Does not build the
// atlas. A candidate file that is missing, unreadable or damaged is skipped.
void load_fonts_chinese(ImGuiIO& io);
// The same with the system's fonts given: the search behind load_fonts_chinese.
void load_fonts_chinese_from(ImGuiIO& io, const SystemFonts& fonts);

// Renders the same font, with the same characters, anew at `scale` times its
// size (the built-in font too). Returns true when it rebuilt an already
// built atlas: the renderer's font texture must then be recreated.
bool set_font_scale(ImGuiIO& io, float scale);

// Text (UTF-8) that the next frame may show without the panel knowing it
// beforehand, such as the clipboard's when a paste key arrives: its
// characters join the atlas at the next add_missing_glyphs.
void add_glyphs_for_text(const char* utf8);

// Call between frames, before NewFrame. Renders into the atlas every
// character that the profile, the login name, the typed characters waiting
// in io or text given to add_glyphs_for_text hold and the atlas lacks.
// Returns true when it rebuilt an already built atlas: the renderer's font
// texture must then be recreated.
bool add_missing_glyphs(ImGuiIO& io);
