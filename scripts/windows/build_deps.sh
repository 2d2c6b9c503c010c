#!/bin/bash
# Cross-builds the Windows program's third-party libraries, statically, from
# Debian's source packages of exactly the versions the Linux build uses:
# SDL2, Dear ImGui (core, SDL2 platform backend, SDL_Renderer backend
# source), libcurl (HTTP only, TLS through Schannel, no CA bundle or path
# taken from this machine), GoogleTest, nlohmann/json's headers, and for the
# engine library x264 and a minimal FFmpeg (GDI screen grab, scaler, libx264,
# FLV over RTMP/TCP). Each shipped library's licence text goes to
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
CACHE_ROOT=${MARUVEL_WIN_DEPS_CACHE:-/var/cache/maruvel-win-deps}
# Raise when a build recipe below changes, so that old prefixes are not reused.
RECIPE=2

source_version() { dpkg-query -W -f='${source:Version}' "$1"; }
SDL2_V=$(source_version libsdl2-dev)
IMGUI_V=$(source_version libimgui-dev)
CURL_V=$(source_version libcurl4-openssl-dev)
GTEST_V=$(source_version googletest)
JSON_V=$(source_version nlohmann-json3-dev)
FFMPEG_V=$(source_version libavcodec-dev)
# The x264 that Debian's FFmpeg is linked with (libx264-<abi>).
X264_V=$(dpkg-query -W -f='${Package} ${source:Version}\n' 'libx264-[0-9]*' | awk 'NR == 1 { print $2 }')
NASM_V=$(dpkg-query -W -f='${Version}' nasm)
GCC_V=$(dpkg-query -W -f='${Version}' g++-mingw-w64-x86-64-posix)

VERSIONS="recipe=$RECIPE
libsdl2=$SDL2_V
imgui=$IMGUI_V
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
# `apt-get source` needs deb-src entries. They mirror the machine's Debian
# entries (deb822 .sources files and one-line lists alike) and live in a
# private apt configuration for this run only, so that the machine's own
# sources and any apt run beside this one stay untouched.
APT_DIR=$WORK/apt
mkdir -p "$APT_DIR/sources.list.d"
: >"$APT_DIR/sources.list"
for f in /etc/apt/sources.list.d/*.sources; do
    [[ -f $f ]] || continue
    awk 'BEGIN { RS = ""; ORS = "\n\n" }
         /(^|\n)Types:[^\n]*deb/ && /(^|\n)URIs:[^\n]*debian/ {
             gsub(/(^|\n)Types:[^\n]*/, "\nTypes: deb-src"); sub(/^\n/, ""); print
         }' "$f" >"$APT_DIR/sources.list.d/$(basename "$f")"
done
for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [[ -f $f ]] || continue
    sed -n 's/^[[:space:]]*deb[[:space:]]\(.*debian.*\)$/deb-src \1/p' "$f" >>"$APT_DIR/sources.list"
done
APT=(apt-get -q -o "Dir::Etc::sourcelist=$APT_DIR/sources.list"
     -o "Dir::Etc::sourceparts=$APT_DIR/sources.list.d" -o APT::Get::List-Cleanup=0)

log "fetching Debian sources"
for attempt in 1 2 3 4 5 6; do
    "${APT[@]}" update >"$WORK/apt-update.log" 2>&1 && break
    [[ $attempt -lt 6 ]] || { cat "$WORK/apt-update.log" >&2; exit 1; }
    sleep 10  # another apt run holds the lists lock
done
(cd "$WORK" && "${APT[@]}" source "libsdl2=$SDL2_V" "imgui=$IMGUI_V" "curl=$CURL_V" "googletest=$GTEST_V" \
    "ffmpeg=$FFMPEG_V" "x264=$X264_V") \
    >"$WORK/apt-source.log" 2>&1 || { cat "$WORK/apt-source.log" >&2; exit 1; }
srcdir() { find "$WORK" -mindepth 1 -maxdepth 1 -type d -name "$1-*" | head -n1; }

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

# --- SDL2 ---------------------------------------------------------------------
cmake_build sdl2 "$(srcdir libsdl2)" -DSDL_SHARED=OFF -DSDL_STATIC=ON -DSDL_TEST=OFF

# --- Dear ImGui ---------------------------------------------------------------
# Laid out like Debian's libimgui-dev: headers under include/imgui, the core
# and the SDL2 platform backend in libimgui.a, the SDL_Renderer backend as
# source for the project to compile. Unlike Debian's build it keeps ImGui's
# own stb copies, so no separate stb library is needed.
t=$SECONDS
log "building imgui"
IMGUI_SRC=$(srcdir imgui)
mkdir -p "$WORK/build-imgui" "$PREFIX/include/imgui/backends" "$PREFIX/lib" "$PREFIX/share/imgui/backends"
objs=()
pids=()
for src in imgui.cpp imgui_draw.cpp imgui_tables.cpp imgui_widgets.cpp backends/imgui_impl_sdl.cpp; do
    obj=$WORK/build-imgui/$(basename "$src" .cpp).o
    nice -n 10 x86_64-w64-mingw32-g++-posix -std=c++17 -O2 -I"$IMGUI_SRC" -I"$PREFIX/include/SDL2" \
        -c "$IMGUI_SRC/$src" -o "$obj" >"$obj.log" 2>&1 &
    objs+=("$obj")
    pids+=($!)
done
for i in "${!pids[@]}"; do
    wait "${pids[$i]}" || { cat "${objs[$i]}.log" >&2; log "imgui failed"; exit 1; }
done
x86_64-w64-mingw32-gcc-ar-posix rcs "$PREFIX/lib/libimgui.a" "${objs[@]}"
cp "$IMGUI_SRC"/imgui.h "$IMGUI_SRC"/imgui_internal.h "$IMGUI_SRC"/imconfig.h "$IMGUI_SRC"/imstb_*.h \
    "$PREFIX/include/imgui/"
cp "$IMGUI_SRC"/backends/imgui_impl_sdl.h "$IMGUI_SRC"/backends/imgui_impl_sdlrenderer.h \
    "$PREFIX/include/imgui/backends/"
cp "$IMGUI_SRC"/backends/imgui_impl_sdlrenderer.cpp "$PREFIX/share/imgui/backends/"
log "imgui: $((SECONDS - t)) s"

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
# Only what the engine uses: the GDI screen grabber (whose frames are BMP),
# the scaler, libx264, the FLV muxer and RTMP over TCP. GPL because of x264.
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
        --disable-avfilter --disable-postproc --disable-swresample \
        --enable-indev=gdigrab --enable-decoder=bmp --enable-encoder=libx264 \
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
cp "$(srcdir libsdl2)/LICENSE.txt" "$L/SDL2.txt"
cp "$IMGUI_SRC/LICENSE.txt" "$L/Dear-ImGui.txt"
cp "$(srcdir curl)/COPYING" "$L/curl.txt"
cp /usr/share/doc/nlohmann-json3-dev/copyright "$L/nlohmann-json.txt"
cp "$X264_SRC/COPYING" "$L/x264.txt"
cp "$(srcdir ffmpeg)/LICENSE.md" "$L/FFmpeg.txt"
cp /usr/share/doc/mingw-w64-common/copyright "$L/mingw-w64-runtime.txt"
cp /usr/share/doc/gcc-mingw-w64-base/copyright "$L/gcc-runtime.txt"

echo "$VERSIONS" >"$PREFIX/VERSIONS"  # written last: marks the prefix complete
log "built $PREFIX in $((SECONDS - START)) s"
echo "$PREFIX"
