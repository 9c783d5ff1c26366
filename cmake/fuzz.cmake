# Fuzz targets (libFuzzer, clang only): -DVELANTOR_FUZZ=ON with CMAKE_CXX_COMPILER=clang++.
# Every reader of outside text has one; scripts/test.d/30-fuzz runs each for a bounded time.
if(VELANTOR_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "VELANTOR_FUZZ needs clang (CMAKE_CXX_COMPILER=clang++)")
  endif()
  # fuzz_target(<name> <sources> LIBS <libs>)
  function(velantor_fuzz_target name)
    cmake_parse_arguments(F "" "" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${F_SOURCES})
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    target_link_libraries(${name} ${F_LIBS} velantor_test_support_lib)
  endfunction()

  velantor_fuzz_target(fuzz_payload SOURCES fuzz/fuzz_payload.cpp LIBS velantor_core_lib)
  # The targets of the node logic and the file readers.
  include(${CMAKE_CURRENT_LIST_DIR}/fuzz_targets.cmake)
endif()
