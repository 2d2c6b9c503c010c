#!/bin/bash
# The Windows packages under Wine: a silent install puts maruvel.exe,
# libmorvex.dll beside it, the licence and the notices into Program Files
# with its Start-menu shortcut, uninstaller and uninstall entry (with the
# project's version and publisher); the installed program starts and shows
# its window; the zip holds the same files; a silent uninstall removes it all.
# Usage: installer_wine.sh wine_run.sh PREFIX PACKAGE window_probe.exe VERSION
# (PACKAGE: the packages' path without .exe or .zip)
source "$(dirname "$0")/../support/shell/wine.sh"
WINE_RUN=$1 PREFIX=$2 PACKAGE=$3 PROBE=$4 VERSION=$5

[[ -f "$PACKAGE.exe" && -f "$PACKAGE.zip" ]] ||
    fail "no packages at $PACKAGE (cpack makes them: scripts/windows/build.sh)"
start_display
wine_gui_prefix
cd "$E2E_TMP"

APP="$PREFIX/drive_c/Program Files/Maruvel"
MENU="$PREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/Maruvel"
# Prints a value of the uninstall entry, nothing when there is none.
uninstall_value() {
    bash "$WINE_RUN" "$PREFIX" reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Maruvel' \
        /v "$1" 2>/dev/null | tr -d '\r' | sed -n "s/^ *$1 *REG_SZ *//p"
}
# An earlier run that failed half-way may have left an installation behind.
rm -rf "$APP" "$MENU"

# --- silent install ------------------------------------------------------------
bash "$WINE_RUN" "$PREFIX" "$PACKAGE.exe" /S || fail "the installer failed"
mkdir -p "$E2E_TMP/zip"
unzip -q "$PACKAGE.zip" -d "$E2E_TMP/zip"
PACKED=$(cd "$E2E_TMP/zip" && ls | LC_ALL=C sort | tr '\n' ' ')
[[ "$PACKED" == "LICENSE.txt THIRD_PARTY_NOTICES.txt libmorvex.dll maruvel.exe " ]] ||
    fail "unexpected files in the zip: $PACKED"
for f in $PACKED; do
    cmp -s "$E2E_TMP/zip/$f" "$APP/$f" || fail "installed $f differs from the packed one (or is missing)"
done
[[ -f "$APP/uninstall.exe" ]] || fail "no uninstaller installed"
[[ -f "$MENU/Maruvel.lnk" ]] || fail "no Start-menu shortcut: $(ls -R "$(dirname "$MENU")" 2>&1 | head)"
# It starts the installed program and shows that program's first icon.
SHORTCUT=$(python3 "$(dirname "$0")/shortcut_info.py" "$MENU/Maruvel.lnk")
INSTALLED_EXE='C:\Program Files\Maruvel\maruvel.exe'
[[ "$SHORTCUT" == "$INSTALLED_EXE"$'\n'"$INSTALLED_EXE,0" ]] ||
    fail "the Start-menu shortcut's target and icon: $SHORTCUT"
[[ -f "$MENU/Uninstall.lnk" ]] || fail "no Start-menu entry for the uninstaller"
[[ "$(uninstall_value UninstallString)" == '"C:\Program Files\Maruvel\uninstall.exe"' ]] ||
    fail "no uninstall entry in the registry: $(uninstall_value UninstallString)"
[[ "$(uninstall_value DisplayVersion)" == "$VERSION" ]] ||
    fail "uninstall entry's version: $(uninstall_value DisplayVersion), not $VERSION"
[[ "$(uninstall_value Publisher)" == Maruvel ]] || fail "uninstall entry's publisher: $(uninstall_value Publisher)"

# --- the installed program starts ----------------------------------------------
wine_start "$INSTALLED_EXE" >"$E2E_TMP/out.log" 2>"$E2E_TMP/err.log"
INSTALLED=$!
wait_for_window Maruvel >/dev/null
probe_window "$PROBE"
[[ "$CW" == 720 && "$CH" == 260 ]] || fail "installed program's client area is ${CW}x${CH}"
(( (STYLE & 0x30000) == 0 )) || fail "minimise/maximise boxes in the style $STYLE"
wait_for_blue 40 185 installed.png || fail "the installed program drew nothing"
kill "$INSTALLED"
wait "$INSTALLED" 2>/dev/null || true
wait_for_no_window Maruvel

# --- silent uninstall ------------------------------------------------------------
# As Windows runs it from the uninstall entry: the uninstaller copies itself
# to the temporary folder, returns at once, and that copy removes everything.
bash "$WINE_RUN" "$PREFIX" "C:\\Program Files\\Maruvel\\uninstall.exe" /S || fail "the uninstaller failed"
for i in $(seq 60); do
    [[ ! -e "$APP" && ! -e "$MENU" && -z "$(uninstall_value UninstallString)" ]] && break
    sleep 0.5
done
[[ ! -e "$APP" ]] || fail "files left after uninstalling: $(ls "$APP")"
[[ ! -e "$MENU" ]] || fail "Start-menu folder left after uninstalling"
[[ -z "$(uninstall_value UninstallString)" ]] || fail "uninstall entry left in the registry"
echo "wine installer: ok (${PACKED% })"
