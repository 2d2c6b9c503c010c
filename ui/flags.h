// The UI flags: plain values the UI thread keeps from one frame to the next.
#pragma once

// Main panel, recomputed every frame.
extern bool status_requested;  // "登录/退出" pressed this frame
extern bool remote_requested;  // start/stop toggle pressed while off, this frame

// Remote design.
extern bool remote_on;  // the panel's notion of a running session

// Account flow.
extern bool logged_in;
extern bool first_frame;  // true until the first built frame has been presented
extern bool login_requested;
extern bool status_reopen;
extern bool quit_requested;
extern bool login_failed;
constexpr int kInputBufferSize = 128;
extern char inputname[kInputBufferSize];
extern char password[kInputBufferSize];

// Puts every flag and both input buffers back to their start-of-run values.
void init_ui_flags();
