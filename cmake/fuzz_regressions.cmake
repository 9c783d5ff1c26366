# Unit tests of inputs the fuzz targets found, for the normal build (ctest); the fuzz tree
# builds only the fuzz targets.
if(NOT VELANTOR_FUZZ)
  velantor_unit_test(test_fuzz_regressions SOURCES test/unit/test_fuzz_regressions.cpp LIBS velantor_csv_lib)
endif()
