// The font-file reader: the characters a face has, checked against
// fontconfig's own reading of the same installed fonts through either kind of
// character map, and damaged copies of real fonts, each refused before the
// rasteriser would read past the file's end or miss what it needs.
#include <gtest/gtest.h>
#include <fontconfig/fontconfig.h>

#include <functional>
#include <sstream>

#include "app/font_face.h"
#include "tests/app/font_bytes.h"

namespace {

// Chinese fonts from Debian packages: a lone face, and a collection of three.
const char* const kTtfFont = "/usr/share/fonts/truetype/droid/DroidSansFallbackFull.ttf";
const char* const kTtcFont = "/usr/share/fonts/truetype/wqy/wqy-zenhei.ttc";

bool read_face(const Bytes& bytes, int index, FontFace* face)
{
    return read_font_face(bytes.data(), bytes.size(), index, face);
}

// The characters fontconfig, through FreeType, finds in a face of an
// installed font. Null when fontconfig does not list the face.
FcCharSet* fontconfig_chars(const char* path, int index)
{
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FILE, reinterpret_cast<const FcChar8*>(path));
    FcPatternAddInteger(pattern, FC_INDEX, index);
    FcObjectSet* objects = FcObjectSetBuild(FC_CHARSET, nullptr);
    FcFontSet* found = FcFontList(nullptr, pattern, objects);
    FcCharSet* chars = nullptr;
    FcCharSet* listed = nullptr;
    if (found != nullptr && found->nfont == 1 &&
        FcPatternGetCharSet(found->fonts[0], FC_CHARSET, 0, &listed) == FcResultMatch)
        chars = FcCharSetCopy(listed);
    if (found != nullptr)
        FcFontSetDestroy(found);
    FcObjectSetDestroy(objects);
    FcPatternDestroy(pattern);
    return chars;
}

