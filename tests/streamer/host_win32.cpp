// The test host's platform calls on Windows: binary standard streams,
// LoadLibraryExW by full path, GetProcessTimes and the process's peak working
// set, TerminateProcess.
#include "host.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>
#include <psapi.h>

#include <cstdio>

// The engine shares the C runtime (msvcrt.dll) and so these two streams.
void host_plain_newlines()
{
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
}

void* host_load(const char* path, char* why, size_t why_size)
{
    wchar_t wide[MAX_PATH];
    if (!MultiByteToWideChar(CP_UTF8, 0, path, -1, wide, MAX_PATH)) {
        snprintf(why, why_size, "path too long: %s", path);
        return nullptr;
    }
    // The library's own folder first for what it loads, as the panel does.
    HMODULE lib = LoadLibraryExW(wide, nullptr, LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
    if (!lib)
        snprintf(why, why_size, "cannot load %s (error %lu)", path, GetLastError());
    return reinterpret_cast<void*>(lib);
}

void* host_symbol(void* lib, const char* name)
{
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(lib), name));
}

void host_usage(long long* cpu_ms, long long* maxrss_kb)
{
    FILETIME created, exited, kernel, user;
    *cpu_ms = 0;
    if (GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user)) {
        ULARGE_INTEGER k{}, u{};
        k.LowPart = kernel.dwLowDateTime;
        k.HighPart = kernel.dwHighDateTime;
        u.LowPart = user.dwLowDateTime;
        u.HighPart = user.dwHighDateTime;
        *cpu_ms = static_cast<long long>((k.QuadPart + u.QuadPart) / 10000);  // 100 ns units
    }
    PROCESS_MEMORY_COUNTERS mem{};
    *maxrss_kb = K32GetProcessMemoryInfo(GetCurrentProcess(), &mem, sizeof mem)
                     ? static_cast<long long>(mem.PeakWorkingSetSize / 1024)
                     : 0;
}

void host_exit(int status)
{
    fflush(stdout);
    fflush(stderr);
    TerminateProcess(GetCurrentProcess(), static_cast<UINT>(status));
    for (;;) {
    }
}
