#!/bin/bash
# Installs the Debian 12 packages of the Windows cross-build and its tests:
# the MinGW-w64 toolchain, Wine to run the results, NSIS and zip to package
# them. Skips apt when everything is already there. Run as root.
set -euo pipefail

PACKAGES=(
    # cross toolchain (posix thread model: std::thread and std::mutex)
    g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
    mingw-w64-x86-64-dev mingw-w64-tools
    # unpacking Debian source packages and building them; the Linux build's
    # packages name the versions to build where Debian 12's are the ones
    dpkg-dev cmake make nasm pkg-config
    libfreetype-dev libcurl4-openssl-dev googletest nlohmann-json3-dev libavcodec-dev
    # running and end-to-end tests: Wine 8, a private X display, window tools
    wine wine64 xvfb openbox xdotool x11-utils imagemagick openssl python3 fonts-wqy-zenhei
    # the engine's stream: a private ingest and probing what it receives
    nginx libnginx-mod-rtmp ffmpeg socat iproute2
    # what Wine only recommends but the tests need: TLS for Schannel, OpenGL
    # (Mesa's software renderer) for Direct3D, X extensions, its own fonts
    libgnutls30 libgl1 libgl1-mesa-dri libxrandr2 libxi6 libxcursor1 libxcomposite1
    libxinerama1 libxrender1 libxxf86vm1 libxfixes3 libfreetype6 libfontconfig1 fonts-wine
    # packaging
    nsis zip unzip
)

bash "$(dirname "$0")/../install_packages.sh" "${PACKAGES[@]}"
