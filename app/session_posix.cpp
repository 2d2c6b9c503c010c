// POSIX: the running panel listens on an abstract Unix socket named after the
// user and the display the session runs on, which vanishes with the process
// however it ends, so no stale lock is ever left behind. SIGTERM and SIGINT are taken by a thread of their own
// (sigwait), where turning them into an SDL event is safe.
#include "app/session.h"

#include <SDL.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace {

std::atomic<bool> end_requested{false};

void push_event(std::uint32_t type)
{
    SDL_Event event{};
    event.type = type;
    SDL_PushEvent(&event);
}

// The address's first byte is 0: the abstract namespace. A user with two
// graphical sessions (a local one and a remote desktop) has a panel in each.
socklen_t panel_address(sockaddr_un* address)
{
    const char* display = std::getenv("WAYLAND_DISPLAY");
    if (display == nullptr || *display == '\0')
        display = std::getenv("DISPLAY");
    *address = sockaddr_un{};
    address->sun_family = AF_UNIX;
    int length = std::snprintf(address->sun_path + 1, sizeof address->sun_path - 1, "maruvel-panel-%lu-%s",
                               static_cast<unsigned long>(getuid()), display != nullptr ? display : "");
    if (length < 0 || static_cast<size_t>(length) >= sizeof address->sun_path - 1)
        length = static_cast<int>(sizeof address->sun_path - 2);  // cut, as snprintf did
    return static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + length);
}

// A connection is the whole request: the panel comes to the front.
void serve_raise_requests(int listener, std::uint32_t raise_event)
{
    for (;;) {
        const int client = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (client >= 0) {
            close(client);
            push_event(raise_event);
        } else if (errno != EINTR && errno != ECONNABORTED) {
            return;
        }
    }
}

}  // namespace

bool hand_over_to_running_panel(std::uint32_t raise_event)
{
    sockaddr_un address;
    const socklen_t length = panel_address(&address);
    // Between the running panel's bind and its listen a connection is
    // refused; a few tries cover two panels started at the same moment.
    for (int attempt = 0; attempt < 20; ++attempt) {
        const int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (listener < 0)
            return false;
        if (bind(listener, reinterpret_cast<sockaddr*>(&address), length) == 0 && listen(listener, 8) == 0) {
            std::thread(serve_raise_requests, listener, raise_event).detach();
            return false;
        }
        const int bind_error = errno;
        close(listener);
        if (bind_error != EADDRINUSE)
            return false;  // no way to tell: better two panels than none

        const int client = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (client < 0)
            return false;
        const bool handed_over = connect(client, reinterpret_cast<sockaddr*>(&address), length) == 0;
        close(client);
        if (handed_over)
            return true;
        SDL_Delay(50);
    }
    return false;
}

void route_session_end(std::uint32_t end_event)
{
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    // Blocked here, before any other thread starts, so every thread inherits
    // the mask and only the waiting thread ever takes these signals.
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    // SDL would otherwise turn them into SDL_QUIT, which the panel reads as
    // the window's close box: a minimise.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    std::thread([signals, end_event] {
        int signal = 0;
        while (sigwait(&signals, &signal) == 0) {
            end_requested = true;
            push_event(end_event);
        }
    }).detach();
}

bool session_end_requested()
{
    return end_requested;
}
