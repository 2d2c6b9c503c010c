# Writes the texts the Windows packages carry beside the program, with
# Windows line ends, into OUTPUT_DIR: LICENSE.txt, the project's licence, and
# THIRD_PARTY_NOTICES.txt: each library maruvel.exe and libmorvex.dll
# contain, its version (Debian's source package, as built) and licence, then
# the licence texts as the sources carry them, all read from the dependency
# prefix DEPS (scripts/windows/build_deps.sh).
# Usage: cmake -DDEPS=<prefix> -DLICENSE=<file> -DOUTPUT_DIR=<dir> -P package_texts.cmake

function(write_windows_text name text)
  string(REPLACE "\n" "\r\n" text "${text}")
  file(WRITE ${OUTPUT_DIR}/${name} "${text}")
endfunction()

file(READ ${LICENSE} licence)
write_windows_text(LICENSE.txt "${licence}")

# VERSIONS holds name=version lines; each becomes v_<name>.
file(STRINGS ${DEPS}/VERSIONS versions)
foreach(line IN LISTS versions)
  string(REGEX MATCH "^([^=]+)=(.*)$" _ "${line}")
  set(v_${CMAKE_MATCH_1} "${CMAKE_MATCH_2}")
endforeach()

set(notices "Maruvel designer panel: third-party software

maruvel.exe and libmorvex.dll are free software under the GNU General Public
License, version 3 or later (LICENSE.txt). They contain the libraries below,
built from Debian's source packages of the versions given (apt-get source
NAME=VERSION fetches them, SDL2's from Debian 13 and Dear ImGui's from
Debian unstable; scripts/windows/build_deps.sh and scripts/ui_libs.sh in
the project's source are the build recipe). For the source of this program and of every
library it contains, ask Maruvel; the offer stands for three years from the
release.

maruvel.exe:
  SDL2                ${v_libsdl2}    zlib licence
  Dear ImGui (+ stb)  ${v_imgui}    MIT licence
  FreeType            ${v_freetype}    FreeType licence (BSD-style)
  libcurl             ${v_curl}    curl licence (MIT-style)
  nlohmann/json       ${v_nlohmann-json3}    MIT licence
libmorvex.dll:
  FFmpeg              ${v_ffmpeg}    GPL-2.0-or-later (built with --enable-gpl)
  x264                ${v_x264}    GPL-2.0-or-later
both:
  MinGW-w64 runtime and winpthreads    ZPL-2.1, MIT-style and public domain
  GCC runtime (libgcc, libstdc++)      GPL-3.0-or-later with the GCC Runtime Library Exception
  (compiler ${v_g++-mingw-w64-x86-64-posix})
")
foreach(name SDL2 Dear-ImGui FreeType curl nlohmann-json FFmpeg x264 mingw-w64-runtime gcc-runtime)
  file(READ ${DEPS}/share/licenses/${name}.txt text)
  string(APPEND notices "\n\n==================== ${name} ====================\n\n${text}")
endforeach()
write_windows_text(THIRD_PARTY_NOTICES.txt "${notices}")
