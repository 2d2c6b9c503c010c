// The service address of the Windows end-to-end copy of the panel, linked in
// place of account/service_base.cpp: the test's server gets its port when the
// test runs, so the origin is read from MARUVEL_TEST_SERVICE_BASE at start-up.
// The paths are the product's; the end-to-end script checks the address the
// browser receives against its own expectation.
#include "account/pages.h"

#include <cstdlib>
#include <string>

namespace {

const char* origin()
{
    const char* value = std::getenv("MARUVEL_TEST_SERVICE_BASE");
    return value != nullptr ? value : "https://localhost:1";
}

const std::string g_base = origin();
const std::wstring g_base_w(g_base.begin(), g_base.end());
const std::wstring g_manage_customers = g_base_w + L"/module/passport/urllogin.php?user=1&mac=%hs";
const std::wstring g_design_works = g_base_w + L"/module/passport/urllogin.php?user=0&mac=%hs";
const std::wstring g_live_voice = g_base_w + L"/live/index.php?ds=s%hs&dsvoice=1";
const std::wstring g_register = g_base_w + L"/passport/register";

}  // namespace

const char* const kServiceBase = g_base.c_str();
const wchar_t* const kPageManageCustomers = g_manage_customers.c_str();
const wchar_t* const kPageDesignWorks = g_design_works.c_str();
const wchar_t* const kPageLiveVoice = g_live_voice.c_str();
const wchar_t* const kPageRegister = g_register.c_str();
