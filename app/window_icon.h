// The program's icon as pixels, for platforms where a window is given its
// icon at run time: made at build time from resources/maruvel_64.rgba.
#pragma once

constexpr int kWindowIconSize = 64;
// kWindowIconSize x kWindowIconSize pixels, R G B A bytes, rows top down.
extern const unsigned char kWindowIconRgba[kWindowIconSize * kWindowIconSize * 4];
