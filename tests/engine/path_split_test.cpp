// Where the executable's directory ends: the last backslash, else the last
// forward slash, for the narrow paths of Linux and the wide ones of Windows.
#include <string>

#include <gtest/gtest.h>

#include "engine/dynlib.h"

namespace {

struct PathCase {
    const char* path;
    size_t file_name_at;
};

class PathSplit : public testing::TestWithParam<PathCase> { };

TEST_P(PathSplit, FileNameStartsAfterTheChosenSeparator)
{
    const std::string narrow = GetParam().path;
    EXPECT_EQ(file_name_offset(narrow.c_str(), narrow.size()), GetParam().file_name_at);
    const std::wstring wide(narrow.begin(), narrow.end());
    EXPECT_EQ(file_name_offset(wide.c_str(), wide.size()), GetParam().file_name_at);
}

INSTANTIATE_TEST_SUITE_P(Paths, PathSplit,
                         testing::Values(PathCase{"C:\\Program Files\\Maruvel\\maruvel.exe", 25},
                                         PathCase{"C:/Program Files/Maruvel/maruvel.exe", 25},  // forward slashes only
                                         PathCase{"/opt/maruvel/maruvel", 13},
                                         PathCase{"C:\\tools/maruvel/maruvel.exe",
                                                  3},  // a backslash wins over later slashes
                                         PathCase{"/maruvel", 1}, PathCase{"maruvel.exe", 0},  // no separator at all
                                         PathCase{"", 0}));

}  // namespace
