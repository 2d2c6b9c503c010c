#!/bin/bash
# Packs the Windows program that build.sh made into build-win/package/:
# maruvel-setup.exe (NSIS installer) and maruvel-win64.zip (the same files,
# to unpack anywhere). libmorvex.dll goes in beside maruvel.exe when the
# build has made one. Usage: package.sh [build folder]
set -euo pipefail
cd "$(dirname "$0")/../.."
BUILD=$(realpath "${1:-build-win}")
OUT=$BUILD/package
STAGE=$OUT/stage

rm -rf "$OUT"
mkdir -p "$STAGE"
x86_64-w64-mingw32-strip -o "$STAGE/maruvel.exe" "$BUILD/maruvel.exe"
NSIS_DEFINES=(-DSTAGE_DIR="$STAGE" -DOUT_FILE="$OUT/maruvel-setup.exe")
if [[ -f "$BUILD/libmorvex.dll" ]]; then
    x86_64-w64-mingw32-strip -o "$STAGE/libmorvex.dll" "$BUILD/libmorvex.dll"
    NSIS_DEFINES+=(-DWITH_ENGINE)
fi

makensis -V2 -INPUTCHARSET UTF8 "${NSIS_DEFINES[@]}" scripts/windows/maruvel.nsi
(cd "$STAGE" && zip -q -X "$OUT/maruvel-win64.zip" ./*)
echo "packaged: $OUT/maruvel-setup.exe $OUT/maruvel-win64.zip"
