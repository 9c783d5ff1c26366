# The operator panel (panel/, served by scripts/panel): its payloads and cell list in node's test
# runner, and the page in headless Chromium against the simulated cell. Both need the npm
# packages of scripts/install-deps (panel/node_modules).
if(CATKIN_ENABLE_TESTING)
  find_program(VELANTOR_NODE node)
  add_test(NAME panel_units COMMAND ${VELANTOR_NODE} --test ${CMAKE_CURRENT_SOURCE_DIR}/test/panel/units.test.mjs)
  set_tests_properties(panel_units PROPERTIES TIMEOUT 60)
endif()
if(VELANTOR_STANDIN_TESTS)
  add_test(NAME panel_browser
    COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/test/panel/browser.sh ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_BINARY_DIR})
  set_tests_properties(panel_browser PROPERTIES TIMEOUT 400)
  # scripts/demo --panel on the programs of this build.
  add_test(NAME demo_panel COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/test/panel/demo_panel.sh ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_BINARY_DIR})
  set_tests_properties(demo_panel PROPERTIES TIMEOUT 200)
endif()
