# Included by the test folders whose tests run on the database drivers:
#
#   include(${PROJECT_SOURCE_DIR}/tests/support/testdb.cmake)
#   vt_add_test(data LABELS data SOURCES ... DEPS vt_testdb ...)
#   vt_testdb_driver_tests(test_data data)
#
# vt_testdb_driver_tests(<test target> <subsystem label>) gives every test
# instance named ".../sqlite", ".../sqlite_odbc", ".../postgresql",
# ".../postgresql_odbc" or ".../mariadb" (the names
# VT_TESTDB_INSTANTIATE makes) the labels "<subsystem>;<driver>", and the
# server drivers' instances the fixture "dbservers", so that plain `ctest`
# starts the test servers first and stops them at the end.
include_guard(GLOBAL)
set(VT_TESTDB_STATE_DIR "${CMAKE_BINARY_DIR}/testdb" CACHE INTERNAL "")

function(vt_testdb_driver_tests target label)
  set(script "${CMAKE_CURRENT_BINARY_DIR}/${target}_drivers.cmake")
  file(WRITE "${script}" "
foreach(t IN LISTS ${target}_TESTS)
  if(t MATCHES \"/sqlite(_odbc)?( |$)\")
    set_tests_properties(\"\${t}\" PROPERTIES LABELS \"${label};sqlite\")
  elseif(t MATCHES \"/postgresql(_odbc)?( |$)\")
    set_tests_properties(\"\${t}\" PROPERTIES LABELS \"${label};postgresql\" FIXTURES_REQUIRED dbservers)
  elseif(t MATCHES \"/mariadb( |$)\")
    set_tests_properties(\"\${t}\" PROPERTIES LABELS \"${label};mariadb\" FIXTURES_REQUIRED dbservers)
  endif()
endforeach()
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${script}")
endfunction()
