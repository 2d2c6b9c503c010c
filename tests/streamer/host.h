// The test host's platform calls: loading the engine library, the process's
// resource use, and ending without running static destructors (a session may
// still run on another thread).
#pragma once
#include <cstddef>

// Makes the host's and the engine's lines end in a bare newline on every
// platform (Windows' C runtime would write CR LF), so scripts read both alike.
void host_plain_newlines();
// Loads the library at path; null with the system's reason in why on failure.
void* host_load(const char* path, char* why, size_t why_size);
void* host_symbol(void* lib, const char* name);
// Processor time (user + system) and peak resident memory so far.
void host_usage(long long* cpu_ms, long long* maxrss_kb);
[[noreturn]] void host_exit(int status);
