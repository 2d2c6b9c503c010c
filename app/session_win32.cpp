// Windows: a named mutex in the session's Local namespace marks the running
// panel, and its window is found by the window class this program registers
// for SDL, so a later start can restore it and bring it to the front itself
// (a process the user just started may take the foreground). Windows sends a
// windowed program no signals, so there is no signal to route.
#include "app/session.h"

#include <SDL.h>
#include <windows.h>

namespace {

constexpr wchar_t kMutexName[] = L"Local\\Maruvel.Panel";
constexpr char kWindowClass[] = "Maruvel.Panel";
constexpr wchar_t kWindowClassW[] = L"Maruvel.Panel";

// Held for the whole run; Windows releases it when the process ends.
HANDLE panel_mutex = nullptr;

void bring_to_front(HWND window)
{
    if (IsIconic(window))
        ShowWindow(window, SW_RESTORE);
    SetForegroundWindow(window);
}

}  // namespace

bool hand_over_to_running_panel(std::uint32_t)
{
    panel_mutex = CreateMutexW(nullptr, FALSE, kMutexName);
    if (panel_mutex != nullptr && GetLastError() == ERROR_ALREADY_EXISTS) {
        // The running panel may still be making its window.
        for (int attempt = 0; attempt < 40; ++attempt) {
            if (HWND window = FindWindowW(kWindowClassW, nullptr)) {
                bring_to_front(window);
                break;
            }
            Sleep(50);
        }
        return true;
    }
    // SDL's window class under the panel's own name, so that the next start
    // finds this window and no other SDL program's.
    SDL_RegisterApp(kWindowClass, 0, nullptr);
    return false;
}

void route_session_end(std::uint32_t) { }

bool session_end_requested()
{
    return false;
}
