// Loading the engine library on Windows: GetModuleFileNameW for the
// executable's path, LoadLibraryW by full path, then the system search by bare
// name without the current directory, GetProcAddress and FreeLibrary.
#include "engine/dynlib.h"

#include <windows.h>

#include <cwchar>

const char kEngineFileName[] = "libmorvex.dll";
static const wchar_t kEngineFileNameW[] = L"libmorvex.dll";

void* load_engine_beside_executable()
{
    // MAX_PATH plus 32: the file name always fits behind the directory of any
    // accepted path.
    wchar_t path[MAX_PATH + 32] = {};
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH)  // failed, or truncated
        return nullptr;
    const size_t directory_end = file_name_offset(path, length);
    if (directory_end == 0)
        return nullptr;
    std::wcscpy(path + directory_end, kEngineFileNameW);
    return LoadLibraryW(path);
}

void* load_engine_by_bare_name(unsigned long* error_code)
{
    // The default search without the current directory, so that a library
    // planted in whatever folder the panel was started from is never loaded.
    HMODULE library = LoadLibraryExW(kEngineFileNameW, nullptr, LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
    if (library == nullptr)
        *error_code = GetLastError();
    return library;
}

void* find_engine_export(void* library, const char* name)
{
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}

void free_engine_library(void* library)
{
    FreeLibrary(static_cast<HMODULE>(library));
}
