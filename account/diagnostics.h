// One-line diagnostics of the account client: failures on standard error,
// progress on standard output, each line flushed at once.
#pragma once
#include <cstdio>
#include <string>

// Writes the text's bytes exactly as they are (a NUL included), then a newline,
// and flushes the stream.
void print_line(std::FILE* stream, const std::string& text);
