// The service address of the Windows end-to-end copy of the panel, linked in
// place of the product's: the test's server gets its port when the test
// runs, so the origin is read from MARUVEL_TEST_SERVICE_BASE at start-up and
// put in front of the product's own page paths.
#include "account/pages.h"

#include <cstdlib>
#include <string>

// The product's table compiled with an empty origin, so that each entry is
// just its path. pages.h is already included above, so these constants stay
// local to this file.
namespace product {
#define MARUVEL_SERVICE_BASE ""
#include "account/service_base.cpp"
#undef MARUVEL_SERVICE_BASE
}  // namespace product

namespace {

const char* origin()
{
    const char* value = std::getenv("MARUVEL_TEST_SERVICE_BASE");
    return value != nullptr ? value : "https://localhost:1";
}

const std::string g_base = origin();
const std::wstring g_base_w(g_base.begin(), g_base.end());
const std::wstring g_manage_customers = g_base_w + product::kPageManageCustomers;
const std::wstring g_design_works = g_base_w + product::kPageDesignWorks;
const std::wstring g_live_voice = g_base_w + product::kPageLiveVoice;
const std::wstring g_register = g_base_w + product::kPageRegister;

}  // namespace

const char* const kServiceBase = g_base.c_str();
const wchar_t* const kPageManageCustomers = g_manage_customers.c_str();
const wchar_t* const kPageDesignWorks = g_design_works.c_str();
const wchar_t* const kPageLiveVoice = g_live_voice.c_str();
const wchar_t* const kPageRegister = g_register.c_str();
