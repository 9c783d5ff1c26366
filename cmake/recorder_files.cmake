# Recorder path file store: the CSV document library, the store itself, their unit tests and
# the save/load benchmark. Included by cmake/recorder.cmake.

add_library(velantor_csv STATIC platform/src/csv/rapidcsv.cpp)
target_include_directories(velantor_csv PUBLIC platform/include)

add_library(velantor_path_files STATIC src/recorder/path_files.cpp)
target_include_directories(velantor_path_files PUBLIC include)
target_link_libraries(velantor_path_files PUBLIC velantor_core velantor_csv nlohmann_json::nlohmann_json)
add_dependencies(velantor_path_files ${VELANTOR_MSG_DEPS})

add_executable(test_csv_unit test/unit/test_csv.cpp)
target_link_libraries(test_csv_unit velantor_csv GTest::gtest GTest::gtest_main)
gtest_discover_tests(test_csv_unit DISCOVERY_TIMEOUT 60)

add_executable(test_path_files_unit test/unit/test_path_files.cpp)
target_link_libraries(test_path_files_unit velantor_path_files GTest::gtest GTest::gtest_main)
target_compile_definitions(test_path_files_unit PRIVATE
  VELANTOR_SOURCE_DIR="${CMAKE_CURRENT_SOURCE_DIR}")
gtest_discover_tests(test_path_files_unit DISCOVERY_TIMEOUT 60)

if(VELANTOR_BUILD_BENCH)
  # A plain driver: each case runs in a child process so that its peak memory is its own.
  add_executable(bench_path_files bench/bench_path_files.cpp)
  target_link_libraries(bench_path_files velantor_path_files)
endif()