TEST(FontFace, CharactersAgreeWithFontconfig)
{
    struct Case {
        const char* what;
        const char* path;
        int index;
        bool bmp_map;
        uint32_t format;  // of the map read
    };
    const Case cases[] = {
        {"a lone face, full map", kTtfFont, 0, false, 12},
        {"a lone face, BMP map", kTtfFont, 0, true, 4},
        {"a collection's first face, BMP map", kTtcFont, 0, true, 4},
        // The second face maps a few characters the first lacks.
        {"a collection's second face, full map", kTtcFont, 1, false, 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes bytes = read_bytes(c.path);
        if (c.bmp_map)
            use_bmp_map(bytes);
        FontFace face;
        ASSERT_TRUE(read_face(bytes, c.index, &face));
        EXPECT_EQ(get16(bytes, face.map), c.format);
        FcCharSet* expected = fontconfig_chars(c.path, c.index);
        ASSERT_NE(expected, nullptr);
        // Controls aside: fontconfig leaves out those below U+0020 that the
        // fonts map, and the panel never draws them.
        std::ostringstream differ;
        int differing = 0;
        for (uint32_t ch = 0x20; ch <= 0xFFFF; ++ch)
            if (face_has_glyph(face, ch) != (FcCharSetHasChar(expected, ch) != 0) && differing++ < 10)
                differ << " U+" << std::hex << ch;
        FcCharSetDestroy(expected);
        EXPECT_EQ(differing, 0) << "first differing:" << differ.str();
    }
}

TEST(FontFace, DamagedFilesAreRefused)
{
    const Bytes ttf = read_bytes(kTtfFont);
    const Bytes ttc = read_bytes(kTtcFont);
    FontFace face;
    ASSERT_TRUE(read_face(ttf, 0, &face));
    ASSERT_TRUE(read_face(ttc, 2, &face));

    using Damage = std::function<void(Bytes&)>;
    const auto cut_to = [](size_t size) -> Damage { return [size](Bytes& b) { b.resize(size); }; };
    const auto without = [](const char* tag) -> Damage { return [tag](Bytes& b) { b[table_record(b, tag)] = 'X'; }; };
    const auto length = [](const char* tag, int change) -> Damage {
        return [tag, change](Bytes& b) {
            const size_t record = table_record(b, tag);
            put32(b, record + 12, get32(b, record + 12) + change);
        };
    };
    // The last table's end: a file cut one byte before it lacks a table's byte.
    const auto tables_end = [](const Bytes& b) {
        size_t end = 0;
        for (size_t i = 0; i < get16(b, 4); ++i)
            end = std::max<size_t>(end, get32(b, 12 + 16 * i + 8) + get32(b, 12 + 16 * i + 12));
        return end;
    };
    // The BMP map, made the one used, with a change to it.
    const auto in_bmp_map = [](std::function<void(Bytes&, size_t)> change) -> Damage {
        return [change](Bytes& b) {
            use_bmp_map(b);
            change(b, map_subtable(b, 3, 1));
        };
    };
    struct Case {
        const char* what;
        const Bytes& font;
        int index;
        Damage damage;
    };
    const Case cases[] = {
        {"not a font", ttf, 0, [](Bytes& b) { std::memcpy(b.data(), "<htm", 4); }},
        {"shorter than a header", ttf, 0, cut_to(11)},
        {"cut within the table directory", ttf, 0, cut_to(12 + 16 * 3)},
        {"cut in half", ttf, 0, cut_to(ttf.size() / 2)},
        {"cut one byte before its last table ends", ttf, 0, [&](Bytes& b) { b.resize(tables_end(b) - 1); }},
        {"a table past the end", ttf, 0, [](Bytes& b) { put32(b, table_record(b, "glyf") + 8, b.size()); }},
        {"a table whose end wraps around 32 bits", ttf, 0,
         [](Bytes& b) {
             const size_t record = table_record(b, "glyf");
             put32(b, record + 12, 0x100000000 - get32(b, record + 8) + 16);
         }},
        {"a table at offset 0, which reads as absent", ttf, 0,
         [](Bytes& b) { put32(b, table_record(b, "head") + 8, 0); }},
        {"no cmap", ttf, 0, without("cmap")},
        {"no head", ttf, 0, without("head")},
        {"no hhea", ttf, 0, without("hhea")},
        {"no hmtx", ttf, 0, without("hmtx")},
        {"no maxp", ttf, 0, without("maxp")},
        {"glyf without loca", ttf, 0, without("loca")},
        {"neither glyf nor CFF", ttf, 0, without("glyf")},
        {"head too short for the loca format", ttf, 0, length("head", -1)},
        {"hhea too short for the metrics count", ttf, 0, length("hhea", -1)},
        {"maxp too short for the glyph count", ttf, 0, length("maxp", -27)},
        {"an unknown loca format", ttf, 0, [](Bytes& b) { put16(b, table_offset(b, "head") + 50, 2); }},
        {"loca short of one entry per glyph and one", ttf, 0, length("loca", -4)},
        {"no full metrics", ttf, 0, [](Bytes& b) { put16(b, table_offset(b, "hhea") + 34, 0); }},
        {"metrics short of one per glyph", ttf, 0, length("hmtx", -2)},
        {"a cmap too short for its header", ttf, 0, length("cmap", -2883)},
        {"more map records than the cmap holds", ttf, 0,
         [](Bytes& b) { put16(b, table_offset(b, "cmap") + 2, 0xFFFF); }},
        {"no Unicode map", ttf, 0,
         [](Bytes& b) {
             put16(b, map_record(b, 3, 1), 1);
             put16(b, map_record(b, 3, 10), 1);
         }},
        {"the map used in a format not read", ttf, 0, [](Bytes& b) { put16(b, map_subtable(b, 3, 10), 6); }},
        // Past its table, where the bytes would read as a map of no groups.
        {"the map used past its table", ttf, 0,
         [](Bytes& b) {
             const uint32_t past = get32(b, table_record(b, "cmap") + 12) + 8;
             put32(b, map_record(b, 3, 10) + 4, past);
             put16(b, table_offset(b, "cmap") + past, 12);
             put32(b, table_offset(b, "cmap") + past + 12, 0);
         }},
        {"more groups than the map holds", ttf, 0, [](Bytes& b) { put32(b, map_subtable(b, 3, 10) + 12, 0x10000000); }},
        {"a BMP map whose search would step past its segments", ttf, 0,
         in_bmp_map([](Bytes& b, size_t map) { put16(b, map + 12, get16(b, map + 12) + 2); })},
        {"a BMP map without the closing U+FFFF segment", ttf, 0,
         in_bmp_map([](Bytes& b, size_t map) { put16(b, map + 14 + get16(b, map + 6) - 2, 0xFFFE); })},
        // 32767 segments, with the search fields that go with them.
        {"a BMP map with more segments than it holds", ttf, 0, in_bmp_map([](Bytes& b, size_t map) {
             put16(b, map + 6, 0xFFFE);
             put16(b, map + 8, 0x8000);
             put16(b, map + 10, 14);
             put16(b, map + 12, 0x7FFE);
             put16(b, map + 14 + 2 * 0x7FFE, 0xFFFF);
         })},
        {"a face past the collection's count", ttc, 2, [](Bytes& b) { put32(b, 8, 2); }},
        {"a collection of a negative count of faces", ttc, 0, [](Bytes& b) { put32(b, 8, 0x80000000); }},
        {"a collection of an unknown version", ttc, 0, [](Bytes& b) { put32(b, 4, 0x00030000); }},
        {"a collection cut within its face list", ttc, 2, cut_to(12 + 4 * 2 + 2)},
        {"a collection's face past the end", ttc, 1, [](Bytes& b) { put32(b, 12 + 4, b.size()); }},
        {"a collection's face cut within its table directory", ttc, 0,
         [](Bytes& b) { b.resize(face_start(b, 0) + 12 + 16 * 2); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes bytes = c.font;
        c.damage(bytes);
        EXPECT_FALSE(read_face(bytes, c.index, &face));
    }
}

// The glyph a character has in the full-Unicode map of a face.
uint32_t glyph_in_full_map(const Bytes& b, uint32_t c)
{
    const size_t map = map_subtable(b, 3, 10);
    for (size_t i = 0; i < get32(b, map + 12); ++i) {
        const size_t group = map + 16 + 12 * i;
        if (c >= get32(b, group) && c <= get32(b, group + 4))
            return get32(b, group + 8) + c - get32(b, group);
    }
    return 0;
}

// A character whose glyph the file does not hold is one the face lacks: the
// rasteriser would read the glyph from wherever its entries point.
TEST(FontFace, GlyphsTheFileDoesNotHoldAreMissing)
{
    const Bytes ttf = read_bytes(kTtfFont);
    const Bytes ttc = read_bytes(kTtcFont);
    const uint32_t wang = glyph_in_full_map(ttf, U'王');
    ASSERT_GT(wang, glyph_in_full_map(ttf, U' '));
    ASSERT_EQ(get16(ttf, table_offset(ttf, "head") + 50), 1u) << "4-byte loca entries";
    const auto loca_entry = [](const Bytes& b, uint32_t glyph) { return table_offset(b, "loca") + 4 * size_t(glyph); };

    struct Case {
        const char* what;
        const Bytes& font;
        char32_t lost;
        char32_t kept;
        std::function<void(Bytes&)> damage;
    };
    const Case cases[] = {
        {"its outline ends past glyf", ttf, U'王', U' ',
         [&](Bytes& b) { put32(b, loca_entry(b, wang + 1), get32(b, table_record(b, "glyf") + 12) + 2); }},
        {"its outline ends before it starts", ttf, U'王', U' ',
         [&](Bytes& b) { put32(b, loca_entry(b, wang + 1), get32(b, loca_entry(b, wang)) - 2); }},
        {"its glyph past the glyph count", ttf, U'王', U' ',
         [&](Bytes& b) { put16(b, table_offset(b, "maxp") + 4, wang); }},
        // The collection's BMP map gives ASCII its glyphs through the glyph
        // array, and ideographs by a delta.
        {"its map entry past the map", ttc, U'A', U'王',
         [](Bytes& b) {
             use_bmp_map(b);
             const size_t map = map_subtable(b, 3, 1);
             const size_t first_range_offset = map + 16 + 6 * size_t(get16(b, map + 6) / 2);
             ASSERT_NE(get16(b, first_range_offset), 0u);
             put16(b, first_range_offset, 0xFFFE);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes bytes = c.font;
        c.damage(bytes);
        FontFace face;
        ASSERT_TRUE(read_face(bytes, 0, &face));
        EXPECT_FALSE(face_has_glyph(face, c.lost));
        EXPECT_TRUE(face_has_glyph(face, c.kept)) << "other glyphs stay";
    }
}

}  // namespace
