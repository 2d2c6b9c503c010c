#!/bin/bash
# Sets up a fresh Debian 12 machine, builds the panel and starts it on the
# current display.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
bash scripts/build.sh
exec build/maruvel
