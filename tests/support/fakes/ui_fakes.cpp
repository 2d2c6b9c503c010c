// See ui_fakes.h.
#include "tests/support/fakes/ui_fakes.h"

#include "account/login.h"
#include "engine/bridge.h"

// Login calls are logged and answered from a queue the test fills, streamer starts and stops are
// only counted, and this state carries over between tests until clear_ui_fakes.
std::deque<int> login_results;
std::vector<std::pair<std::string, std::string>> login_calls;
int streamer_starts;
int streamer_stops;

void clear_ui_fakes()
{
    login_results.clear();
    login_calls.clear();
    streamer_starts = 0;
    streamer_stops = 0;
}

int login(std::string phone, std::string password)
{
    login_calls.emplace_back(phone, password);
    // With {3} queued, the first call returns 3 and the second 0; both are already logged.
    if (login_results.empty())
        return 0;
    const int result = login_results.front();
    login_results.pop_front();
    return result;
}

void start_streamer_worker()
{
    ++streamer_starts;
}

void stop_streamer()
{
    ++streamer_stops;
}

void release_libstreamer() { }
