// The font file's own structures, read with every offset checked against the
// file's end: the collection header, the table directory, the tables the
// rasteriser reads at fixed places, and the character map it looks glyphs up
// in, chosen as stb_truetype chooses it.
#include "app/font_face.h"

#include <climits>
#include <cstring>

namespace {

uint16_t u16(const unsigned char* p)
{
    return static_cast<uint16_t>(p[0] << 8 | p[1]);
}

uint32_t u32(const unsigned char* p)
{
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 |
           p[3];
}

// Whether [offset, offset + length) lies within [0, end). In 64 bits, so
// that no sum of 32-bit fields wraps around.
bool within(uint64_t end, uint64_t offset, uint64_t length)
{
    return offset <= end && length <= end - offset;
}

// Where face `index` starts, by stb_truetype's rules: a lone face is face 0;
// a collection (version 1 or 2) lists its faces' offsets, their count signed.
bool find_face_start(const unsigned char* data, size_t size, int index, size_t* start)
{
    if (size < 12)
        return false;
    const auto tag = [&](const char* t) { return std::memcmp(data, t, 4) == 0; };
    if (tag("\x00\x01\x00\x00") || tag("1\x00\x00\x00") || tag("true") || tag("typ1") || tag("OTTO")) {
        *start = 0;
        return index == 0;
    }
    const uint32_t version = u32(data + 4);
    if (!tag("ttcf") || (version != 0x00010000 && version != 0x00020000))
        return false;
    const auto faces = static_cast<int32_t>(u32(data + 8));
    if (index < 0 || index >= faces || !within(size, 12 + 4 * uint64_t(index), 4))
        return false;
    *start = u32(data + 12 + 4 * size_t(index));
    return true;
}

struct Table {
    size_t offset = 0;  // 0: absent
    size_t length = 0;
};

// The face's table directory, with every table checked to lie within the
// file. Lookups take the first entry of a tag, as the rasteriser does.
struct Directory {
    const unsigned char* records = nullptr;
    uint16_t count = 0;

    Table find(const char* tag) const
    {
        for (uint16_t i = 0; i < count; ++i) {
            const unsigned char* record = records + 16 * size_t(i);
            if (std::memcmp(record, tag, 4) == 0)
                return Table{u32(record + 8), u32(record + 12)};
        }
        return Table{};
    }
};

bool read_directory(const unsigned char* data, size_t size, size_t start, Directory* directory)
{
    if (!within(size, start, 12))
        return false;
    directory->count = u16(data + start + 4);
    directory->records = data + start + 12;
    if (!within(size, start + 12, 16 * uint64_t(directory->count)))
        return false;
    // Offset 0, the file's header, is how the rasteriser tells an absent table.
    for (uint16_t i = 0; i < directory->count; ++i) {
        const unsigned char* record = directory->records + 16 * size_t(i);
        if (u32(record + 8) == 0 || !within(size, u32(record + 8), u32(record + 12)))
            return false;
    }
    return true;
}

// The subtable stb_truetype uses: the last Windows Unicode (BMP or full) or
// Unicode-platform one. Only formats 4 and 12 are read here, so a face whose
// pick is another is refused rather than drawn with glyphs nobody checked.
bool read_character_map(const unsigned char* data, Table cmap, FontFace* face)
{
    if (cmap.length < 4)
        return false;
    const uint16_t count = u16(data + cmap.offset + 2);
    if (!within(cmap.length, 4, 8 * uint64_t(count)))
        return false;
    uint32_t picked = 0;
    for (uint16_t i = 0; i < count; ++i) {
        const unsigned char* record = data + cmap.offset + 4 + 8 * size_t(i);
        const uint16_t platform = u16(record);
        const uint16_t encoding = u16(record + 2);
        if (platform == 0 || (platform == 3 && (encoding == 1 || encoding == 10)))
            picked = u32(record + 4);
    }
    if (picked == 0 || !within(cmap.length, picked, 16))
        return false;
    face->map = cmap.offset + picked;
    face->map_end = cmap.offset + cmap.length;
    const unsigned char* map = data + face->map;
    const uint64_t room = face->map_end - face->map;
    switch (u16(map)) {
    case 4: {
        // The rasteriser's binary search steps by the header's search
        // fields without checking them, and stops at the 0xFFFF segment.
        const uint16_t segments = u16(map + 6) / 2;
        uint16_t power = 1, log2 = 0;
        while (power * 2u <= segments) {
            power *= 2;
            ++log2;
        }
        return segments > 0 && u16(map + 6) == 2 * segments && u16(map + 8) == 2 * power && u16(map + 10) == log2 &&
               u16(map + 12) == 2 * (segments - power) && within(room, 0, 16 + 8 * uint64_t(segments)) &&
               u16(map + 14 + 2 * (segments - 1)) == 0xFFFF;
    }
    case 12: return within(room, 16, 12 * uint64_t(u32(map + 12)));
    default: return false;
    }
}

// The glyph the character map gives `c`; 0 (the missing glyph) for none.
uint32_t glyph_of(const FontFace& face, uint32_t c)
{
    const unsigned char* map = face.data + face.map;
    if (u16(map) == 12) {
        const unsigned char* groups = map + 16;
        uint32_t low = 0, high = u32(map + 12);
        while (low < high) {
            const uint32_t mid = low + (high - low) / 2;
            const unsigned char* group = groups + 12 * size_t(mid);
            if (c < u32(group))
                high = mid;
            else if (c > u32(group + 4))
                low = mid + 1;
            else
                return u32(group + 8) + (c - u32(group));
        }
        return 0;
    }

    const size_t segments = u16(map + 6) / 2;
    const unsigned char* ends = map + 14;
    size_t low = 0, high = segments;  // the first segment that ends at or after c
    while (low < high) {
        const size_t mid = low + (high - low) / 2;
        if (u16(ends + 2 * mid) < c)
            low = mid + 1;
        else
            high = mid;
    }
    if (low == segments)
        return 0;
    const unsigned char* starts = ends + 2 * segments + 2;  // past the reserved pad
    const unsigned char* deltas = starts + 2 * segments;
    const unsigned char* range_offset = deltas + 2 * segments + 2 * low;
    const uint16_t start = u16(starts + 2 * low);
    if (c < start)
        return 0;
    if (u16(range_offset) == 0)
        return (c + u16(deltas + 2 * low)) & 0xFFFF;
    // The offset counts from its own place in the table, into the glyph
    // array. The glyph there is taken as the rasteriser takes it, without
    // the segment's delta (which fonts leave at 0 in such segments).
    const uint64_t at = uint64_t(range_offset - face.data) + u16(range_offset) + 2 * (c - start);
    return within(face.map_end, at, 2) ? u16(face.data + at) : 0;
}

}  // namespace

