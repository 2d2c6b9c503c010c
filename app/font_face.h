// What the interface font must know of a font file before Dear ImGui's
// stb_truetype, which trusts every offset in it, may read it: whether the
// face's tables lie within the file and hold what the rasteriser reads, and
// which characters the face has glyphs for, from its own character map.
#pragma once

#include <cstddef>
#include <cstdint>

// One face of a font file held in memory, as read_font_face found it. The
// offsets count from `data`; each range they start was checked to lie
// within the file.
struct FontFace {
    const unsigned char* data = nullptr;
    size_t size = 0;
    // The character-map subtable the rasteriser uses (format 4 or 12), and
    // the end of the cmap table that holds it.
    size_t map = 0;
    size_t map_end = 0;
    uint32_t glyph_count = 0;
    // TrueType outlines: where each glyph's data lies within glyf (loca,
    // with 2- or 4-byte entries), and glyf's length. A face with CFF
    // outlines has neither.
    size_t loca = 0;
    bool long_loca = false;
    size_t glyf_length = 0;
};

// Reads face `index` (0 unless the file is a collection) of the font file
// data[0, size). False when the face cannot be read without going past the
// file's end or lacks a table or character map the rasteriser needs.
bool read_font_face(const unsigned char* data, size_t size, int index, FontFace* face);

// Whether the face maps character `c` to a glyph, and that glyph's outline
// lies within the file.
bool face_has_glyph(const FontFace& face, uint32_t c);
