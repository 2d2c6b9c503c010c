// Font files as bytes, for tests that damage or alter a copy of a real font:
// big-endian fields, and where a face's table records and character-map
// records are.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using Bytes = std::vector<unsigned char>;

inline Bytes read_bytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void write_bytes(const std::string& path, const Bytes& bytes)
{
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline uint32_t get16(const Bytes& b, size_t at)
{
    return uint32_t(b.at(at)) << 8 | b.at(at + 1);
}

inline uint32_t get32(const Bytes& b, size_t at)
{
    return get16(b, at) << 16 | get16(b, at + 2);
}

inline void put16(Bytes& b, size_t at, uint32_t value)
{
    b.at(at) = static_cast<unsigned char>(value >> 8);
    b.at(at + 1) = static_cast<unsigned char>(value);
}

inline void put32(Bytes& b, size_t at, uint32_t value)
{
    put16(b, at, value >> 16);
    put16(b, at + 2, value & 0xFFFF);
}

// Where face `face` of a font file or collection starts: its table directory.
inline size_t face_start(const Bytes& b, int face)
{
    return std::memcmp(b.data(), "ttcf", 4) == 0 ? get32(b, 12 + 4 * size_t(face)) : 0;
}

// Where the directory record of table `tag` of face 0 is; the test fails
// when there is none.
inline size_t table_record(const Bytes& b, const char* tag)
{
    const size_t start = face_start(b, 0);
    for (size_t i = 0; i < get16(b, start + 4); ++i) {
        const size_t record = start + 12 + 16 * i;
        if (std::memcmp(&b.at(record), tag, 4) == 0)
            return record;
    }
    ADD_FAILURE() << "no " << tag << " table";
    return 0;
}

inline size_t table_offset(const Bytes& b, const char* tag)
{
    return get32(b, table_record(b, tag) + 8);
}

// Where the character-map record for a platform and encoding is.
inline size_t map_record(const Bytes& b, uint32_t platform, uint32_t encoding)
{
    const size_t cmap = table_offset(b, "cmap");
    for (size_t i = 0; i < get16(b, cmap + 2); ++i) {
        const size_t record = cmap + 4 + 8 * i;
        if (get16(b, record) == platform && get16(b, record + 2) == encoding)
            return record;
    }
    ADD_FAILURE() << "no character map for platform " << platform << " encoding " << encoding;
    return 0;
}

// Makes the rasteriser (and the reader) use the face's format 4 map of the
// first 65536 characters: its full-Unicode record gets an encoding nobody
// reads.
inline void use_bmp_map(Bytes& b)
{
    put16(b, map_record(b, 3, 10) + 2, 99);
}

// Where the subtable of a character-map record is.
inline size_t map_subtable(const Bytes& b, uint32_t platform, uint32_t encoding)
{
    return table_offset(b, "cmap") + get32(b, map_record(b, platform, encoding) + 4);
}
