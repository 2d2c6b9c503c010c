#!/bin/bash
# Cross-builds the Windows program's third-party libraries, statically, from
# Debian's source packages: SDL2 2.32 and Dear ImGui 1.92 (core, SDL2
# platform backend, SDL_Renderer2 backend, FreeType font loader) by the same
# recipe as on Linux (scripts/ui_libs.sh), FreeType (Debian 12's, without
# zlib, bzip2, PNG, HarfBuzz or Brotli), and at Debian 12's versions libcurl
# (HTTP only, TLS through Schannel, no CA bundle or path taken from this
# machine), GoogleTest, nlohmann/json's headers, and for the engine library
# x264 and a minimal FFmpeg (scaler, libx264, FLV over RTMP/TCP; the engine
# grabs the screen itself). Each shipped library's licence text goes to
# share/licenses/ for the packages' notices.
#
# The result is a prefix under $MARUVEL_WIN_DEPS_CACHE (default
# /var/cache/maruvel-win-deps) named after those versions, the cross
# compiler's and this recipe's; a later run with the same key skips the build.
# Progress goes to standard error; the last line on standard output is the
# prefix.
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/../.." && pwd)
TOOLCHAIN=$ROOT/cmake/mingw-w64.cmake
source "$ROOT/scripts/ui_libs.sh"
CACHE_ROOT=${MARUVEL_WIN_DEPS_CACHE:-/var/cache/maruvel-win-deps}
# Raise when a build recipe below changes, so that old prefixes are not reused.
RECIPE=4

source_version() { dpkg-query -W -f='${source:Version}' "$1"; }
FREETYPE_V=$(source_version libfreetype-dev)
CURL_V=$(source_version libcurl4-openssl-dev)
GTEST_V=$(source_version googletest)
JSON_V=$(source_version nlohmann-json3-dev)
FFMPEG_V=$(source_version libavcodec-dev)
# The x264 that Debian's FFmpeg is linked with (libx264-<abi>).
X264_V=$(dpkg-query -W -f='${Package} ${source:Version}\n' 'libx264-[0-9]*' | awk 'NR == 1 { print $2 }')
NASM_V=$(dpkg-query -W -f='${Version}' nasm)
GCC_V=$(dpkg-query -W -f='${Version}' g++-mingw-w64-x86-64-posix)

VERSIONS="recipe=$RECIPE
ui-recipe=$UI_RECIPE
libsdl2=$SDL2_PIN
imgui=$IMGUI_PIN
freetype=$FREETYPE_V
curl=$CURL_V
googletest=$GTEST_V
nlohmann-json3=$JSON_V
ffmpeg=$FFMPEG_V
x264=$X264_V
nasm=$NASM_V
g++-mingw-w64-x86-64-posix=$GCC_V
toolchain=$(sha256sum <"$TOOLCHAIN" | cut -c1-16)"
KEY=$(sha256sum <<<"$VERSIONS" | cut -c1-16)
PREFIX=$CACHE_ROOT/$KEY

log() { echo "[win-deps] $*" >&2; }

# Ends the script with the prefix when it is complete already.
use_cached() {
    [[ -f $PREFIX/VERSIONS ]] || return 0
    log "cached: $PREFIX"
    echo "$PREFIX"
    exit 0
}

use_cached
mkdir -p "$CACHE_ROOT"
# One builder at a time per machine; a second one waits and then finds the cache.
exec 8>"$CACHE_ROOT/.lock"
flock 8
use_cached

WORK=$(mktemp -d /tmp/maruvel-win-deps.XXXXXX)
trap 'rm -rf "$WORK"' EXIT
START=$SECONDS
JOBS=$(nproc)
rm -rf "$PREFIX"
mkdir -p "$PREFIX"

# --- sources ------------------------------------------------------------------
ui_fetch_sources "$WORK" "libsdl2=$SDL2_PIN" "imgui=$IMGUI_PIN" "freetype=$FREETYPE_V" "curl=$CURL_V" \
    "googletest=$GTEST_V" "ffmpeg=$FFMPEG_V" "x264=$X264_V"
srcdir() { ui_srcdir "$WORK" "$1"; }

# Configures, builds and installs one CMake source tree into the prefix.
cmake_build() {
    local name=$1 src=$2
    shift 2
    local t=$SECONDS
    log "building $name"
    nice -n 10 cmake -S "$src" -B "$WORK/build-$name" -G "Unix Makefiles" \
        -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" -DMARUVEL_WIN_DEPS="$PREFIX" \
        -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$PREFIX" "$@" \
        >"$WORK/$name.log" 2>&1 &&
    nice -n 10 cmake --build "$WORK/build-$name" -j"$JOBS" >>"$WORK/$name.log" 2>&1 &&
    cmake --install "$WORK/build-$name" >>"$WORK/$name.log" 2>&1 ||
        { tail -n 60 "$WORK/$name.log" >&2; log "$name failed"; exit 1; }
    log "$name: $((SECONDS - t)) s"
}

# --- FreeType, SDL2, Dear ImGui ----------------------------------------------
mkdir -p "$PREFIX/lib" "$PREFIX/share/licenses"
cmake_build freetype "$(srcdir freetype)" -DBUILD_SHARED_LIBS=OFF -DFT_DISABLE_ZLIB=ON -DFT_DISABLE_BZIP2=ON \
    -DFT_DISABLE_PNG=ON -DFT_DISABLE_HARFBUZZ=ON -DFT_DISABLE_BROTLI=ON
ui_build_sdl2 "$WORK" "$PREFIX" -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" -DMARUVEL_WIN_DEPS="$PREFIX"
ui_build_imgui "$WORK" "$PREFIX" x86_64-w64-mingw32-g++-posix x86_64-w64-mingw32-gcc-ar-posix \
    "-I$PREFIX/include/freetype2"

