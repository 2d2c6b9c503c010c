// Loading the engine library with the platform's own means: the directory of
// the running executable first, then the system's library search by bare name.
// One file per platform implements the four calls (dynlib_win32.cpp,
// dynlib_posix.cpp); the path rule below is shared by both.
#pragma once
#include <cstddef>

// The engine library's file name on this platform, fixed at build time.
extern const char kEngineFileName[];

// Loads the engine library by full path from the executable's directory.
// Null when the executable's path is unavailable, too long or without a
// separator, or when that load fails.
void* load_engine_beside_executable();
// Loads the engine library by bare name through the system's search. On
// failure returns null and stores the system's error code in *error_code.
void* load_engine_by_bare_name(unsigned long* error_code);
// The address of an export by its exact name, or null.
void* find_engine_export(void* library, const char* name);
// Drops one reference to a loaded library.
void free_engine_library(void* library);

// Where the file name starts in an executable's path: just after its last
// backslash or, when it has none, its last forward slash. 0 when it has
// neither (a separator always leaves at least one character before it).
template <typename Char> size_t file_name_offset(const Char* path, size_t length)
{
    for (size_t i = length; i > 0; --i)
        if (path[i - 1] == Char('\\'))
            return i;
    for (size_t i = length; i > 0; --i)
        if (path[i - 1] == Char('/'))
            return i;
    return 0;
}
