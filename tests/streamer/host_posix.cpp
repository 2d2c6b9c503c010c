// The test host's platform calls on Linux: dlopen, getrusage, _exit.
#include "host.h"

#include <dlfcn.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>

// Thin wrappers over libc: host_symbol looks names up in the handle host_load returned, and the
// newline call has nothing to do here.
void host_plain_newlines() { }

void* host_load(const char* path, char* why, size_t why_size)
{
    void* lib = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (!lib)
        snprintf(why, why_size, "%s", dlerror());
    return lib;
}

void* host_symbol(void* lib, const char* name)
{
    return dlsym(lib, name);
}

void host_usage(long long* cpu_ms, long long* maxrss_kb)
{
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    *cpu_ms = (ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) * 1000LL + (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1000;
    *maxrss_kb = ru.ru_maxrss;
}

void host_exit(int status)
{
    // _exit does not flush stdio buffers, so output still held for a pipe or file would be lost.
    fflush(stdout);
    _exit(status);
}
