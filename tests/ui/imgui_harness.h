// Drives the control-panel frame step without a window: an ImGui context with
// a CJK font at the built-in font's size, a display of a chosen size and a scripted mouse.
#pragma once
#include <functional>
#include <string>

#include <imgui.h>

// `scale` is the display scale: the font and every size of the panel grow by it.
void harness_begin(float width = 720.0f, float height = 260.0f, float scale = 1.0f);
void harness_end();

// One frame: NewFrame, the control-panel step, Render. `after` runs right
// after the step, while the frame's one-frame flags are still current.
// Like the shell, it clears first_frame after the frame unless it quits.
void run_frame(const std::function<void()>& after = nullptr);

// A full click at (x, y): a hover frame, a press frame and a release frame
// (Dear ImGui reports a button's press in the release frame). `after` runs
// after each of the three steps.
void click_at(float x, float y, const std::function<void()>& after = nullptr);

// The text the last frame drew, read back from its draw lists: one line per
// window, blanks left out (they draw nothing).
std::string drawn_text();

// Centre of the widget `label` inside the window `window_name` as it is laid
// out now, found by hovering; fails the test if it is not on screen.
ImVec2 find_item(const char* window_name, const char* label);
// find_item, then click_at there.
void click_item(const char* window_name, const char* label, const std::function<void()>& after = nullptr);

// Whether the popup `name` is open at the end of the last frame.
bool popup_open(const char* name);
// Centre of the window `name` after the last frame.
ImVec2 window_centre(const char* name);
