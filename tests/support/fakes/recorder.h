// What the link-time fakes saw, for the tests to read and clear.
#pragma once
#include <string>
#include <vector>

extern std::vector<std::wstring> opened_urls;  // every address given to open_url
extern std::vector<std::string> window_calls;  // "minimize" or "title:<text>"

void clear_recorders();
