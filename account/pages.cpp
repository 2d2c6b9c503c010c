// The page table, kServiceBase and the address formatting shared by every
// platform; the actual hand-over to the browser lives in open_url_*.cpp.
#include "account/pages.h"

#include <cstring>

#define MARUVEL_WIDEN2(s) L##s
#define MARUVEL_WIDEN(s) MARUVEL_WIDEN2(s)
#define SERVICE_BASE_W MARUVEL_WIDEN(MARUVEL_SERVICE_BASE)

const char* const kServiceBase = MARUVEL_SERVICE_BASE;

const wchar_t* const kPageManageCustomers = SERVICE_BASE_W L"/module/passport/urllogin.php?user=1&mac=%hs";
const wchar_t* const kPageDesignWorks = SERVICE_BASE_W L"/module/passport/urllogin.php?user=0&mac=%hs";
const wchar_t* const kPageLiveVoice = SERVICE_BASE_W L"/live/index.php?ds=s%hs&dsvoice=1";
const wchar_t* const kPageRegister = SERVICE_BASE_W L"/passport/register";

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
    if (arg == nullptr) {
        open_url(tmpl);
        return;
    }
    open_url(format_page_address(tmpl, arg));
}
