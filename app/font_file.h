// Read-only views of font files. A Chinese font is 10 to 20 MB, of which a
// build of the atlas reads a few hundred kilobytes; mapped rather than read,
// only those pages come into memory. One implementation per platform.
#pragma once

#include <cstddef>
#include <string>

// Maps the whole file at `path` (UTF-8). Null when it cannot be opened, is
// not a regular file or is empty.
const unsigned char* map_font_file(const std::string& path, size_t* size);
void unmap_font_file(const unsigned char* data, size_t size);
