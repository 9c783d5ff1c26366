# ROS side of the motion-planning stand-ins (move group interface, planning scene, visual
# tools) and the simulated arm that stands in for the robot driver.

# Simulated arm: built with either motion-planning stack; it speaks what a robot driver's
# trajectory controllers speak (trajectory_msgs topics, the control_msgs trajectory action).
add_library(velantor_sim_arm_lib STATIC src/sim_arm/sim_arm.cpp src/sim_arm/follow_goal.cpp)
target_include_directories(velantor_sim_arm_lib PUBLIC include)
target_link_libraries(velantor_sim_arm_lib PUBLIC ${catkin_LIBRARIES})

add_executable(velantor_sim_arm src/velantor_sim_arm.cpp)
target_link_libraries(velantor_sim_arm velantor_sim_arm_lib velantor_settings_lib)

velantor_unit_test(test_sim_arm SOURCES test/unit/test_sim_arm.cpp test/unit/test_sim_arm_goal.cpp
  LIBS velantor_sim_arm_lib)

if(CATKIN_ENABLE_TESTING)
  # The trajectory action of both controllers, driven by a real action client.
  velantor_test_probe(sim_arm_action_probe SOURCES test/integration/sim_arm_action_probe.cpp LIBS ${catkin_LIBRARIES}
    DEFINES VELANTOR_SIM_ARM="$<TARGET_FILE:velantor_sim_arm>")
  add_rostest(test/integration/sim_arm_action.test DEPENDENCIES sim_arm_action_probe velantor_sim_arm)
endif()

if(NOT VELANTOR_REAL_MOVEIT)
  add_library(velantor_moveit_ros_standin_lib STATIC
    platform/src/ros/ros_support.cpp
    platform/src/ros/rviz_visual_tools.cpp
    platform/src/ros/moveit_visual_tools.cpp
    platform/src/ros/planning_scene_interface.cpp
    platform/src/ros/planning_scene_monitor.cpp
    platform/src/ros/robot_model_loader.cpp
    platform/src/ros/move_group_interface.cpp)
  target_include_directories(velantor_moveit_ros_standin_lib PUBLIC ${VELANTOR_MOTION_STANDIN_INCLUDE_DIR})
  target_link_libraries(velantor_moveit_ros_standin_lib PUBLIC ${catkin_LIBRARIES} Eigen3::Eigen Threads::Threads)
  if(TARGET velantor_moveit_standin_lib)
    target_link_libraries(velantor_moveit_ros_standin_lib PUBLIC velantor_moveit_standin_lib)
  endif()
  target_link_libraries(velantor_motion_lib INTERFACE velantor_moveit_ros_standin_lib)
endif()

if(VELANTOR_STANDIN_TESTS)
  # Marker content of each drawing call, read back from the marker topic.
  velantor_test_probe(motion_visual_tools_probe SOURCES test/integration/motion_visual_tools_probe.cpp
    LIBS velantor_motion_lib ${catkin_LIBRARIES})
  add_rostest(test/integration/motion_visual_tools.test DEPENDENCIES motion_visual_tools_probe)

  # Planning and execution against the simulated arm.
  velantor_test_probe(motion_execute_probe SOURCES test/integration/motion_execute_probe.cpp
    LIBS velantor_motion_lib ${catkin_LIBRARIES})
  add_rostest(test/integration/motion_execute.test DEPENDENCIES motion_execute_probe velantor_sim_arm)

  # Bounded waits: no arm, no controller, no robot description.
  # The programs that create a move group are run by the probe without move_group and without
  # joint states.
  velantor_test_probe(motion_failure_probe SOURCES test/integration/motion_failure_probe.cpp
    LIBS velantor_motion_lib ${catkin_LIBRARIES}
    DEFINES VELANTOR_ARM_POSE="$<TARGET_FILE:velantor_arm_pose>" VELANTOR_TEST_PROGRAM="$<TARGET_FILE:velantor_test>"
            VELANTOR_PATH_TRACE="$<TARGET_FILE:velantor_path_trace>")
  add_rostest(test/integration/motion_failure.test DEPENDENCIES motion_failure_probe velantor_arm_pose velantor_test
    velantor_path_trace)
endif()
