# docs/troubleshooting.md names every WARN, ERROR and FATAL line the programs' sources can print
# (docs_troubleshooting), and the check reports what it should on small fixtures
# (docs_troubleshooting_cases). Neither needs a build or a network.
if(CATKIN_ENABLE_TESTING)
  set(_velantor_check_lines ${PROJECT_SOURCE_DIR}/test/docs/troubleshooting_lines.py)
  add_test(NAME docs_troubleshooting COMMAND /usr/bin/python3 ${_velantor_check_lines} ${PROJECT_SOURCE_DIR}/src
                                             ${PROJECT_SOURCE_DIR}/docs/troubleshooting.md)
  add_test(NAME docs_troubleshooting_cases COMMAND /usr/bin/python3 ${_velantor_check_lines} cases)
  set_tests_properties(docs_troubleshooting docs_troubleshooting_cases PROPERTIES TIMEOUT 60)
endif()
