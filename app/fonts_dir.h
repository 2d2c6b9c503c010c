// Where the system keeps its fonts. One implementation per platform.
#pragma once

#include <string>
#include <vector>

struct SystemFonts {
    // Folders searched, in order, for each candidate file name; each ends in
    // the path separator.
    std::vector<std::string> dirs;
    // The font the system itself picks for Simplified Chinese text, when it
    // picks fonts by language and its pick covers the panel's texts; empty
    // otherwise. `chinese_face` is the face within a collection.
    std::string chinese_file;
    int chinese_face = 0;
};

SystemFonts find_system_fonts();
