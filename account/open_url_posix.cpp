// Linux/BSD side of the page launcher: runs `xdg-open <address>` directly
// (no shell, so nothing in the address is ever interpreted) and returns at once.
#include "account/pages.h"

#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>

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
            execvp(argv[0], argv);
            _exit(127);
        }
        _exit(grandchild < 0 ? 1 : 0);
    }
    while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
    }
}
