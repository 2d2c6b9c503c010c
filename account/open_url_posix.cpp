// Linux/BSD side of the page launcher: runs `xdg-open <address>` directly
// (no shell, so nothing in the address is ever interpreted) and returns at once.
#include "account/pages.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace {

// Cuts the launcher loose from the panel before it execs: the browser must
// not write into the panel's terminal or log, nor read its input, and it must
// not keep the SIGINT and SIGTERM the panel blocks for its session thread,
// or they would never reach it. Only async-signal-safe calls: this runs in a
// child forked from a process with threads.
void detach_from_panel()
{
    const int null_device = open("/dev/null", O_RDWR);
    // Without /dev/null the page still opens, on the panel's streams.
    if (null_device >= 0) {
        dup2(null_device, STDIN_FILENO);
        dup2(null_device, STDOUT_FILENO);
        dup2(null_device, STDERR_FILENO);
        if (null_device > STDERR_FILENO)
            close(null_device);
    }
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
}

}  // namespace

void open_url(const std::wstring& address)
{
    // Addresses are built by widening bytes one to one, so narrowing back the
    // same way gives the original bytes.
    std::string narrow;
    narrow.reserve(address.size());
    for (wchar_t c : address)
        narrow.push_back(static_cast<char>(static_cast<unsigned char>(c)));
    char* const argv[] = {const_cast<char*>("xdg-open"), narrow.data(), nullptr};

    // Double fork: the intermediate child exits at once and is reaped here, the
    // grandchild (xdg-open, maybe the browser itself) is adopted by init, so we
    // neither wait for the browser nor leave a zombie behind.
    pid_t child = fork();
    if (child < 0)
        return;
    if (child == 0) {
        pid_t grandchild = fork();
        if (grandchild == 0) {
            detach_from_panel();
            execvp(argv[0], argv);
            _exit(127);
        }
        _exit(grandchild < 0 ? 1 : 0);
    }
    while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
    }
}
