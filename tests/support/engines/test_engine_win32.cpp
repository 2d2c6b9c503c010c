// A stand-in engine DLL for the Windows bridge tests. The entry points get
// their export names from a .def file per naming form (msvc.def,
// msvc_char.def, gnu.def); main2 runs until exit2 is called. What the engine
// saw is read by the test through engine_log, an export of its own.
#include <windows.h>

#include <cstring>

#include "tests/support/engines/test_engine_log.h"

namespace {

EngineLog g_log;
// Manual reset: an exit2 that comes before main2 waits still ends it.
HANDLE g_stop = CreateEventW(nullptr, TRUE, FALSE, nullptr);

}  // namespace

extern "C" int engine_main2(int first, const char* identifier, char** third)
{
    g_log.first = first;
    std::strncpy(g_log.identifier, identifier != nullptr ? identifier : "", sizeof g_log.identifier - 1);
    g_log.third_null = third == nullptr;
    InterlockedIncrement(&g_log.main2_calls);
    WaitForSingleObject(g_stop, INFINITE);
    ResetEvent(g_stop);
    InterlockedIncrement(&g_log.main2_returns);
    return 0;
}

extern "C" int engine_exit2()
{
    InterlockedIncrement(&g_log.exit2_calls);
    SetEvent(g_stop);
    return 0;
}

extern "C" const EngineLog* engine_log()
{
    return &g_log;
}
