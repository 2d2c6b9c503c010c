// The service address of the Windows end-to-end copy of the panel, linked in
// place of the product's: the test's server gets its port when the test
// runs, so the origin is read from MARUVEL_TEST_SERVICE_BASE at start-up.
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

}  // namespace

const char* const kServiceBase = g_base.c_str();
