// Windows side of the page launcher: the shell's "open" verb hands the
// address to the default browser and returns without waiting.
#include "account/pages.h"

#include <windows.h>
#include <shellapi.h>

void open_url(const std::wstring& address)
{
    ShellExecuteW(nullptr, L"open", address.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}
