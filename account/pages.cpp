// The page table, built from the protocol's paths and keys; making a page's
// address from its template and handing it to the browser. The service's
// origin is in service_base.cpp, the hand-over in open_url_*.cpp.
#include "account/pages.h"

#include "protocol/protocol.h"

namespace {

// Service values are ASCII; any other byte is widened as it is. The
// platform side narrows the same way.
std::wstring widen(const std::string& bytes)
{
    std::wstring out;
    for (char c : bytes)
        out.push_back(static_cast<wchar_t>(static_cast<unsigned char>(c)));
    return out;
}

const std::wstring g_manage_customers = widen(std::string(protocol::kMachinePagePath) + "?" + protocol::kUserKey + "=" +
                                              protocol::kUserCustomers + "&" + protocol::kMacKey + "=%hs");
const std::wstring g_design_works = widen(std::string(protocol::kMachinePagePath) + "?" + protocol::kUserKey + "=" +
                                          protocol::kUserWorks + "&" + protocol::kMacKey + "=%hs");
// The argument is the phone; the stream identifier is made from it by the
// protocol's rule, around the marker.
const std::wstring g_live_voice =
    widen(std::string(protocol::kLiveVoicePath) + "?" + protocol::kStreamKey + "=" +
          protocol::stream_id_for_phone("%hs") + "&" + protocol::kVoiceKey + "=" + protocol::kVoiceOn);
const std::wstring g_register = widen(protocol::kRegisterPath);

// A template's characters are bytes widened one to one, as every template
// here is, so they narrow back exactly.
std::string narrow(const wchar_t* tmpl)
{
    std::string out;
    for (const wchar_t* p = tmpl; *p != L'\0'; ++p)
        out.push_back(static_cast<char>(*p));
    return out;
}

}  // namespace

const wchar_t* const kPageManageCustomers = g_manage_customers.c_str();
const wchar_t* const kPageDesignWorks = g_design_works.c_str();
const wchar_t* const kPageLiveVoice = g_live_voice.c_str();
const wchar_t* const kPageRegister = g_register.c_str();

std::wstring format_page_address(const wchar_t* tmpl, const char* arg)
{
    const std::string path = narrow(tmpl);
    std::string filled;
    for (size_t i = 0; i < path.size(); ++i) {
        if (path.compare(i, 3, "%hs") == 0) {
            filled += arg;
            i += 2;
        } else {
            filled.push_back(path[i]);
        }
    }
    return widen(service_address(filled).substr(0, kMaxAddressChars));
}

void open_in_browser(const wchar_t* tmpl, const char* arg)
{
    open_url(arg == nullptr ? widen(service_address(narrow(tmpl))) : format_page_address(tmpl, arg));
}
