# Unit tests of inputs the fuzz targets found, for the normal build (ctest). The fuzz tree,
# which globs this fragment too, builds only the fuzz targets.
include_guard(GLOBAL)
if(NOT VELANTOR_FUZZ)
  add_executable(test_fuzz_regressions test/unit/test_fuzz_regressions.cpp)
  target_link_libraries(test_fuzz_regressions velantor_csv GTest::gtest GTest::gtest_main)
  gtest_discover_tests(test_fuzz_regressions DISCOVERY_TIMEOUT 60)
endif()
