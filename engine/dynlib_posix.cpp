// Loading the engine library on Linux: the executable's own path from
// /proc/self/exe, dlopen, dlsym and dlclose. The error code of a failed
// bare-name load is the errno that load ended with.
#include "engine/dynlib.h"

#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

const char kEngineFileName[] = "libmorvex.so";

void* load_engine_beside_executable()
{
    // The extra room guarantees that the file name fits behind the directory
    // of any accepted path.
    char path[PATH_MAX + 32] = {};
    const ssize_t length = readlink("/proc/self/exe", path, PATH_MAX);
    if (length <= 0 || length >= PATH_MAX)  // unavailable, or possibly truncated
        return nullptr;
    const size_t directory_end = file_name_offset(path, static_cast<size_t>(length));
    if (directory_end == 0)
        return nullptr;
    std::memcpy(path + directory_end, kEngineFileName, sizeof kEngineFileName);
    return dlopen(path, RTLD_NOW | RTLD_LOCAL);
}

void* load_engine_by_bare_name(unsigned long* error_code)
{
    errno = 0;
    void* library = dlopen(kEngineFileName, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        // glibc's dlopen gives errno back unchanged and keeps the failure's
        // system error code with its message; fetching the message puts that
        // code into errno (0 when the failure was no system error, such as a
        // file that is not a library).
        dlerror();
        *error_code = static_cast<unsigned long>(errno);
    }
    return library;
}

void* find_engine_export(void* library, const char* name)
{
    return dlsym(library, name);
}

void free_engine_library(void* library)
{
    dlclose(library);
}
