#!/bin/bash
# The released maruvel.exe and libmorvex.dll as files: 64-bit, the program
# in the GUI subsystem (no console window), both linked statically so that
# they import only Windows' own DLLs, the engine exporting its two entry
# points under their plain names and nothing else, and no CA bundle or path
# of the build machine baked into the program (the trusted roots are
# Windows' certificate store).
# Usage: release_exe.sh maruvel.exe libmorvex.dll
set -euo pipefail
EXE=$1 DLL=$2
fail() { echo "FAIL: $*" >&2; exit 1; }

# Windows' own libraries (names as the import table spells them, any case).
SYSTEM_DLLS=" advapi32.dll bcrypt.dll comctl32.dll comdlg32.dll crypt32.dll dinput8.dll gdi32.dll imm32.dll "
SYSTEM_DLLS+="iphlpapi.dll kernel32.dll msvcrt.dll ole32.dll oleaut32.dll secur32.dll setupapi.dll shell32.dll "
SYSTEM_DLLS+="user32.dll version.dll winmm.dll ws2_32.dll "
for file in "$EXE" "$DLL"; do
    HEADERS=$(x86_64-w64-mingw32-objdump -p "$file")
    grep -q '^Magic[[:space:]]*020b' <<<"$HEADERS" || fail "$file: not a PE32+ (64-bit) image"
    IMPORTS=$(sed -n 's/^[[:space:]]*DLL Name: //p' <<<"$HEADERS" | tr 'A-Z' 'a-z')
    [[ -n "$IMPORTS" ]] || fail "$file: no import table found"
    for dll in $IMPORTS; do
        [[ "$SYSTEM_DLLS" == *" $dll "* ]] || fail "$file imports $dll, which is not a Windows system library"
    done
    echo "$(basename "$file") imports: $(tr '\n' ' ' <<<"$IMPORTS")"
done

grep -q '^Subsystem[[:space:]]*00000002' <<<"$(x86_64-w64-mingw32-objdump -p "$EXE")" ||
    fail "maruvel.exe is not in the Windows GUI subsystem"
if strings -a "$EXE" | grep -E -i '\.pem$|/etc/ssl|ca-certificates|ca-bundle' >&2; then
    fail "a CA bundle or path is built in"
fi

# The export table's name list: "[ordinal] name" lines after its heading.
EXPORTS=$(x86_64-w64-mingw32-objdump -p "$DLL" |
    sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/s/^[[:space:]]*\[[[:space:]]*[0-9]*\] //p' | sort | tr '\n' ' ')
[[ "$EXPORTS" == "exit2 main2 " ]] || fail "libmorvex.dll exports: $EXPORTS"
echo "release files: ok"
