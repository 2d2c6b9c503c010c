#!/bin/bash
# Cross-builds the Windows program (maruvel.exe) and its tests into
# build-win/ with MinGW-w64, against the statically built libraries of
# build_deps.sh. Tests run under Wine through ctest's emulator, in a Wine
# prefix inside build-win/. Extra CMake options may be passed as arguments.
set -euo pipefail
cd "$(dirname "$0")/../.."
ROOT=$PWD
BUILD=$ROOT/build-win

bash scripts/windows/deps.sh
DEPS=$(bash scripts/windows/build_deps.sh | tail -n1)

# A release leaves the trusted roots empty: Windows' own certificate store.
cmake -S . -B "$BUILD" -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/mingw-w64.cmake" \
    -DMARUVEL_WIN_DEPS="$DEPS" -DIMGUI_BACKEND_SOURCE_DIR="$DEPS/share/imgui/backends" \
    -DCMAKE_BUILD_TYPE=Release -DMARUVEL_CA_BUNDLE= \
    -DCMAKE_CROSSCOMPILING_EMULATOR="$ROOT/tests/windows/wine_run.sh;$BUILD/wineprefix" \
    -DCMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE=PRE_TEST "$@"
nice cmake --build "$BUILD" -j"$(nproc)"
