#!/bin/bash
# Sets up a fresh Debian 12 machine, builds everything and runs every test:
# the workflows of CMakePresets.json, one build folder each.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
# The presets leave the number of parallel build jobs to the machine.
export CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}
cmake --workflow --preset default

# The engine bridge's tests once more under ThreadSanitizer, in a build folder
# of their own where only what they need is built.
cmake --workflow --preset tsan

# The Windows program: cross-built with MinGW-w64 into build-win/ (its
# libraries are built once per machine and kept, see
# scripts/windows/build_deps.sh), packaged, and tested under Wine.
bash scripts/windows/test.sh
