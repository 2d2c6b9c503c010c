#!/bin/bash
# Installs the Debian 12 packages the panel and its tests need; skips apt
# when everything is already there. Run as root (or with sudo available).
set -euo pipefail

PACKAGES=(
    # build
    build-essential cmake pkg-config ccache
    nlohmann-json3-dev libcurl4-openssl-dev
    # SDL2 2.32 and Dear ImGui 1.92, built from Debian's newer source
    # packages (scripts/ui_libs.sh): unpacking, X11's headers for SDL2's
    # video, and FreeType, Dear ImGui's font loader
    dpkg-dev libx11-dev libxext-dev libxrandr-dev libxcursor-dev libxi-dev libxss-dev libxfixes-dev
    libxinerama-dev libxxf86vm-dev libfreetype-dev
    googletest libgtest-dev libgmock-dev
    # running and end-to-end tests under a private X display
    xvfb openbox xdotool wmctrl x11-utils imagemagick
    # streaming engine (FFmpeg 5.1: x11grab, libx264) and the local RTMP/HLS
    # ingest; ffmpeg/ffprobe, socat, ss and GNU time for its tests and benchmark
    libavdevice-dev libavformat-dev libavcodec-dev libswscale-dev libavutil-dev
    libx11-dev nginx libnginx-mod-rtmp ffmpeg socat iproute2 time
    # the narrow-uplink test and benchmark: tc (iproute2) shapes a private
    # namespace's loopback, ethtool turns off its segmentation offloads
    ethtool
    # reference account service (HTTPS, SQLite, Argon2id) and its local CA;
    # Chromium with a CJK font and NSS tools to render its pages in tests, zbar
    # to read the QR code they show
    libcpp-httplib-dev libssl-dev libsqlite3-dev libsodium-dev libqrencode-dev openssl
    chromium fonts-wqy-zenhei libnss3-tools curl zbar-tools
    # WebRTC viewing and voice: Janus beside the ingest, its JavaScript client
    janus libjs-janus-gateway
    # interface font: fontconfig's lookup, and Chinese fonts (a .ttc and a
    # .ttf) for the font tests, the end-to-end screenshot and the benchmark
    libfontconfig-dev fonts-wqy-zenhei fonts-droid-fallback
    # HTTP load for the service's benchmark
    wrk
)
# npm installs the live pages' player (hls.js) at build time, and the
# browser driver of its test. A Node.js from elsewhere that brings its own
# npm (and conflicts with Debian's npm package) is kept.
command -v npm >/dev/null || PACKAGES+=(nodejs npm)

bash "$(dirname "$0")/install_packages.sh" "${PACKAGES[@]}"