bool read_font_face(const unsigned char* data, size_t size, int index, FontFace* face)
{
    *face = FontFace{};
    size_t start = 0;
    Directory directory;
    // ImGui holds a font's size in an int.
    if (size > INT_MAX || !find_face_start(data, size, index, &start) || !read_directory(data, size, start, &directory))
        return false;
    face->data = data;
    face->size = size;

    // The tables every face needs, long enough for the fields read at
    // fixed places in them (head: the loca format; hhea: the count of full
    // horizontal metrics; maxp: the count of glyphs).
    const Table head = directory.find("head");
    const Table hhea = directory.find("hhea");
    const Table maxp = directory.find("maxp");
    const Table hmtx = directory.find("hmtx");
    if (head.length < 54 || hhea.length < 36 || maxp.length < 6 || hmtx.offset == 0)
        return false;
    face->glyph_count = u16(data + maxp.offset + 4);
    // Metrics for every glyph: full ones, then left side bearings alone.
    const uint32_t full_metrics = u16(data + hhea.offset + 34);
    const uint64_t bearings = face->glyph_count > full_metrics ? face->glyph_count - full_metrics : 0;
    if (full_metrics == 0 || hmtx.length < 4 * uint64_t(full_metrics) + 2 * bearings)
        return false;

    // Outlines: TrueType's glyf with its index, or else CFF.
    const Table glyf = directory.find("glyf");
    if (glyf.offset != 0) {
        const Table loca = directory.find("loca");
        const uint16_t loca_format = u16(data + head.offset + 50);
        face->long_loca = loca_format == 1;
        if (loca.offset == 0 || loca_format > 1 ||
            loca.length < (uint64_t(face->glyph_count) + 1) * (face->long_loca ? 4 : 2))
            return false;
        face->loca = loca.offset;
        face->glyf_length = glyf.length;
    } else if (directory.find("CFF ").offset == 0) {
        return false;
    }
    return read_character_map(data, directory.find("cmap"), face);
}

bool face_has_glyph(const FontFace& face, uint32_t c)
{
    const uint32_t glyph = glyph_of(face, c);
    if (glyph == 0 || glyph >= face.glyph_count)
        return false;
    if (face.loca == 0)
        return true;
    const unsigned char* entry = face.data + face.loca;
    const uint64_t begin = face.long_loca ? u32(entry + 4 * size_t(glyph)) : 2u * u16(entry + 2 * size_t(glyph));
    const uint64_t end = face.long_loca ? u32(entry + 4 * size_t(glyph) + 4) : 2u * u16(entry + 2 * size_t(glyph) + 2);
    return begin <= end && end <= face.glyf_length;
}
