// Where Windows keeps its fonts: the Fonts folder of the system's Windows
// directory, which is C:\Windows\Fonts on a standard install and follows
// the system when it lives on another drive. GetSystemWindowsDirectoryW, as
// on a Remote Desktop host GetWindowsDirectoryW may name a private folder of
// the user's that has no fonts.
#include "app/fonts_dir.h"

#include <windows.h>

SystemFonts find_system_fonts()
{
    SystemFonts fonts;
    wchar_t windows_dir[MAX_PATH];
    const UINT length = GetSystemWindowsDirectoryW(windows_dir, MAX_PATH);
    if (length == 0 || length >= MAX_PATH)
        return fonts;
    std::wstring dir(windows_dir, length);
    if (dir.back() != L'\\')  // the root of a drive already ends in one
        dir += L'\\';
    dir += L"Fonts\\";
    // The GUI library takes file names in UTF-8.
    const int size =
        WideCharToMultiByte(CP_UTF8, 0, dir.c_str(), static_cast<int>(dir.size()), nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, dir.c_str(), static_cast<int>(dir.size()), &utf8[0], size, nullptr, nullptr);
    fonts.dirs.push_back(utf8);
    return fonts;
}
