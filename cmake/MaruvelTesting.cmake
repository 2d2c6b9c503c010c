# How a GoogleTest program becomes CTest tests, the same way in every test
# folder and both builds: maruvel_add_gtest(). In the Windows cross-build the
# programs run under Wine, in a prefix inside the build tree
# (tests/support/shell/wine_run.sh; tests/support makes the prefix while
# building).
include(GoogleTest)

if(WIN32 AND CMAKE_CROSSCOMPILING)
  set(MARUVEL_WINE_RUN ${PROJECT_SOURCE_DIR}/tests/support/shell/wine_run.sh)
  set(MARUVEL_WINE_PREFIX ${CMAKE_BINARY_DIR}/wineprefix)
endif()

# Appends "<name> <value>" to the list for each of the names whose ARG_<name>
# the caller's argument parsing set.
macro(_maruvel_append_given list)
  foreach(name ${ARGN})
    if(DEFINED ARG_${name})
      list(APPEND ${list} ${name} "${ARG_${name}}")
    endif()
  endforeach()
endmacro()

# maruvel_add_gtest(<target> [LABELS <label>] [RESOURCE_LOCK <name>]
#                   [PROPERTIES <name> <value>...] [TEST_FILTER <filter>]
#                   [TEST_PREFIX <prefix>] [NO_PRETTY_VALUES])
# Registers each case of <target> that the filter selects as a test of its
# own, named <prefix><case>, with the given properties. LABELS and
# RESOURCE_LOCK take one value each: the discovery hands property values on
# word by word, so a list would come apart.
function(maruvel_add_gtest target)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "NO_PRETTY_VALUES" "LABELS;RESOURCE_LOCK;TEST_FILTER;TEST_PREFIX"
                        "PROPERTIES")
  set(options "")
  _maruvel_append_given(options TEST_FILTER TEST_PREFIX)
  if(ARG_NO_PRETTY_VALUES)
    list(APPEND options NO_PRETTY_VALUES)
  endif()
  set(properties ${ARG_PROPERTIES})
  _maruvel_append_given(properties LABELS RESOURCE_LOCK)
  if(properties)
    list(APPEND options PROPERTIES ${properties})
  endif()
  if(WIN32 AND CMAKE_CROSSCOMPILING)
    # The cases are listed when ctest starts, since Wine is not needed to
    # build the program; listing starts it under Wine, which can take longer
    # than the module's 5-second default on a busy machine.
    set_property(TARGET ${target} PROPERTY CROSSCOMPILING_EMULATOR ${MARUVEL_WINE_RUN} ${MARUVEL_WINE_PREFIX})
    list(APPEND options DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60)
  endif()
  gtest_discover_tests(${target} ${options})
endfunction()
