#!/bin/bash
# The released maruvel.exe as a file: 64-bit, GUI subsystem (no console
# window), linked statically so that it imports only Windows' own DLLs, and
# with no CA bundle or path of the build machine baked in (the trusted roots
# are Windows' certificate store).
# Usage: release_exe.sh maruvel.exe
set -euo pipefail
EXE=$1
fail() { echo "FAIL: $*" >&2; exit 1; }

HEADERS=$(x86_64-w64-mingw32-objdump -p "$EXE")
grep -q '^Magic[[:space:]]*020b' <<<"$HEADERS" || fail "not a PE32+ (64-bit) image"
grep -q '^Subsystem[[:space:]]*00000002' <<<"$HEADERS" || fail "not the Windows GUI subsystem"

# Windows' own libraries (names as the import table spells them, any case).
SYSTEM_DLLS=" advapi32.dll bcrypt.dll comctl32.dll comdlg32.dll crypt32.dll dinput8.dll gdi32.dll imm32.dll "
SYSTEM_DLLS+="iphlpapi.dll kernel32.dll msvcrt.dll ole32.dll oleaut32.dll secur32.dll setupapi.dll shell32.dll "
SYSTEM_DLLS+="user32.dll version.dll winmm.dll ws2_32.dll "
IMPORTS=$(sed -n 's/^[[:space:]]*DLL Name: //p' <<<"$HEADERS" | tr 'A-Z' 'a-z')
[[ -n "$IMPORTS" ]] || fail "no import table found"
for dll in $IMPORTS; do
    [[ "$SYSTEM_DLLS" == *" $dll "* ]] || fail "imports $dll, which is not a Windows system library"
done

if strings -a "$EXE" | grep -E -i '\.pem$|/etc/ssl|ca-certificates|ca-bundle' >&2; then
    fail "a CA bundle or path is built in"
fi
echo "release exe: ok ($(tr '\n' ' ' <<<"$IMPORTS"))"
