// Build tool for the test engines: renames one dynamic symbol of a 64-bit
// ELF shared library in place and rebuilds its SysV hash table. GNU ld reads
// '@' in a symbol name as a version, so the Microsoft-decorated export names
// are linked under a placeholder of the same length and renamed afterwards.
// The library must be linked with --hash-style=sysv.
//
//   rename_export <library> <placeholder> <name>
#include <elf.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

int fail(const char* why)
{
    std::fprintf(stderr, "rename_export: %s\n", why);
    return 1;
}

unsigned long elf_hash(const char* name)
{
    unsigned long h = 0;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(name); *p != 0; ++p) {
        h = (h << 4) + *p;
        const unsigned long g = h & 0xf0000000;
        if (g != 0)
            h ^= g >> 24;
        h &= ~g;
    }
    return h;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 4 || std::strlen(argv[2]) != std::strlen(argv[3]))
        return fail("usage: rename_export <library> <placeholder> <name of the same length>");
    std::ifstream in(argv[1], std::ios::binary);
    std::vector<char> image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    in.close();
    if (image.size() < sizeof(Elf64_Ehdr) || std::memcmp(image.data(), ELFMAG, SELFMAG) != 0 ||
        image[EI_CLASS] != ELFCLASS64)
        return fail("not a 64-bit ELF file");

    char* base = image.data();
    const Elf64_Ehdr* header = reinterpret_cast<const Elf64_Ehdr*>(base);
    const Elf64_Shdr* sections = reinterpret_cast<const Elf64_Shdr*>(base + header->e_shoff);
    const Elf64_Shdr* dynsym = nullptr;
    const Elf64_Shdr* hash = nullptr;
    for (int i = 0; i < header->e_shnum; ++i) {
        if (sections[i].sh_type == SHT_DYNSYM)
            dynsym = &sections[i];
        else if (sections[i].sh_type == SHT_HASH)
            hash = &sections[i];
        else if (sections[i].sh_type == SHT_GNU_HASH)
            return fail("the library carries a GNU hash table; link it with --hash-style=sysv");
    }
    if (dynsym == nullptr || hash == nullptr)
        return fail("no dynamic symbol table or no hash table");

    const Elf64_Sym* symbols = reinterpret_cast<const Elf64_Sym*>(base + dynsym->sh_offset);
    const size_t count = dynsym->sh_size / sizeof(Elf64_Sym);
    char* strings = base + sections[dynsym->sh_link].sh_offset;
    int renamed = 0;
    for (size_t i = 1; i < count; ++i)
        if (std::strcmp(strings + symbols[i].st_name, argv[2]) == 0) {
            std::memcpy(strings + symbols[i].st_name, argv[3], std::strlen(argv[3]));
            ++renamed;
        }
    if (renamed != 1)
        return fail("the placeholder is not exactly one dynamic symbol");

    // Word 0: number of buckets, word 1: number of chain entries (= symbols).
    Elf32_Word* words = reinterpret_cast<Elf32_Word*>(base + hash->sh_offset);
    const Elf32_Word buckets = words[0];
    if (words[1] != count)
        return fail("hash table does not match the symbol table");
    Elf32_Word* bucket = words + 2;
    Elf32_Word* chain = bucket + buckets;
    std::fill(bucket, bucket + buckets, 0);
    std::fill(chain, chain + count, 0);
    for (size_t i = count - 1; i >= 1; --i) {
        const Elf32_Word b = elf_hash(strings + symbols[i].st_name) % buckets;
        chain[i] = bucket[b];
        bucket[b] = static_cast<Elf32_Word>(i);
    }

    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    out.write(image.data(), static_cast<std::streamsize>(image.size()));
    return out ? 0 : fail("cannot write the library");
}
