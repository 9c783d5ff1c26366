# Small programs used by the demo and by people at the cell.
add_executable(velantor_arm_pose src/tools/velantor_arm_pose.cpp)
target_include_directories(velantor_arm_pose PRIVATE ${catkin_INCLUDE_DIRS})
target_link_libraries(velantor_arm_pose velantor_core velantor_motion ${catkin_LIBRARIES})
add_dependencies(velantor_arm_pose ${VELANTOR_MSG_DEPS})

# Whether the arm passed every point of a taught path: the distance rule is a library of its
# own (pure geometry), so that its unit test needs no ROS master.
add_library(velantor_path_trace_check STATIC src/tools/path_trace.cpp)
target_include_directories(velantor_path_trace_check PUBLIC include)
target_link_libraries(velantor_path_trace_check PUBLIC Eigen3::Eigen)
add_executable(velantor_path_trace src/tools/velantor_path_trace.cpp)
target_include_directories(velantor_path_trace PRIVATE ${catkin_INCLUDE_DIRS})
target_link_libraries(velantor_path_trace velantor_path_trace_check velantor_path_files velantor_motion_node
  velantor_motion ${catkin_LIBRARIES})
add_dependencies(velantor_path_trace ${VELANTOR_MSG_DEPS})
velantor_unit_test(test_path_trace_unit SOURCES test/unit/test_path_trace.cpp LIBS velantor_path_trace_check)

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
endif()
