# ROS side of the motion-planning stand-ins (move group interface, planning scene, visual
# tools) and the simulated arm that stands in for the robot driver.

# Simulated arm: built with either motion-planning stack; it speaks what a robot driver's
# trajectory controllers speak (trajectory_msgs topics, the control_msgs trajectory action).
add_library(velantor_sim_arm_logic STATIC src/sim_arm/sim_arm.cpp src/sim_arm/follow_goal.cpp)
target_include_directories(velantor_sim_arm_logic PUBLIC include ${catkin_INCLUDE_DIRS})
target_link_libraries(velantor_sim_arm_logic PUBLIC ${catkin_LIBRARIES})
add_dependencies(velantor_sim_arm_logic ${VELANTOR_MSG_DEPS})

add_executable(velantor_sim_arm src/velantor_sim_arm.cpp)
target_link_libraries(velantor_sim_arm velantor_sim_arm_logic)

velantor_unit_test(test_sim_arm SOURCES test/unit/test_sim_arm.cpp test/unit/test_sim_arm_goal.cpp
  LIBS velantor_sim_arm_logic)

if(CATKIN_ENABLE_TESTING)
  # The trajectory action of both controllers, driven by a real action client.
  add_executable(sim_arm_action_probe test/integration/sim_arm_action_probe.cpp)
  target_include_directories(sim_arm_action_probe PRIVATE ${catkin_INCLUDE_DIRS})
  target_link_libraries(sim_arm_action_probe ${catkin_LIBRARIES} GTest::gtest)
  target_compile_definitions(sim_arm_action_probe PRIVATE VELANTOR_SIM_ARM="$<TARGET_FILE:velantor_sim_arm>")
  add_dependencies(sim_arm_action_probe ${VELANTOR_MSG_DEPS})
  add_rostest(test/integration/sim_arm_action.test DEPENDENCIES sim_arm_action_probe velantor_sim_arm)
endif()

if(NOT VELANTOR_REAL_MOVEIT)
  add_library(velantor_moveit_ros_standin STATIC
    platform/src/ros/ros_support.cpp
    platform/src/ros/rviz_visual_tools.cpp
    platform/src/ros/moveit_visual_tools.cpp
    platform/src/ros/planning_scene_interface.cpp
    platform/src/ros/planning_scene_monitor.cpp
    platform/src/ros/move_group_interface.cpp)
  target_include_directories(velantor_moveit_ros_standin PUBLIC
    ${VELANTOR_MOTION_STANDIN_INCLUDE_DIR} ${catkin_INCLUDE_DIRS})
  target_link_libraries(velantor_moveit_ros_standin PUBLIC ${catkin_LIBRARIES} Eigen3::Eigen Threads::Threads)
  if(TARGET velantor_moveit_standin)
    target_link_libraries(velantor_moveit_ros_standin PUBLIC velantor_moveit_standin)
  endif()
  add_dependencies(velantor_moveit_ros_standin ${VELANTOR_MSG_DEPS})
  target_link_libraries(velantor_motion INTERFACE velantor_moveit_ros_standin)
endif()

if(VELANTOR_STANDIN_TESTS)
  # Marker content of each drawing call, read back from the marker topic.
  add_executable(motion_visual_tools_probe test/integration/motion_visual_tools_probe.cpp)
  target_link_libraries(motion_visual_tools_probe velantor_motion ${catkin_LIBRARIES} GTest::gtest)
  add_dependencies(motion_visual_tools_probe ${VELANTOR_MSG_DEPS})
  add_rostest(test/integration/motion_visual_tools.test DEPENDENCIES motion_visual_tools_probe)

  # Planning and execution against the simulated arm.
  add_executable(motion_execute_probe test/integration/motion_execute_probe.cpp)
  target_link_libraries(motion_execute_probe velantor_motion ${catkin_LIBRARIES} GTest::gtest)
  add_dependencies(motion_execute_probe ${VELANTOR_MSG_DEPS})
  add_rostest(test/integration/motion_execute.test DEPENDENCIES motion_execute_probe velantor_sim_arm)

  # Bounded waits: no arm, no controller, no robot description.
  add_executable(motion_failure_probe test/integration/motion_failure_probe.cpp)
  target_link_libraries(motion_failure_probe velantor_motion ${catkin_LIBRARIES} GTest::gtest)
  add_dependencies(motion_failure_probe ${VELANTOR_MSG_DEPS})
  # The programs that create a move group are run by the probe without move_group and without
  # joint states.
  target_compile_definitions(motion_failure_probe PRIVATE VELANTOR_ARM_POSE="$<TARGET_FILE:velantor_arm_pose>"
    VELANTOR_TEST_PROGRAM="$<TARGET_FILE:velantor_test>" VELANTOR_PATH_TRACE="$<TARGET_FILE:velantor_path_trace>")
  add_rostest(test/integration/motion_failure.test DEPENDENCIES motion_failure_probe velantor_arm_pose velantor_test
    velantor_path_trace)
endif()
