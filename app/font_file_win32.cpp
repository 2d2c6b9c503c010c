// Font files mapped with a read-only file mapping.
#include "app/font_file.h"

#include <windows.h>

// Converts the path to UTF-16, then maps the file through a mapping object; a null return leaves
// *size untouched, and the view's address alone is enough to unmap it later.
const unsigned char* map_font_file(const std::string& path, size_t* size)
{
    // Passing -1 makes the count include the terminating null: "a.ttf" gives 6.
    const int length = MultiByteToWideChar(CP_UTF8, 0, path.c_str(), -1, nullptr, 0);
    if (length == 0)
        return nullptr;
    std::wstring wide(static_cast<size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, path.c_str(), -1, &wide[0], length);

    HANDLE file = CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return nullptr;
    LARGE_INTEGER file_size;
    const void* data = nullptr;
    // An empty file cannot be mapped, so a size of 0 leaves data null.
    if (GetFileSizeEx(file, &file_size) && file_size.QuadPart > 0) {
        HANDLE mapping = CreateFileMappingW(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
        if (mapping != nullptr) {
            // A length of 0 maps through to the mapping's end.
            data = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0);
            CloseHandle(mapping);  // the view keeps the mapping
        }
    }
    CloseHandle(file);
    if (data == nullptr)
        return nullptr;
    *size = static_cast<size_t>(file_size.QuadPart);
    return static_cast<const unsigned char*>(data);
}

void unmap_font_file(const unsigned char* data, size_t)
{
    UnmapViewOfFile(data);
}
