# Checks of the documentation, without a build or a network: every relative link, anchor and
# named file of the guides resolves (docs_names), every setting the programs read is described
# in docs/configuration.md (docs_settings), and both checks report what they should on small
# fixtures (docs_check_cases).
if(CATKIN_ENABLE_TESTING)
  set(_velantor_check_docs ${PROJECT_SOURCE_DIR}/test/docs/check_docs.py)
  add_test(NAME docs_names COMMAND /usr/bin/python3 ${_velantor_check_docs} names ${PROJECT_SOURCE_DIR})
  add_test(NAME docs_settings COMMAND /usr/bin/python3 ${_velantor_check_docs} settings ${PROJECT_SOURCE_DIR})
  add_test(NAME docs_check_cases COMMAND /usr/bin/python3 ${_velantor_check_docs} cases)
  set_tests_properties(docs_names docs_settings docs_check_cases PROPERTIES TIMEOUT 60)
endif()
