// Recording stand-ins for the platform's browser launch and the window
// operations, linked instead of the real ones in frame-level tests.
#include "tests/support/fakes/recorder.h"

#include "account/pages.h"
#include "ui/window_ops.h"

std::vector<std::wstring> opened_urls;
std::vector<std::string> window_calls;

void clear_recorders()
{
    opened_urls.clear();
    window_calls.clear();
}

void open_url(const std::wstring& address)
{
    opened_urls.push_back(address);
}

void minimize_window(SDL_Window*)
{
    window_calls.push_back("minimize");
}

void set_window_title(SDL_Window*, const char* title)
{
    window_calls.push_back(std::string("title:") + title);
}
