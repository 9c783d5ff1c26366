# What every target of the package shares, and the helpers that declare tests and the targets
# that read the source tree. Included by CMakeLists.txt after catkin_package(), before any target.
#
# Target names: every library ends in "_lib" (velantor_core_lib, velantor_motion_lib, ...) and
# no program does, so a library can never take a program's name; programs, tests, probes and
# benchmarks keep the names of their binaries.

option(VELANTOR_WERROR "Treat compiler warnings in this package's code as errors (scripts/test turns it on)" OFF)
set(VELANTOR_WARNING_FLAGS -Wall -Wextra -Wpedantic)
if(VELANTOR_WERROR)
  list(APPEND VELANTOR_WARNING_FLAGS -Werror)
endif()

# Applied to every compiled target of this directory once all of them exist (called at the end
# of CMakeLists.txt): the warning flags, the headers of the ROS packages as system headers (their
# warnings are not ours), and the generated message headers built before the target compiles.
function(velantor_apply_target_defaults)
  get_property(_targets DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(_t ${_targets})
    get_target_property(_type ${_t} TYPE)
    if(NOT _type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY)$")
      continue()
    endif()
    target_compile_options(${_t} PRIVATE ${VELANTOR_WARNING_FLAGS})
    target_include_directories(${_t} SYSTEM PRIVATE ${catkin_INCLUDE_DIRS} ${orocos_kdl_INCLUDE_DIRS})
    if(VELANTOR_MSG_DEPS)
      add_dependencies(${_t} ${VELANTOR_MSG_DEPS})
    endif()
  endforeach()
endfunction()

# velantor_source_tree(<target>...): the targets read files of the source tree (robot model,
# path store templates, fixtures) through VELANTOR_SOURCE_DIR and VELANTOR_ROBOT_DIR. Only tests,
# benchmarks and fuzz targets: an installed program never looks into the source tree.
function(velantor_source_tree)
  foreach(_t ${ARGN})
    target_compile_definitions(${_t} PRIVATE
      VELANTOR_SOURCE_DIR="${PROJECT_SOURCE_DIR}" VELANTOR_ROBOT_DIR="${PROJECT_SOURCE_DIR}/robot")
  endforeach()
endfunction()

# The helpers of test/support, for the tests, probes, benchmarks and fuzz targets that use them:
# #include "velantor_test_support.h" and the like.
add_library(velantor_test_support_lib INTERFACE)
target_include_directories(velantor_test_support_lib INTERFACE ${PROJECT_SOURCE_DIR}/test/support)

# Tests and probes compile with -Og in the optimized builds: it keeps them debuggable and takes
# about half the time of -O2 on these gtest-heavy files; the code they test is built as usual.
set(VELANTOR_TEST_OPTIMIZE $<$<NOT:$<CONFIG:Debug>>:-Og>)

# velantor_unit_test(<name> SOURCES <files> LIBS <libs> [INCLUDES <dirs>] [DEFINES <defs>] [SOURCE_TREE])
# A unit test program: gtest with its own main and the test helpers, its cases found by ctest.
# Nothing is declared when testing is off (CATKIN_ENABLE_TESTING=OFF).
function(velantor_unit_test name)
  if(NOT CATKIN_ENABLE_TESTING)
    return()
  endif()
  cmake_parse_arguments(UT "SOURCE_TREE" "" "SOURCES;LIBS;INCLUDES;DEFINES" ${ARGN})
  add_executable(${name} ${UT_SOURCES})
  target_link_libraries(${name} ${UT_LIBS} velantor_test_support_lib GTest::gtest GTest::gtest_main)
  target_compile_options(${name} PRIVATE ${VELANTOR_TEST_OPTIMIZE})
  if(UT_INCLUDES)
    target_include_directories(${name} PRIVATE ${UT_INCLUDES})
  endif()
  if(UT_DEFINES)
    target_compile_definitions(${name} PRIVATE ${UT_DEFINES})
  endif()
  if(UT_SOURCE_TREE)
    velantor_source_tree(${name})
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60)
  set_property(GLOBAL APPEND PROPERTY VELANTOR_UNIT_TESTS ${name})
endfunction()

# velantor_test_probe(<name> SOURCES <files> LIBS <libs> [DEFINES <defs>] [SOURCE_TREE])
# A gtest program that a rostest or an integration test runs (no main of gtest's: it starts ROS).
function(velantor_test_probe name)
  cmake_parse_arguments(TP "SOURCE_TREE" "" "SOURCES;LIBS;DEFINES" ${ARGN})
  add_executable(${name} ${TP_SOURCES})
  target_link_libraries(${name} ${TP_LIBS} velantor_test_support_lib GTest::gtest)
  target_compile_options(${name} PRIVATE ${VELANTOR_TEST_OPTIMIZE})
  if(TP_DEFINES)
    target_compile_definitions(${name} PRIVATE ${TP_DEFINES})
  endif()
  if(TP_SOURCE_TREE)
    velantor_source_tree(${name})
  endif()
endfunction()

# After every unit test program is declared: one ctest entry per program that runs all of its
# cases in one process in a shuffled order, so that no case depends on running alone or first
# (ctest otherwise runs each case in a process of its own).
function(velantor_add_shuffled_unit_tests)
  get_property(_tests GLOBAL PROPERTY VELANTOR_UNIT_TESTS)
  foreach(_t ${_tests})
    add_test(NAME ${_t}_shuffled COMMAND ${_t} --gtest_shuffle)
    set_tests_properties(${_t}_shuffled PROPERTIES TIMEOUT 300)
  endforeach()
endfunction()
