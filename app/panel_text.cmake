# Collects every non-ASCII character of the control panel's sources into one
# UTF-8 string constant, kPanelText: the characters the panel itself shows,
# which the interface font renders at start-up. Comments add a few extra
# characters at most; a text added to the panel is picked up by itself.
# Usage: cmake -DDIR=<ui folder> -DOUTPUT=<file.cpp> -P panel_text.cmake
file(GLOB sources ${DIR}/*.cpp ${DIR}/*.h)
list(SORT sources)
set(runs)
foreach(source IN LISTS sources)
  file(READ ${source} content)
  # Runs of bytes outside printable ASCII and white space: whole UTF-8 characters.
  string(REGEX MATCHALL "[^\t\n\r -~]+" found "${content}")
  list(APPEND runs ${found})
endforeach()
if(runs)
  list(REMOVE_DUPLICATES runs)
endif()
string(JOIN "" text ${runs})
file(CONFIGURE OUTPUT ${OUTPUT} CONTENT "// Generated from the control panel's sources by app/panel_text.cmake.
#include \"app/panel_text.h\"

const char kPanelText[] = \"${text}\";
" @ONLY)
