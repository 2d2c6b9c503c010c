// Scripted stand-ins for the login and the engine bridge, so that the dialogs
// can be driven frame by frame without a service or an engine.
#pragma once
#include <deque>
#include <string>
#include <utility>
#include <vector>

// Results the next login calls return, in order; 0 once the script runs out.
extern std::deque<int> login_results;
// (phone, password) of every login call.
extern std::vector<std::pair<std::string, std::string>> login_calls;

extern int streamer_starts;
extern int streamer_stops;

void clear_ui_fakes();
