# Helpers shared by every folder of the project.
#
#   vt_add_library(<name> [TOOLKIT_FREE] SOURCES ... [DEPS ...] [PRIVATE_DEPS ...])
#       A static library of one subsystem, target "vt_<name>", alias
#       "Veltrana::<name>", public headers in <folder>/include, installed and
#       exported.  TOOLKIT_FREE marks a library that must never link Qt: the
#       check at the end of configuration walks its whole link closure.
#   vt_add_test(<name> LABELS ... SOURCES ... DEPS ...)
#       A GoogleTest executable registered with CTest, one per subsystem.

set(VT_EXPORTED_TARGETS "" CACHE INTERNAL "")
set(VT_TOOLKIT_FREE_TARGETS "" CACHE INTERNAL "")

function(vt_add_children dir)
  file(GLOB children LIST_DIRECTORIES true RELATIVE "${CMAKE_CURRENT_SOURCE_DIR}/${dir}"
       "${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*")
  list(SORT children)
  foreach(child IN LISTS children)
    if(EXISTS "${CMAKE_CURRENT_SOURCE_DIR}/${dir}/${child}/CMakeLists.txt")
      add_subdirectory("${dir}/${child}")
    endif()
  endforeach()
endfunction()

# The project's warnings, for every target it compiles; errors with VT_WERROR.
# GCC 12 reports code of the standard library inlined at -O2 (stream
# iterators, vector and deque growth) as possible null dereferences: that
# warning stays a warning there.
function(vt_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic $<$<CXX_COMPILER_ID:GNU>:-Wshadow=local>
                         -Wnon-virtual-dtor -Wcast-align -Wnull-dereference
                         -Wimplicit-fallthrough $<$<BOOL:${VT_WERROR}>:-Werror>
                         $<$<AND:$<BOOL:${VT_WERROR}>,$<CXX_COMPILER_ID:GNU>>:-Wno-error=null-dereference>)
endfunction()

