# Tests of the scripts in scripts/ that need no build: the verdict of scripts/test.
if(CATKIN_ENABLE_TESTING)
  add_test(NAME scripts_test_verdict COMMAND ${PROJECT_SOURCE_DIR}/test/build/steps_verdict.sh ${PROJECT_SOURCE_DIR})
  set_tests_properties(scripts_test_verdict PROPERTIES TIMEOUT 60)
endif()