# --- libcurl ------------------------------------------------------------------
cmake_build curl "$(srcdir curl)" \
    -DBUILD_SHARED_LIBS=OFF -DBUILD_CURL_EXE=OFF -DBUILD_TESTING=OFF -DENABLE_MANUAL=OFF \
    -DHTTP_ONLY=ON -DCURL_ENABLE_SSL=ON -DCURL_USE_SCHANNEL=ON -DCURL_USE_OPENSSL=OFF \
    -DCURL_CA_BUNDLE=none -DCURL_CA_PATH=none \
    -DCURL_ZLIB=OFF -DCURL_BROTLI=OFF -DCURL_ZSTD=OFF -DCURL_USE_LIBPSL=OFF \
    -DCURL_USE_LIBSSH2=OFF -DUSE_LIBIDN2=OFF -DUSE_NGHTTP2=OFF -DENABLE_UNICODE=ON

# --- x264 -----------------------------------------------------------------------
# 8-bit 4:2:0 only (all the engine encodes), Windows threads, nasm assembly.
t=$SECONDS
log "building x264"
X264_SRC=$(srcdir x264)
(cd "$X264_SRC" &&
    CC=x86_64-w64-mingw32-gcc-posix AR=x86_64-w64-mingw32-gcc-ar-posix \
    RANLIB=x86_64-w64-mingw32-gcc-ranlib-posix STRINGS=x86_64-w64-mingw32-strings \
    ./configure --host=x86_64-w64-mingw32 --cross-prefix=x86_64-w64-mingw32- --prefix="$PREFIX" \
        --enable-static --disable-cli --disable-opencl --disable-lavf --disable-swscale \
        --disable-ffms --disable-gpac --disable-lsmash --bit-depth=8 --chroma-format=420 &&
    nice -n 10 make -j"$JOBS" && make install) >"$WORK/x264.log" 2>&1 ||
    { tail -n 60 "$WORK/x264.log" >&2; log "x264 failed"; exit 1; }
log "x264: $((SECONDS - t)) s"

# --- FFmpeg -----------------------------------------------------------------------
# Only what the engine uses: the scaler, libx264, the FLV muxer and RTMP over
# TCP; no devices (the engine's own GDI code grabs the screen) and no
# decoders. GPL because of x264.
# Nothing is detected from this machine; x264 comes from the prefix alone.
t=$SECONDS
log "building ffmpeg"
mkdir -p "$WORK/build-ffmpeg"
(cd "$WORK/build-ffmpeg" &&
    PKG_CONFIG_LIBDIR="$PREFIX/lib/pkgconfig" PKG_CONFIG_PATH="" "$(srcdir ffmpeg)/configure" \
        --prefix="$PREFIX" --target-os=mingw32 --arch=x86_64 --cross-prefix=x86_64-w64-mingw32- \
        --cc=x86_64-w64-mingw32-gcc-posix --cxx=x86_64-w64-mingw32-g++-posix \
        --ar=x86_64-w64-mingw32-gcc-ar-posix --ranlib=x86_64-w64-mingw32-gcc-ranlib-posix \
        --pkg-config=pkg-config --pkg-config-flags=--static \
        --enable-static --disable-shared --enable-gpl --enable-libx264 \
        --disable-autodetect --disable-everything --disable-programs --disable-doc --disable-debug \
        --disable-avdevice --disable-avfilter --disable-postproc --disable-swresample \
        --enable-encoder=libx264 \
        --enable-muxer=flv --enable-protocol=rtmp,tcp &&
    nice -n 10 make -j"$JOBS" && make install) >"$WORK/ffmpeg.log" 2>&1 ||
    { tail -n 60 "$WORK/ffmpeg.log" >&2; log "ffmpeg failed"; exit 1; }
log "ffmpeg: $((SECONDS - t)) s"

# --- GoogleTest ---------------------------------------------------------------
cmake_build googletest "$(srcdir googletest)" -DBUILD_GMOCK=ON -DINSTALL_GTEST=ON -Dgtest_force_shared_crt=OFF

# --- nlohmann/json --------------------------------------------------------------
# Header-only: the installed Debian package's headers and CMake package files,
# whose paths are relative to where the files lie.
cp -r /usr/include/nlohmann "$PREFIX/include/"
mkdir -p "$PREFIX/share/cmake"
cp -r /usr/share/cmake/nlohmann_json "$PREFIX/share/cmake/"

# --- licences of what the programs ship ---------------------------------------------
# One file per library (the packages' notices list them), taken from the
# very sources built above, or from Debian's copyright file where the
# library comes as an installed package.
L=$PREFIX/share/licenses
mkdir -p "$L"
cp "$(srcdir freetype)/docs/FTL.TXT" "$L/FreeType.txt"
cp "$(srcdir curl)/COPYING" "$L/curl.txt"
cp /usr/share/doc/nlohmann-json3-dev/copyright "$L/nlohmann-json.txt"
cp "$X264_SRC/COPYING" "$L/x264.txt"
cp "$(srcdir ffmpeg)/LICENSE.md" "$L/FFmpeg.txt"
cp /usr/share/doc/mingw-w64-common/copyright "$L/mingw-w64-runtime.txt"
cp /usr/share/doc/gcc-mingw-w64-base/copyright "$L/gcc-runtime.txt"

echo "$VERSIONS" >"$PREFIX/VERSIONS"  # written last: marks the prefix complete
log "built $PREFIX in $((SECONDS - START)) s"
echo "$PREFIX"