function(vt_add_library name)
  cmake_parse_arguments(A "TOOLKIT_FREE" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  set(t vt_${name})
  add_library(${t} STATIC ${A_SOURCES})
  add_library(Veltrana::${name} ALIAS ${t})
  set_target_properties(${t} PROPERTIES EXPORT_NAME ${name} OUTPUT_NAME veltrana_${name})
  target_include_directories(${t} PUBLIC
    $<BUILD_INTERFACE:${CMAKE_CURRENT_SOURCE_DIR}/include>
    $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
  target_compile_features(${t} PUBLIC cxx_std_20)
  if(A_DEPS)
    target_link_libraries(${t} PUBLIC ${A_DEPS})
  endif()
  if(A_PRIVATE_DEPS)
    target_link_libraries(${t} PRIVATE ${A_PRIVATE_DEPS})
  endif()
  vt_warnings(${t})
  if(A_TOOLKIT_FREE)
    set_property(CACHE VT_TOOLKIT_FREE_TARGETS PROPERTY VALUE "${VT_TOOLKIT_FREE_TARGETS};${t}")
  endif()
  install(TARGETS ${t} EXPORT VeltranaTargets
          ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
          INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
  if(EXISTS "${CMAKE_CURRENT_SOURCE_DIR}/include")
    install(DIRECTORY include/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
  endif()
  set_property(CACHE VT_EXPORTED_TARGETS PROPERTY VALUE "${VT_EXPORTED_TARGETS};${t}")
endfunction()

function(vt_add_test name)
  cmake_parse_arguments(A "" "TIMEOUT" "SOURCES;DEPS;LABELS;ENVIRONMENT;FIXTURES" ${ARGN})
  set(t test_${name})
  add_executable(${t} ${A_SOURCES})
  target_link_libraries(${t} PRIVATE ${A_DEPS} GTest::gtest GTest::gtest_main Threads::Threads)
  vt_warnings(${t})
  if(NOT A_TIMEOUT)
    set(A_TIMEOUT 300)
  endif()
  gtest_discover_tests(${t} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT ${A_TIMEOUT})
  # Properties whose values are lists (several labels, variables, fixtures)
  # do not survive being passed through the discovery step, so they are set
  # on the discovered tests by a file that ctest reads after discovery.
  set(props "LABELS [==[${A_LABELS}]==]")
  if(A_ENVIRONMENT)
    string(APPEND props " ENVIRONMENT [==[${A_ENVIRONMENT}]==]")
  endif()
  if(A_FIXTURES)
    string(APPEND props " FIXTURES_REQUIRED [==[${A_FIXTURES}]==]")
  endif()
  set(tests_file "${CMAKE_CURRENT_BINARY_DIR}/${t}[1]_tests.cmake")
  set(props_file "${CMAKE_CURRENT_BINARY_DIR}/${t}_properties.cmake")
  file(WRITE "${props_file}"
    "if(EXISTS \"${tests_file}\")\n"
    "  file(STRINGS \"${tests_file}\" adds REGEX \"^add_test\")\n"
    "  foreach(line IN LISTS adds)\n"
    "    if(line MATCHES \"^add_test\\\\( *\\\\[=*\\\\[([^]]+)\\\\]\")\n"
    "      set_tests_properties(\"\${CMAKE_MATCH_1}\" PROPERTIES ${props})\n"
    "    endif()\n"
    "  endforeach()\n"
    "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${props_file}")
endfunction()

# Fails the configuration when a library marked TOOLKIT_FREE reaches Qt
# through any chain of link dependencies.
function(_vt_closure target out visited)
  set(seen ${${visited}})
  if(target IN_LIST seen)
    return()
  endif()
  list(APPEND seen ${target})
  set(${visited} ${seen} PARENT_SCOPE)
  set(found "")
  if(target MATCHES "^Qt6?::" OR target MATCHES "^Qt6")
    set(${out} "${target}" PARENT_SCOPE)
    return()
  endif()
  if(NOT TARGET ${target})
    return()
  endif()
  get_target_property(real ${target} ALIASED_TARGET)
  if(real)
    set(target ${real})
  endif()
  get_target_property(libs ${target} LINK_LIBRARIES)
  get_target_property(ilibs ${target} INTERFACE_LINK_LIBRARIES)
  foreach(lib IN LISTS libs ilibs)
    if(NOT lib OR lib MATCHES "NOTFOUND")
      continue()
    endif()
    string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" lib "${lib}")
    if(lib MATCHES "^Qt6?::" OR lib MATCHES "Qt6")
      set(${out} "${lib}" PARENT_SCOPE)
      return()
    endif()
    _vt_closure(${lib} sub seen)
    if(sub)
      set(${out} "${lib} -> ${sub}" PARENT_SCOPE)
      set(${visited} ${seen} PARENT_SCOPE)
      return()
    endif()
  endforeach()
  set(${visited} ${seen} PARENT_SCOPE)
endfunction()

function(vt_check_toolkit_free)
  foreach(t IN LISTS VT_TOOLKIT_FREE_TARGETS)
    if(NOT t)
      continue()
    endif()
    set(visited "")
    set(chain "")
    _vt_closure(${t} chain visited)
    if(chain)
      message(FATAL_ERROR "${t} is marked toolkit-free but links Qt through: ${chain}")
    endif()
  endforeach()
endfunction()

# Writes the list of fuzz targets (binary|seed corpus) for scripts/fuzz-smoke.sh.
function(vt_write_fuzzer_list)
  get_property(list GLOBAL PROPERTY VT_FUZZERS)
  string(REPLACE ";" "\n" text "${list}")
  file(WRITE "${PROJECT_BINARY_DIR}/fuzzers.txt" "${text}\n")
endfunction()

# Records a third-party package that the installed static libraries need, so
# that find_package(Veltrana) finds it for the consumer too, e.g.
#   vt_package_dependency("LibXml2")   or   vt_package_dependency("ODBC")
function(vt_package_dependency)
  string(REPLACE ";" " " args "${ARGN}")
  set_property(GLOBAL APPEND PROPERTY VT_PACKAGE_DEPENDENCIES "find_dependency(${args})")
endfunction()

# Records CMake code that the installed package runs before its targets are
# defined, for dependencies without a config package, e.g.
#   vt_package_code("pkg_check_modules(LIBZIP REQUIRED IMPORTED_TARGET libzip)")
# (PkgConfig is found first when any such code exists).
function(vt_package_code code)
  set_property(GLOBAL APPEND PROPERTY VT_PACKAGE_CODE "${code}")
endfunction()

function(vt_install_package)
  get_property(deps GLOBAL PROPERTY VT_PACKAGE_DEPENDENCIES)
  list(REMOVE_DUPLICATES deps)
  string(REPLACE ";" "\n" deps_text "${deps}")
  get_property(code GLOBAL PROPERTY VT_PACKAGE_CODE)
  if(code)
    list(REMOVE_DUPLICATES code)
    string(REPLACE ";" "\n" code_text "${code}")
    set(deps_text "${deps_text}\nfind_dependency(PkgConfig)\n${code_text}")
  endif()
  file(WRITE ${PROJECT_BINARY_DIR}/VeltranaDeps-all.cmake
       "include(CMakeFindDependencyMacro)\n${deps_text}\n")
  install(FILES ${PROJECT_BINARY_DIR}/VeltranaDeps-all.cmake
          DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/Veltrana)
  install(EXPORT VeltranaTargets NAMESPACE Veltrana::
          DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/Veltrana)
  configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/VeltranaConfig.cmake.in
    ${PROJECT_BINARY_DIR}/VeltranaConfig.cmake
    INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/Veltrana)
  write_basic_package_version_file(${PROJECT_BINARY_DIR}/VeltranaConfigVersion.cmake
    COMPATIBILITY SameMinorVersion)
  install(FILES ${PROJECT_BINARY_DIR}/VeltranaConfig.cmake
                ${PROJECT_BINARY_DIR}/VeltranaConfigVersion.cmake
          DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/Veltrana)
endfunction()

#   vt_add_fuzzer(<name> SOURCES ... DEPS ... [CORPUS <dir>])
#       A libFuzzer target "fuzz_<name>" (built only with -DVT_FUZZ=ON and clang).
#       The seed corpus folder, when given, is recorded for the smoke run.
function(vt_add_fuzzer name)
  cmake_parse_arguments(A "" "CORPUS" "SOURCES;DEPS" ${ARGN})
  set(t fuzz_${name})
  add_executable(${t} ${A_SOURCES})
  target_link_libraries(${t} PRIVATE ${A_DEPS})
  vt_warnings(${t})
  target_link_options(${t} PRIVATE -fsanitize=fuzzer)
  set(corpus "")
  if(A_CORPUS)
    set(corpus "${CMAKE_CURRENT_SOURCE_DIR}/${A_CORPUS}")
  endif()
  set_property(GLOBAL APPEND PROPERTY VT_FUZZERS "${CMAKE_CURRENT_BINARY_DIR}/${t}|${corpus}")
endfunction()
