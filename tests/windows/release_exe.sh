#!/bin/bash
# The released maruvel.exe and libmorvex.dll as files: 64-bit, the program
# in the GUI subsystem (no console window), both linked statically so that
# they import only Windows' own DLLs, the engine exporting its two entry
# points under their plain names and nothing else, and no CA bundle or path
# of the build machine baked into the program (the trusted roots are
# Windows' certificate store). The program is terminal-server aware and
# carries its resources: the icon in every size, the version information of
# the project's version, and one manifest (a second one, or one Windows
# cannot parse, stops the program from starting). It is built on the
# library versions it is made for: Dear ImGui 1.92.2b and SDL2 2.32.4, read
# back from the version strings the libraries put into it.
# Usage: release_exe.sh maruvel.exe libmorvex.dll VERSION
set -euo pipefail
EXE=$1 DLL=$2 VERSION=$3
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

EXE_HEADERS=$(x86_64-w64-mingw32-objdump -p "$EXE")
grep -q '^Subsystem[[:space:]]*00000002' <<<"$EXE_HEADERS" ||
    fail "maruvel.exe is not in the Windows GUI subsystem"
DLL_CHARACTERISTICS=$(sed -n 's/^DllCharacteristics[[:space:]]*//p' <<<"$EXE_HEADERS")
(( (0x$DLL_CHARACTERISTICS & 0x8000) != 0 )) ||
    fail "maruvel.exe is not terminal-server aware (DllCharacteristics $DLL_CHARACTERISTICS)"
if strings -a "$EXE" | grep -E -i '\.pem$|/etc/ssl|ca-certificates|ca-bundle' >&2; then
    fail "a CA bundle or path is built in"
fi

# The export table's name list: "[ordinal] name" lines after its heading.
EXPORTS=$(x86_64-w64-mingw32-objdump -p "$DLL" |
    sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/s/^[[:space:]]*\[[[:space:]]*[0-9]*\] //p' | sort | tr '\n' ' ')
[[ "$EXPORTS" == "exit2 main2 " ]] || fail "libmorvex.dll exports: $EXPORTS"

# The program's resources, as windres writes them back out as a script.
RESOURCES=$(x86_64-w64-mingw32-windres -i "$EXE" -O rc)
# The group icon's entries start with width and height as octal escapes (0 is 256).
ICON_SIZES=$(sed -n '/^1 14 \/\* RT_GROUP_ICON/,/^END/s/^[[:space:]]*"\\\([0-7]*\)\\.*Element no.*/\1/p' \
    <<<"$RESOURCES" | while read -r size; do echo $(( 8#$size ? 8#$size : 256 )); done | tr '\n' ' ')
[[ "$ICON_SIZES" == "16 24 32 48 64 256 " ]] || fail "icon 1 has the sizes: $ICON_SIZES"
version_value() { sed -n "s/^[[:space:]]*VALUE \"$1\", \"\(.*\)\"\$/\1/p" <<<"$RESOURCES"; }
[[ "$(version_value FileVersion)" == "$VERSION" ]] || fail "FileVersion $(version_value FileVersion), not $VERSION"
[[ "$(version_value CompanyName)" == Maruvel ]] || fail "CompanyName $(version_value CompanyName)"
grep -q "^ FILEVERSION ${VERSION//./, }, 0\$" <<<"$RESOURCES" ||
    fail "numeric $(grep FILEVERSION <<<"$RESOURCES"), not $VERSION"

MANIFESTS=$(grep -c ' 24 /\* RT_MANIFEST \*/$' <<<"$RESOURCES" || true)
[[ "$MANIFESTS" == 1 ]] || fail "$MANIFESTS manifest resources"
# The one Windows reads has the id 1. Its text: the quoted lines of the
# resource, quotes doubled inside.
sed -n '/^1 24 \/\* RT_MANIFEST \*\/$/,/^END/s/^[[:space:]]*"\(.*\)\\n"$/\1/p' <<<"$RESOURCES" | sed 's/""/"/g' |
    python3 -c '
import sys
import xml.etree.ElementTree as ET
root = ET.parse(sys.stdin).getroot()
def text(tag):
    return [e.text or "" for e in root.iter(tag)]
levels = [e.get("level") for e in root.iter("{urn:schemas-microsoft-com:asm.v3}requestedExecutionLevel")]
assert levels == ["asInvoker"], f"execution level {levels}"
awareness = text("{http://schemas.microsoft.com/SMI/2016/WindowsSettings}dpiAwareness")
assert awareness == ["PerMonitorV2, PerMonitor"], f"dpiAwareness {awareness}"
aware = text("{http://schemas.microsoft.com/SMI/2005/WindowsSettings}dpiAware")
assert aware == ["true/pm"], f"dpiAware {aware}"
systems = {e.get("Id") for e in root.iter("{urn:schemas-microsoft-com:compatibility.v1}supportedOS")}
assert systems == {
    "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}",  # Windows 7
    "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}",  # 8
    "{1f676c76-80e1-4239-95bb-83d0f6d0da78}",  # 8.1
    "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}",  # 10 and 11
}, f"supported systems {systems}"
' || fail "the manifest is not as expected"
echo "maruvel.exe resources: icon sizes ${ICON_SIZES% }, version $VERSION, one manifest"
STRINGS=$(strings "$EXE")
for version in "^1\.92\.2b$ Dear ImGui 1.92.2b" "^SDL-release-2\.32\.4- SDL2 2.32.4"; do
    read -r pattern name <<<"$version"
    grep -q -- "$pattern" <<<"$STRINGS" || fail "maruvel.exe is not built on $name"
done
echo "maruvel.exe libraries: Dear ImGui $(grep -m1 '^1\.92' <<<"$STRINGS"), $(grep -m1 '^SDL-release' <<<"$STRINGS")"
echo "release files: ok"
