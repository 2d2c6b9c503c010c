#!/bin/bash
# The panel's window and GUI libraries at the versions it is made for, SDL2
# 2.32 and Dear ImGui 1.92 (core, SDL2 platform backend, SDL_Renderer2
# backend, FreeType font loader), built from Debian's source packages of
# those versions: one recipe for Linux and for the Windows cross-build.
# Debian 12 has neither version; Debian 13 (trixie) has SDL2 2.32.4 and
# unstable has Dear ImGui 1.92.2b, so their source packages are fetched
# through a private apt configuration, pinned to these versions. FreeType
# comes from Debian 12: its -dev package on Linux, its source cross-built for
# Windows.
#
# Run (`bash scripts/ui_libs.sh`), it builds the Linux libraries, statically,
# into a prefix under $MARUVEL_UI_LIBS_CACHE (default
# /var/cache/maruvel-ui-libs) named after the versions, the compiler's and
# this recipe's, skipped when that prefix is complete; the last line on
# standard output is the prefix. scripts/windows/build_deps.sh sources it
# and builds the same into the Windows prefix.
set -euo pipefail

UI_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
SDL2_PIN=2.32.4+dfsg-1
IMGUI_PIN=1.92.2b+ds-1
# Raise when a build recipe below changes, so that old prefixes are not reused.
UI_RECIPE=2

ui_log() { echo "[ui-libs] $*" >&2; }

# ui_fetch_sources WORK PACKAGE=VERSION...: the source packages, unpacked in
# WORK. The private sources mirror the machine's Debian entries as deb-src
# and add trixie's and unstable's, for this run only: the machine's own apt
# configuration stays untouched.
ui_fetch_sources() {
    local work=$1 apt_dir=$1/apt f attempt
    shift
    mkdir -p "$apt_dir/sources.list.d"
    : >"$apt_dir/sources.list"
    for f in /etc/apt/sources.list.d/*.sources; do
        [[ -f $f ]] || continue
        awk 'BEGIN { RS = ""; ORS = "\n\n" }
             /(^|\n)Types:[^\n]*deb/ && /(^|\n)URIs:[^\n]*debian/ {
                 gsub(/(^|\n)Types:[^\n]*/, "\nTypes: deb-src"); sub(/^\n/, ""); print
             }' "$f" >"$apt_dir/sources.list.d/$(basename "$f")"
    done
    for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
        [[ -f $f ]] || continue
        sed -n 's/^[[:space:]]*deb[[:space:]]\(.*debian.*\)$/deb-src \1/p' "$f" >>"$apt_dir/sources.list"
    done
    cat >"$apt_dir/sources.list.d/newer.sources" <<'EOF'
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: trixie sid
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
EOF
    local apt=(apt-get -q -o "Dir::Etc::sourcelist=$apt_dir/sources.list"
        -o "Dir::Etc::sourceparts=$apt_dir/sources.list.d" -o APT::Get::List-Cleanup=0
        -o "Dir::State::Lists=$apt_dir/lists")
    mkdir -p "$apt_dir/lists/partial"
    ui_log "fetching Debian sources: $*"
    for attempt in 1 2 3 4 5 6; do
        "${apt[@]}" update >"$work/apt-update.log" 2>&1 && break
        [[ $attempt -lt 6 ]] || { cat "$work/apt-update.log" >&2; return 1; }
        sleep 10
    done
    (cd "$work" && "${apt[@]}" source "$@") >"$work/apt-source.log" 2>&1 ||
        { cat "$work/apt-source.log" >&2; return 1; }
}

ui_srcdir() { find "$1" -mindepth 1 -maxdepth 1 -type d -name "$2-*" | head -n1; }

# ui_build_sdl2 WORK PREFIX CMAKE_ARGS...: SDL2, static, no sound (the panel
# plays none) and no test programs.
ui_build_sdl2() {
    local work=$1 prefix=$2 t=$SECONDS
    shift 2
    ui_log "building SDL2"
    nice -n 10 cmake -S "$(ui_srcdir "$work" libsdl2)" -B "$work/build-sdl2" -G "Unix Makefiles" \
        -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_POSITION_INDEPENDENT_CODE=ON \
        -DSDL_SHARED=OFF -DSDL_STATIC=ON -DSDL_TEST=OFF -DSDL_AUDIO=OFF "$@" >"$work/sdl2.log" 2>&1 &&
        nice -n 10 cmake --build "$work/build-sdl2" -j"$(nproc)" >>"$work/sdl2.log" 2>&1 &&
        cmake --install "$work/build-sdl2" >>"$work/sdl2.log" 2>&1 ||
        { tail -n 60 "$work/sdl2.log" >&2; ui_log "SDL2 failed"; return 1; }
    cp "$(ui_srcdir "$work" libsdl2)/LICENSE.txt" "$prefix/share/licenses/SDL2.txt"
    ui_log "SDL2: $((SECONDS - t)) s"
}

