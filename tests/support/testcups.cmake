# Included by the test folders whose tests print through the test scheduler:
#
#   include(${PROJECT_SOURCE_DIR}/tests/support/testcups.cmake)
#   vt_add_test(mine LABELS mine SOURCES ... DEPS vt_testcups ...)
#   vt_testcups_tests(test_mine mine "^RawPrint")
#
# vt_testcups_tests(<test target> <subsystem label> <regex>) gives every test
# of the target whose name matches the regular expression the labels
# "<subsystem>;cups" and the fixture "cupsd" (tests/support/CMakeLists.txt),
# which starts the scheduler of scripts/testcups.sh before the first such test
# and stops it after the last; vt/testcups.h finds it through the file the
# script writes.  A whole executable can instead take FIXTURES cupsd in
# vt_add_test.
include_guard(GLOBAL)
set(VT_TESTCUPS_STATE_DIR "${CMAKE_BINARY_DIR}/testcups" CACHE INTERNAL "")

function(vt_testcups_tests target label regex)
  set(script "${CMAKE_CURRENT_BINARY_DIR}/${target}_cups.cmake")
  file(WRITE "${script}" "
foreach(t IN LISTS ${target}_TESTS)
  if(t MATCHES [==[${regex}]==])
    set_tests_properties(\"\${t}\" PROPERTIES LABELS \"${label};cups\" FIXTURES_REQUIRED cupsd)
  endif()
endforeach()
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${script}")
endfunction()
