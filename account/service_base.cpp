// Where the account service lives: kServiceBase and the page table built on
// it. Compiled once per service address (see account/CMakeLists.txt), so the
// program and its end-to-end copy differ only in this file's object.
#include "account/pages.h"

#define MARUVEL_WIDEN2(s) L##s
#define MARUVEL_WIDEN(s) MARUVEL_WIDEN2(s)
#define SERVICE_BASE_W MARUVEL_WIDEN(MARUVEL_SERVICE_BASE)

const char* const kServiceBase = MARUVEL_SERVICE_BASE;

const wchar_t* const kPageManageCustomers = SERVICE_BASE_W L"/module/passport/urllogin.php?user=1&mac=%hs";
const wchar_t* const kPageDesignWorks = SERVICE_BASE_W L"/module/passport/urllogin.php?user=0&mac=%hs";
const wchar_t* const kPageLiveVoice = SERVICE_BASE_W L"/live/index.php?ds=s%hs&dsvoice=1";
const wchar_t* const kPageRegister = SERVICE_BASE_W L"/passport/register";
