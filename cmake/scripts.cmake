# Tests of the scripts in scripts/ that need no build: the verdict of scripts/test and the quiet
# package installation of the demo.
if(CATKIN_ENABLE_TESTING)
  add_test(NAME scripts_test_verdict COMMAND ${PROJECT_SOURCE_DIR}/test/build/steps_verdict.sh ${PROJECT_SOURCE_DIR})
  add_test(NAME scripts_install_deps_log COMMAND ${PROJECT_SOURCE_DIR}/test/build/install_deps_log.sh ${PROJECT_SOURCE_DIR})
  set_tests_properties(scripts_test_verdict scripts_install_deps_log PROPERTIES TIMEOUT 60)
endif()
