// The library versions the panel is made for, checked wherever it is
// compiled: older ones lack what it relies on (glyphs rendered when first
// drawn, fonts scaled without a rebuild, the SDL_Renderer2 backend).
#pragma once

#include <SDL_version.h>
#include <imgui.h>

static_assert(IMGUI_VERSION_NUM >= 19200, "Dear ImGui 1.92 or newer is needed (scripts/ui_libs.sh builds it)");
static_assert(SDL_VERSION_ATLEAST(2, 32, 0), "SDL2 2.32 or newer is needed (scripts/ui_libs.sh builds it)");
