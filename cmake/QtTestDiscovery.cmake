# Run by CTest (a TEST_INCLUDE_FILES script, see vip_discover_qt_tests):
# one CTest entry per test function of a Qt Test program that answers
# `--classes` and `--class NAME -functions` (tests/window/main.cpp), named
# CLASS.FUNCTION like the GoogleTest entries. The list is made again only
# when the program is newer than it.
#   program   the test program
#   list      where the list is kept
#   props     properties for every entry (a list of NAME VALUE pairs)
#   cmake     the cmake program
if(NOT EXISTS "${program}")
  add_test(qt_tests_not_built "${program}")
  return()
endif()
if(NOT EXISTS "${list}" OR "${program}" IS_NEWER_THAN "${list}")
  set(run "${cmake}" -E env QT_QPA_PLATFORM=offscreen "${program}")
  execute_process(COMMAND ${run} --classes OUTPUT_VARIABLE classes RESULT_VARIABLE failed
                  ERROR_QUIET)
  if(failed)
    add_test(qt_tests_not_listed "${program}" --classes)
    return()
  endif()
  string(REGEX MATCHALL "[A-Za-z0-9_]+" classes "${classes}")
  set(entries "")
  foreach(class IN LISTS classes)
    execute_process(COMMAND ${run} --class ${class} -functions OUTPUT_VARIABLE functions
                    RESULT_VARIABLE failed ERROR_QUIET)
    if(failed)
      string(APPEND entries "add_test(${class}.not_listed \"${program}\" --class ${class} -functions)\n")
      continue()
    endif()
    string(REGEX MATCHALL "[A-Za-z0-9_]+\\(\\)" functions "${functions}")
    foreach(function IN LISTS functions)
      string(REPLACE "()" "" function "${function}")
      string(APPEND entries "add_test(${class}.${function} \"${program}\" --class ${class} ${function})\n")
      string(APPEND entries "set_tests_properties(${class}.${function} PROPERTIES \${props})\n")
    endforeach()
  endforeach()
  file(WRITE "${list}" "${entries}")
endif()
include("${list}")
