// The control-panel frame step: everything the panel draws in one frame.
#pragma once

// Whoever draws frames also sets the scale they are drawn at.
#include "ui/scale.h"

struct SDL_Window;

// Runs between ImGui::NewFrame and ImGui::Render, once per built frame.
void control_panel_frame(SDL_Window* window);
