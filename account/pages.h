// The service's web pages and the one call that opens them in the browser.
#pragma once
#include <string>

// Origin of the account service, fixed when the program is built.
extern const char* const kServiceBase;

// Address templates (wide text). "%hs" marks where the one narrow argument goes.
extern const wchar_t* const kPageManageCustomers;  // argument: macaddr
extern const wchar_t* const kPageDesignWorks;      // argument: macaddr
extern const wchar_t* const kPageLiveVoice;        // argument: userphone
extern const wchar_t* const kPageRegister;         // no argument

// Longest address handed to the shell, in characters (the buffer holds one more
// for the terminating NUL).
constexpr size_t kMaxAddressChars = 255;

// Puts `arg` in place of the template's "%hs", each byte widened to one
// character and nothing encoded; the result is cut to kMaxAddressChars.
std::wstring format_page_address(const wchar_t* tmpl, const char* arg);

// Builds the page's address and hands it to the system's default browser.
// Fire and forget: nothing is waited for and nothing is reported. With no
// argument the template is opened as it stands.
void open_in_browser(const wchar_t* tmpl, const char* arg = nullptr);

// Platform side: hands a finished address to the default URL handler.
void open_url(const std::wstring& address);
