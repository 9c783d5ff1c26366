# Recorder path file store: the CSV document library, the store itself, their unit tests and
# the save/load benchmark. Included by cmake/recorder.cmake.

add_library(velantor_csv STATIC platform/src/csv/rapidcsv.cpp)
target_include_directories(velantor_csv PUBLIC ${VELANTOR_CSV_STANDIN_INCLUDE_DIR})

add_library(velantor_path_files STATIC src/recorder/path_files.cpp)
target_include_directories(velantor_path_files PUBLIC include)
target_link_libraries(velantor_path_files PUBLIC velantor_core velantor_csv nlohmann_json::nlohmann_json)
add_dependencies(velantor_path_files ${VELANTOR_MSG_DEPS})

velantor_unit_test(test_csv_unit SOURCES test/unit/test_csv.cpp LIBS velantor_csv)

velantor_unit_test(test_path_files_unit SOURCES test/unit/test_path_files.cpp LIBS velantor_path_files)
target_compile_definitions(test_path_files_unit PRIVATE
  VELANTOR_SOURCE_DIR="${CMAKE_CURRENT_SOURCE_DIR}")

if(VELANTOR_BUILD_BENCH)
  # A plain driver: each case runs in a child process so that its peak memory is its own.
  add_executable(bench_path_files bench/bench_path_files.cpp)
  target_link_libraries(bench_path_files velantor_path_files)
endif()