# ui_build_imgui WORK PREFIX CXX AR FREETYPE_CFLAGS: Dear ImGui's core, its
# SDL2 and SDL_Renderer2 backends and its FreeType font loader in
# lib/libimgui.a, headers under include/imgui. Its imconfig.h says that
# FreeType loads the fonts, so that everything compiled against it agrees.
ui_build_imgui() {
    local work=$1 prefix=$2 cxx=$3 ar=$4 freetype_cflags=$5 t=$SECONDS src obj i
    local imgui_src objs=() pids=()
    ui_log "building Dear ImGui"
    imgui_src=$(ui_srcdir "$work" imgui)
    mkdir -p "$work/build-imgui" "$prefix/include/imgui/backends" "$prefix/include/imgui/misc/freetype"
    # In the source's own imconfig.h, which its files include before any
    # other, and which is installed with the headers.
    printf '\n// Fonts are loaded and rendered by FreeType.\n#define IMGUI_ENABLE_FREETYPE\n' \
        >>"$imgui_src/imconfig.h"
    cp "$imgui_src"/imgui.h "$imgui_src"/imgui_internal.h "$imgui_src"/imconfig.h "$imgui_src"/imstb_*.h \
        "$prefix/include/imgui/"
    cp "$imgui_src"/backends/imgui_impl_sdl2.h "$imgui_src"/backends/imgui_impl_sdlrenderer2.h \
        "$prefix/include/imgui/backends/"
    cp "$imgui_src"/misc/freetype/imgui_freetype.h "$prefix/include/imgui/misc/freetype/"
    for src in imgui.cpp imgui_draw.cpp imgui_tables.cpp imgui_widgets.cpp backends/imgui_impl_sdl2.cpp \
        backends/imgui_impl_sdlrenderer2.cpp misc/freetype/imgui_freetype.cpp; do
        obj=$work/build-imgui/$(basename "$src" .cpp).o
        # shellcheck disable=SC2086 # the FreeType flags are several words
        nice -n 10 "$cxx" -std=c++17 -O2 -fPIC -I"$imgui_src" -I"$prefix/include/SDL2" \
            $freetype_cflags -c "$imgui_src/$src" -o "$obj" >"$obj.log" 2>&1 &
        objs+=("$obj")
        pids+=($!)
    done
    for i in "${!pids[@]}"; do
        wait "${pids[$i]}" || { cat "${objs[$i]}.log" >&2; ui_log "Dear ImGui failed"; return 1; }
    done
    "$ar" rcs "$prefix/lib/libimgui.a" "${objs[@]}"
    cp "$imgui_src/LICENSE.txt" "$prefix/share/licenses/Dear-ImGui.txt"
    ui_log "Dear ImGui: $((SECONDS - t)) s"
}

# The Linux prefix, when run rather than sourced.
ui_linux() {
    local cache=${MARUVEL_UI_LIBS_CACHE:-/var/cache/maruvel-ui-libs} versions key prefix work
    versions="recipe=$UI_RECIPE
libsdl2=$SDL2_PIN
imgui=$IMGUI_PIN
freetype=$(dpkg-query -W -f='${Version}' libfreetype-dev)
g++=$(dpkg-query -W -f='${Version}' g++)"
    key=$(sha256sum <<<"$versions" | cut -c1-16)
    prefix=$cache/$key
    if [[ ! -f $prefix/VERSIONS ]]; then
        mkdir -p "$cache"
        # One builder at a time; a second one waits and then finds the cache.
        exec 7>"$cache/.lock"
        flock 7
    fi
    if [[ ! -f $prefix/VERSIONS ]]; then
        work=$(mktemp -d /tmp/maruvel-ui-libs.XXXXXX)
        # shellcheck disable=SC2064 # the folder is known now
        trap "rm -rf '$work'" EXIT
        rm -rf "$prefix"
        mkdir -p "$prefix/lib" "$prefix/share/licenses"
        ui_fetch_sources "$work" "libsdl2=$SDL2_PIN" "imgui=$IMGUI_PIN"
        ui_build_sdl2 "$work" "$prefix" -DSDL_WAYLAND=OFF -DSDL_KMSDRM=OFF -DSDL_VULKAN=OFF
        ui_build_imgui "$work" "$prefix" g++ gcc-ar "$(pkg-config --cflags freetype2)"
        echo "$versions" >"$prefix/VERSIONS"  # written last: marks the prefix complete
        ui_log "built $prefix"
    else
        ui_log "cached: $prefix"
    fi
    echo "$prefix"
}

if [[ "${BASH_SOURCE[0]}" == "$0" ]]; then
    ui_linux
fi
