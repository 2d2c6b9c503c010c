// Test helper for the end-to-end scripts: waits up to ten seconds for a
// top-level window with the given title and prints, on one line, its style
// bits, its client size, where its client area starts on the screen and
// whether it is minimised:
//   style=0x14c60000 client=720x260 origin=280,270 iconic=0
// Exit status 1 when no such window appears.
#include <windows.h>

#include <cstdio>

int main(int argc, char* argv[])
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: window_probe <title>\n");
        return 2;
    }
    for (int i = 0; i < 100; ++i) {
        if (HWND hwnd = FindWindowA(nullptr, argv[1])) {
            const LONG_PTR style = GetWindowLongPtrW(hwnd, GWL_STYLE);
            RECT client = {};
            GetClientRect(hwnd, &client);
            POINT origin = {0, 0};
            ClientToScreen(hwnd, &origin);
            std::printf("style=0x%08llx client=%ldx%ld origin=%ld,%ld iconic=%d\n",
                        static_cast<unsigned long long>(style), client.right - client.left, client.bottom - client.top,
                        origin.x, origin.y, IsIconic(hwnd) ? 1 : 0);
            return 0;
        }
        Sleep(100);
    }
    std::fprintf(stderr, "no window titled %s\n", argv[1]);
    return 1;
}
