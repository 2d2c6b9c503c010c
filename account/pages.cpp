// Building a page's address from its template and handing it to the browser;
// the table itself is in service_base.cpp, the hand-over in open_url_*.cpp.
#include "account/pages.h"

std::wstring format_page_address(const wchar_t* tmpl, const char* arg)
{
    std::wstring out;
    for (const wchar_t* p = tmpl; *p != L'\0' && out.size() < kMaxAddressChars; ++p) {
        if (p[0] == L'%' && p[1] == L'h' && p[2] == L's') {
            // Service values are ASCII; any other byte is widened as it is.
            for (const char* a = arg; *a != '\0' && out.size() < kMaxAddressChars; ++a)
                out.push_back(static_cast<wchar_t>(static_cast<unsigned char>(*a)));
            p += 2;
        } else {
            out.push_back(*p);
        }
    }
    return out;
}

void open_in_browser(const wchar_t* tmpl, const char* arg)
{
    open_url(arg == nullptr ? std::wstring(tmpl) : format_page_address(tmpl, arg));
}
