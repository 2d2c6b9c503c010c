// The panel's place in the user's session: one panel per session (a later
// start hands over to the running one and ends), and the session's own
// request to end the program.
#pragma once

#include <cstdint>

// Call first thing, before SDL starts. True when a panel of this user session
// is running already and has been asked to come to the front (restored if
// minimised): this process must then end at once, without a window. Otherwise
// this process becomes the session's panel; when a later start asks it to
// come to the front, the SDL event `raise_event` arrives.
bool hand_over_to_running_panel(std::uint32_t raise_event);

// Call before SDL starts and before any other thread exists. Where the
// platform asks a program to end with a signal (SIGTERM at a session's end,
// SIGINT from a terminal), the SDL event `end_event` arrives instead, and
// session_end_requested() turns true; the panel then quits as from its own
// quit button.
void route_session_end(std::uint32_t end_event);
bool session_end_requested();
