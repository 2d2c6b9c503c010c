// The Linux launcher against a fake xdg-open that records its arguments: the
// address must arrive as one untouched argument, with no shell in between.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "account/pages.h"
#include "tests/support/fakes/wait_for_file.h"

namespace {

class OpenUrlTest : public ::testing::Test {
protected:
    std::string dir_;
    std::string saved_path_;

    void SetUp() override
    {
        char tmpl[] = "/tmp/maruvel-openurl-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        saved_path_ = std::getenv("PATH") ? std::getenv("PATH") : "";
    }

    void TearDown() override
    {
        setenv("PATH", saved_path_.c_str(), 1);
        std::filesystem::remove_all(dir_);
    }

    // Puts a fake xdg-open with the given shell script body first on PATH.
    void install_fake(const std::string& script)
    {
        const std::string fake = dir_ + "/xdg-open";
        std::ofstream(fake) << "#!/bin/sh\n" << script;
        chmod(fake.c_str(), 0755);
        setenv("PATH", (dir_ + ":" + saved_path_).c_str(), 1);
    }

    // Puts the tests' recording xdg-open first on PATH: each start appends its
    // argument count and each argument, NUL-terminated, to "args" beside it.
    void install_recorder()
    {
        std::filesystem::copy_file(FAKE_XDG_OPEN, dir_ + "/xdg-open");
        setenv("PATH", (dir_ + ":" + saved_path_).c_str(), 1);
    }
};

TEST_F(OpenUrlTest, HostileAddressArrivesAsOneIntactArgument)
{
    install_recorder();
    const std::string marker = dir_ + "/pwned";
    const std::string address = "https://example.invalid/p?a=1;touch " + marker + "&b=$(touch " + marker + ")`touch " +
                                marker + "`&c='\"x\" y'|z>" + marker;
    open_url(std::wstring(address.begin(), address.end()));

    const std::string got = wait_for_file(dir_ + "/args", 5000);
    EXPECT_EQ(got, std::string("1") + '\0' + address + '\0');
    struct stat st;
    EXPECT_NE(stat(marker.c_str(), &st), 0) << "something ran the address";
}

TEST_F(OpenUrlTest, ReturnsWithoutWaitingAndLeavesNoZombie)
{
    // A launcher that never finishes on its own (like a browser kept in the
    // foreground) must not hold up the caller.
    const std::string pidfile = dir_ + "/pid";
    install_fake("echo $$ > " + pidfile + ".tmp && mv " + pidfile + ".tmp " + pidfile +
                 "\nexec sleep 30 >/dev/null 2>&1\n");

    const auto start = std::chrono::steady_clock::now();
    open_url(L"https://example.invalid/");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    // Every child of ours has been reaped: the launcher belongs to init now.
    EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);

    const std::string pid = wait_for_file(pidfile, 5000);
    ASSERT_FALSE(pid.empty()) << "the launcher never ran";
    kill(std::stoi(pid), SIGTERM);
}

TEST_F(OpenUrlTest, MissingLauncherIsHarmless)
{
    setenv("PATH", dir_.c_str(), 1);  // an empty folder: no xdg-open anywhere
    open_url(L"https://example.invalid/");
    EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
}

}  // namespace
