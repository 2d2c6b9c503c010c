// The Windows page launcher under Wine: ShellExecuteW's "open" on an address
// reaches Wine's browser bridge, which runs xdg-open. The test's PATH starts
// with a folder holding a recording xdg-open (FAKE_BROWSER_DIR, made by the
// build), so the address must arrive there as one untouched argument.
#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <sstream>
#include <string>
#include <vector>

#include "account/pages.h"
#include "tests/support/fakes/wait_for_file.h"

namespace {

// The fake writes its argument count and each argument, NUL-terminated, then
// renames the file into place, so a complete record appears at once.
const std::string kRecord = std::string(FAKE_BROWSER_DIR) + "/args";

// The record split into its NUL-terminated fields.
std::vector<std::string> fields(const std::string& record)
{
    std::vector<std::string> out;
    std::istringstream in(record);
    for (std::string f; std::getline(in, f, '\0');)
        out.push_back(f);
    return out;
}

std::vector<std::string> open_and_record(const std::string& address)
{
    DeleteFileA(kRecord.c_str());
    const auto start = std::chrono::steady_clock::now();
    open_url(std::wstring(address.begin(), address.end()));
    // Fire and forget: the launcher does not wait for the browser.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    return fields(wait_for_file(kRecord, 10000));
}

TEST(Win32OpenUrl, PageAddressArrivesUnchanged)
{
    const std::string address = "https://account.example.invalid/module/passport/ucenter.php?mac=001A2B3C4D5E";
    EXPECT_EQ(open_and_record(address), (std::vector<std::string>{"1", address}));
}

TEST(Win32OpenUrl, HostileAddressIsOneArgumentAndRunsNothing)
{
    // The shell layer may percent-escape characters that are not allowed in
    // a URL, but nothing in the address may be run or split it.
    const std::string marker = std::string(FAKE_BROWSER_DIR) + "/pwned";
    DeleteFileA(marker.c_str());
    const std::string address = "https://example.invalid/p?a=1;touch " + marker + "&b=$(touch " + marker +
                                ")&c=`touch " + marker + "`&d='\"x\" y'|z>" + marker;
    const std::vector<std::string> got = open_and_record(address);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0], "1");
    EXPECT_EQ(got[1].rfind("https://example.invalid/p?a=1;touch", 0), 0u) << got[1];
    EXPECT_EQ(GetFileAttributesA(marker.c_str()), INVALID_FILE_ATTRIBUTES) << "something ran the address";
}

}  // namespace
