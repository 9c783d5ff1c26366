# Small programs used by the demo and by people at the cell.
add_executable(velantor_arm_pose src/tools/velantor_arm_pose.cpp)
target_link_libraries(velantor_arm_pose velantor_core_lib velantor_motion_lib ${catkin_LIBRARIES})

# Whether the arm passed every point of a taught path: the distance rule is a library of its
# own (pure geometry), so that its unit test needs no ROS master.
add_library(velantor_path_trace_lib STATIC src/tools/path_trace.cpp)
target_include_directories(velantor_path_trace_lib PUBLIC include)
target_link_libraries(velantor_path_trace_lib PUBLIC Eigen3::Eigen)
add_executable(velantor_path_trace src/tools/velantor_path_trace.cpp)
target_link_libraries(velantor_path_trace velantor_path_trace_lib velantor_path_files_lib velantor_motion_node_lib
  velantor_motion_lib ${catkin_LIBRARIES})
velantor_unit_test(test_path_trace_unit SOURCES test/unit/test_path_trace.cpp LIBS velantor_path_trace_lib)

if(VELANTOR_STANDIN_TESTS)
  # The whole demo, shortened, on the programs of this build.
  add_test(NAME demo_short
    COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/test/integration/demo_short.sh ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_BINARY_DIR})
  set_tests_properties(demo_short PROPERTIES TIMEOUT 320)
endif()

if(CATKIN_ENABLE_TESTING)
  # --rviz without a display stops with a message before anything starts.
  add_test(NAME demo_rviz_needs_display
    COMMAND env -u DISPLAY DEMO_NO_BUILD=1 ${CMAKE_CURRENT_SOURCE_DIR}/scripts/demo --rviz)
  set_tests_properties(demo_rviz_needs_display PROPERTIES
    PASS_REGULAR_EXPRESSION "demo: --rviz needs a display, and DISPLAY is not set"
    FAIL_REGULAR_EXPRESSION "DEMO OUTCOME" TIMEOUT 30)
  # A DEMO_MQTT_PORT or DEMO_ROS_PORT already listened on is refused before anything starts.
  add_test(NAME demo_busy_port COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/test/integration/demo_busy_port.sh ${CMAKE_CURRENT_SOURCE_DIR})
  set_tests_properties(demo_busy_port PROPERTIES TIMEOUT 90)
endif()
