// The Linux launcher against a fake xdg-open that records what it got: the
// address must arrive as one untouched argument, with no shell in between,
// and the launcher must start on /dev/null with no signal blocked.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "account/pages.h"
#include "tests/support/fakes/wait_for_file.h"

namespace {

// While it lives, this process looks to a child it forks as the panel does:
// SIGINT and SIGTERM blocked (for the panel's session thread), and standard
// streams that lead somewhere other than /dev/null, here a file, whatever the
// test itself was started with.
class PanelLikeProcess {
public:
    explicit PanelLikeProcess(const std::string& streams_file)
    {
        sigset_t blocked;
        sigemptyset(&blocked);
        sigaddset(&blocked, SIGINT);
        sigaddset(&blocked, SIGTERM);
        pthread_sigmask(SIG_BLOCK, &blocked, &saved_mask_);

        std::fflush(nullptr);
        const int file = open(streams_file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        EXPECT_GE(file, 0) << streams_file;
        for (int fd = 0; fd < 3; ++fd) {
            saved_streams_[fd] = fcntl(fd, F_DUPFD_CLOEXEC, 3);
            dup2(file, fd);
        }
        close(file);
    }

    ~PanelLikeProcess()
    {
        std::fflush(nullptr);
        for (int fd = 0; fd < 3; ++fd) {
            if (saved_streams_[fd] >= 0) {
                dup2(saved_streams_[fd], fd);
                close(saved_streams_[fd]);
            } else {
                close(fd);  // it was closed before
            }
        }
        pthread_sigmask(SIG_SETMASK, &saved_mask_, nullptr);
    }

    PanelLikeProcess(const PanelLikeProcess&) = delete;
    PanelLikeProcess& operator=(const PanelLikeProcess&) = delete;

private:
    sigset_t saved_mask_;
    int saved_streams_[3];
};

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

TEST_F(OpenUrlTest, LauncherStartsOnDevNullWithNoSignalBlocked)
{
    // The fake writes where its standard streams lead and its blocked-signal
    // mask, a line each. $$ is the script's own shell, whose streams the
    // command substitutions leave as they are.
    const std::string state = dir_ + "/state";
    install_fake("in=$(readlink /proc/$$/fd/0) out=$(readlink /proc/$$/fd/1) err=$(readlink /proc/$$/fd/2)\n"
                 "mask=$(sed -n 's/^SigBlk:[[:space:]]*//p' /proc/$$/status)\n"
                 "printf '%s\\n' \"$in\" \"$out\" \"$err\" \"$mask\" > " +
                 state + ".tmp && mv " + state + ".tmp " + state + "\n");
    {
        PanelLikeProcess panel(dir_ + "/panel-streams");
        open_url(L"https://example.invalid/");
    }

    const std::string got = wait_for_file(state, 5000);
    ASSERT_FALSE(got.empty()) << "the launcher never ran";
    const struct {
        const char* what;
        const char* expected;
    } lines[] = {
        {"stdin", "/dev/null"},
        {"stdout", "/dev/null"},
        {"stderr", "/dev/null"},
        {"blocked signals", "0000000000000000"},
    };
    std::istringstream record(got);
    for (const auto& line : lines) {
        std::string value;
        std::getline(record, value);
        EXPECT_EQ(value, line.expected) << line.what;
    }
}

TEST_F(OpenUrlTest, MissingLauncherIsHarmless)
{
    setenv("PATH", dir_.c_str(), 1);  // an empty folder: no xdg-open anywhere
    open_url(L"https://example.invalid/");
    EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
}

}  // namespace
