"""Reads a Windows shortcut (.lnk, the Shell Link format) for the installer
test: prints its target's local path on one line and its icon location as
PATH,INDEX on the next (empty when it names no icon).
Usage: shortcut_info.py FILE.lnk"""
import struct
import sys

HAS_ID_LIST, HAS_LINK_INFO, HAS_ICON, IS_UNICODE = 0x1, 0x2, 0x40, 0x80
# The optional strings after the link info, in the order they are stored:
# name, relative path, working folder, arguments, icon location.
STRINGS = [0x4, 0x8, 0x10, 0x20, HAS_ICON]

data = open(sys.argv[1], "rb").read()
flags, = struct.unpack_from("<I", data, 0x14)
icon_index, = struct.unpack_from("<i", data, 0x38)
at = 0x4C  # after the fixed header
if flags & HAS_ID_LIST:
    at += 2 + struct.unpack_from("<H", data, at)[0]
target = ""
if flags & HAS_LINK_INFO:
    size, base_path = struct.unpack_from("<I12xI", data, at)
    start = at + base_path
    target = data[start:data.index(b"\0", start)].decode("latin-1")
    at += size
icon = ""
width, encoding = (2, "utf-16-le") if flags & IS_UNICODE else (1, "latin-1")
for bit in STRINGS:
    if flags & bit:
        count, = struct.unpack_from("<H", data, at)
        if bit == HAS_ICON:
            # Wine counts the terminating NUL in, Windows does not.
            icon = f"{data[at + 2:at + 2 + count * width].decode(encoding).rstrip(chr(0))},{icon_index}"
        at += 2 + count * width
print(target)
print(icon)
