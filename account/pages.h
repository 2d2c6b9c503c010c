// The service's web pages and the one call that opens them in the browser.
#pragma once
#include <string>

// Origin of the account service, fixed when the program is built.
extern const char* const kServiceBase;

// `path` (a path and query) at the account service: the one place where the
// service's origin is put in front of a path.
inline std::string service_address(const std::string& path)
{
    return kServiceBase + path;
}

// The pages as paths at the service with their queries, bytes widened one to
// one into wide text. "%hs" marks where the one narrow argument goes.
extern const wchar_t* const kPageManageCustomers;  // argument: macaddr
extern const wchar_t* const kPageDesignWorks;      // argument: macaddr
extern const wchar_t* const kPageLiveVoice;        // argument: userphone
extern const wchar_t* const kPageRegister;         // no argument

// Longest address handed to the shell, in characters (the buffer holds one more
// for the terminating NUL).
constexpr size_t kMaxAddressChars = 255;

// The page's address: the template with `arg` in place of its "%hs", nothing
// encoded, at the service; each byte widened to one character and the result
// cut to kMaxAddressChars.
std::wstring format_page_address(const wchar_t* tmpl, const char* arg);

// Builds the page's address and hands it to the system's default browser.
// Fire and forget: nothing is waited for and nothing is reported. With no
// argument the template is taken as it stands.
void open_in_browser(const wchar_t* tmpl, const char* arg = nullptr);

// Platform side: hands a finished address to the default URL handler.
void open_url(const std::wstring& address);
