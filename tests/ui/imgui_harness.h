// Drives the control-panel frame step without a window: an ImGui context with
// the built-in font, a display of a chosen size and a scripted mouse.
#pragma once
#include <functional>

void harness_begin(float width = 720.0f, float height = 260.0f);
void harness_end();

// One frame: NewFrame, the control-panel step, Render. `after` runs right
// after the step, while the frame's one-frame flags are still current.
void run_frame(const std::function<void()>& after = nullptr);

// A full click at (x, y): a hover frame, a press frame and a release frame
// (Dear ImGui reports a button's press in the release frame). `after` runs
// after each of the three steps.
void click_at(float x, float y, const std::function<void()>& after = nullptr);
