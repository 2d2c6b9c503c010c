// Font files mapped with mmap.
#include "app/font_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

// Opens, checks and maps the file, writing *size only on success; the caller hands the pointer and
// that same size back to unmap_font_file.
const unsigned char* map_font_file(const std::string& path, size_t* size)
{
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    struct stat info;
    void* data = MAP_FAILED;
    // mmap refuses a length of 0, so an empty file stops here with data still MAP_FAILED, which is
    // not null.
    if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0)
        data = mmap(nullptr, static_cast<size_t>(info.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
    close(fd);  // the mapping keeps the file
    if (data == MAP_FAILED)
        return nullptr;
    *size = static_cast<size_t>(info.st_size);
    return static_cast<const unsigned char*>(data);
}

void unmap_font_file(const unsigned char* data, size_t size)
{
    munmap(const_cast<unsigned char*>(data), size);
}
