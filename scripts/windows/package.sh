#!/bin/bash
# Packs the Windows program that build.sh made into build-win/package/:
# maruvel-setup.exe (NSIS installer) and maruvel-win64.zip (the same files,
# to unpack anywhere): maruvel.exe, the engine libmorvex.dll beside it, the
# project's licence and the notices of the libraries both contain.
# Usage: package.sh [build folder]
set -euo pipefail
cd "$(dirname "$0")/../.."
BUILD=$(realpath "${1:-build-win}")
OUT=$BUILD/package
STAGE=$OUT/stage
DEPS=$(sed -n 's/^MARUVEL_WIN_DEPS:[A-Z]*=//p' "$BUILD/CMakeCache.txt")
VERSION=$(sed -n 's/^CMAKE_PROJECT_VERSION:[A-Z]*=//p' "$BUILD/CMakeCache.txt")
[[ -f "$DEPS/VERSIONS" ]] || { echo "package.sh: no dependency prefix in $BUILD" >&2; exit 1; }
[[ -n "$VERSION" ]] || { echo "package.sh: no project version in $BUILD" >&2; exit 1; }

rm -rf "$OUT"
mkdir -p "$STAGE"
x86_64-w64-mingw32-strip -o "$STAGE/maruvel.exe" "$BUILD/maruvel.exe"
x86_64-w64-mingw32-strip -o "$STAGE/libmorvex.dll" "$BUILD/libmorvex.dll"
sed 's/$/\r/' LICENSE >"$STAGE/LICENSE.txt"

# The notices: each library the two files contain, its version (Debian's
# source package, as built) and licence, then the licence texts as the
# sources carry them.
version() { sed -n "s/^$1=//p" "$DEPS/VERSIONS"; }
{
    cat <<TEXT
Maruvel designer panel: third-party software

maruvel.exe and libmorvex.dll are free software under the GNU General Public
License, version 3 or later (LICENSE.txt). They contain the libraries below,
built from Debian's source packages of the versions given (apt-get source
NAME=VERSION fetches them; scripts/windows/build_deps.sh in the project's
source is the build recipe). For the source of this program and of every
library it contains, ask Maruvel; the offer stands for three years from the
release.

maruvel.exe:
  SDL2                $(version libsdl2)    zlib licence
  Dear ImGui (+ stb)  $(version imgui)    MIT licence
  libcurl             $(version curl)    curl licence (MIT-style)
  nlohmann/json       $(version nlohmann-json3)    MIT licence
libmorvex.dll:
  FFmpeg              $(version ffmpeg)    GPL-2.0-or-later (built with --enable-gpl)
  x264                $(version x264)    GPL-2.0-or-later
both:
  MinGW-w64 runtime and winpthreads    ZPL-2.1, MIT-style and public domain
  GCC runtime (libgcc, libstdc++)      GPL-3.0-or-later with the GCC Runtime Library Exception
  (compiler $(version g++-mingw-w64-x86-64-posix))
TEXT
    for f in SDL2 Dear-ImGui curl nlohmann-json FFmpeg x264 mingw-w64-runtime gcc-runtime; do
        printf '\n\n==================== %s ====================\n\n' "$f"
        cat "$DEPS/share/licenses/$f.txt"
    done
} | sed 's/$/\r/' >"$STAGE/THIRD_PARTY_NOTICES.txt"

makensis -V2 -INPUTCHARSET UTF8 -DSTAGE_DIR="$STAGE" -DOUT_FILE="$OUT/maruvel-setup.exe" \
    -DICON_FILE="$PWD/app/resources/maruvel.ico" -DVERSION="$VERSION" scripts/windows/maruvel.nsi
(cd "$STAGE" && zip -q -X "$OUT/maruvel-win64.zip" ./*)
echo "packaged: $OUT/maruvel-setup.exe $OUT/maruvel-win64.zip"
