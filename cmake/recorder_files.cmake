# Recorder path file store: the CSV document library, the store itself, their unit tests and
# the save/load benchmark. Included by cmake/recorder.cmake.

# The CSV document library is the header-only rapidcsv: a rapidcsv.h in
# VELANTOR_RAPIDCSV_INCLUDE_DIR, or else one found on the include path, is used as it is;
# without one the stand-in in platform/csv (same names and rules) is built. The stand-in's
# header carries a marker line, so that it is never taken for the real one.
set(VELANTOR_RAPIDCSV_INCLUDE_DIR "" CACHE PATH
  "Directory holding the rapidcsv.h to use (empty: search the include path; none found: the stand-in)")
set(_velantor_csv_standin_dir ${CMAKE_CURRENT_SOURCE_DIR}/platform/csv)

# Sets out to TRUE when dir holds a rapidcsv.h that is not the stand-in.
function(_velantor_real_rapidcsv dir out)
  set(${out} FALSE PARENT_SCOPE)
  if(NOT dir OR NOT EXISTS "${dir}/rapidcsv.h")
    return()
  endif()
  get_filename_component(_real "${dir}" REALPATH)
  get_filename_component(_standin "${_velantor_csv_standin_dir}" REALPATH)
  file(STRINGS "${dir}/rapidcsv.h" _marker REGEX "velantor_ros CSV stand-in" LIMIT_COUNT 1)
  if(_real STREQUAL _standin OR _marker)
    return()
  endif()
  set(${out} TRUE PARENT_SCOPE)
endfunction()

set(_velantor_csv_dir "")
if(VELANTOR_RAPIDCSV_INCLUDE_DIR)
  _velantor_real_rapidcsv("${VELANTOR_RAPIDCSV_INCLUDE_DIR}" _ok)
  if(NOT _ok)
    message(FATAL_ERROR "VELANTOR_RAPIDCSV_INCLUDE_DIR=${VELANTOR_RAPIDCSV_INCLUDE_DIR} holds no rapidcsv.h "
                        "of the rapidcsv library (the stand-in in platform/csv does not count); "
                        "leave it empty to use the stand-in")
  endif()
  set(_velantor_csv_dir "${VELANTOR_RAPIDCSV_INCLUDE_DIR}")
else()
  find_path(VELANTOR_RAPIDCSV_FOUND_DIR rapidcsv.h PATH_SUFFIXES rapidcsv
    DOC "directory of a rapidcsv.h found on the include path")
  _velantor_real_rapidcsv("${VELANTOR_RAPIDCSV_FOUND_DIR}" _ok)
  if(_ok)
    set(_velantor_csv_dir "${VELANTOR_RAPIDCSV_FOUND_DIR}")
  else()
    # Searched again at the next configure, so that a header installed later is picked up.
    unset(VELANTOR_RAPIDCSV_FOUND_DIR CACHE)
  endif()
endif()

if(_velantor_csv_dir)
  message(STATUS "velantor_ros: CSV documents from rapidcsv.h in ${_velantor_csv_dir}")
  add_library(velantor_csv_lib INTERFACE)
  target_include_directories(velantor_csv_lib SYSTEM INTERFACE "${_velantor_csv_dir}")
else()
  message(STATUS "velantor_ros: rapidcsv.h not found, using the CSV stand-in in platform/csv")
  add_library(velantor_csv_lib STATIC platform/src/csv/rapidcsv.cpp)
  target_include_directories(velantor_csv_lib PUBLIC ${_velantor_csv_standin_dir})
endif()

add_library(velantor_path_files_lib STATIC src/recorder/path_files.cpp)
target_include_directories(velantor_path_files_lib PUBLIC include)
target_link_libraries(velantor_path_files_lib PUBLIC velantor_core_lib velantor_csv_lib nlohmann_json::nlohmann_json)

# The CSV tests hold the library's rules: they run against whichever library is used.
velantor_unit_test(test_csv_unit SOURCES test/unit/test_csv.cpp LIBS velantor_csv_lib)

velantor_unit_test(test_path_files_unit SOURCES test/unit/test_path_files.cpp LIBS velantor_path_files_lib SOURCE_TREE)

if(VELANTOR_BUILD_BENCH)
  # A plain driver: each case runs in a child process so that its peak memory is its own.
  add_executable(bench_path_files bench/bench_path_files.cpp)
  target_link_libraries(bench_path_files velantor_path_files_lib velantor_test_support_lib)
endif()
