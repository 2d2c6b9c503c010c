#!/bin/bash
# Sets up a fresh Debian 12 machine, builds everything and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
bash scripts/build.sh
(cd build && ctest --output-on-failure -j2)

# The engine bridge's tests once more under ThreadSanitizer, in a build folder
# of their own where only what they need is built.
cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_FLAGS=-fsanitize=thread -DCMAKE_CXX_FLAGS=-fsanitize=thread \
    -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread -DCMAKE_SHARED_LINKER_FLAGS=-fsanitize=thread
cmake --build build-tsan --target bridge_tests_all -j"$(nproc)"
(cd build-tsan && ctest --output-on-failure -j2 -L bridge)

# The Windows program: cross-built with MinGW-w64 into build-win/ (its
# libraries are built once per machine and kept, see
# scripts/windows/build_deps.sh), packaged, and tested under Wine.
bash scripts/windows/test.sh
