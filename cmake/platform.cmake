# Motion-planning platform: the installed library when present, the stand-ins otherwise.
# Defines the interface target velantor_motion_lib that every motion-using target links.

add_library(velantor_motion_lib INTERFACE)
if(VELANTOR_REAL_MOVEIT)
  target_include_directories(velantor_motion_lib SYSTEM INTERFACE ${catkin_INCLUDE_DIRS})
  target_link_libraries(velantor_motion_lib INTERFACE ${catkin_LIBRARIES})
else()
  # Robot model, robot state, inverse kinematics, cartesian and joint-space motion.
  add_library(velantor_moveit_standin_lib STATIC
    platform/src/kinematics/robot_model.cpp
    platform/src/kinematics/robot_state.cpp
    platform/src/kinematics/model_loader.cpp
    platform/src/kinematics/ur_closed_form.cpp
    platform/src/kinematics/kdl_kinematics.cpp
    platform/src/kinematics/kinematics_base.cpp
    platform/src/kinematics/kinematics_plugin.cpp
    platform/src/kinematics/kinematics_loader.cpp
    platform/src/kinematics/motion.cpp
    platform/src/kinematics/robot_trajectory.cpp
    platform/src/kinematics/iterative_time_parameterization.cpp)
  target_include_directories(velantor_moveit_standin_lib
    PUBLIC ${VELANTOR_MOTION_STANDIN_INCLUDE_DIR}
    PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/platform/src/kinematics)
  target_link_libraries(velantor_moveit_standin_lib
    PUBLIC ${catkin_LIBRARIES} Eigen3::Eigen
    PRIVATE ${orocos_kdl_LIBRARIES} tinyxml2::tinyxml2)
  set_target_properties(velantor_moveit_standin_lib PROPERTIES POSITION_INDEPENDENT_CODE ON)

  target_include_directories(velantor_motion_lib INTERFACE ${VELANTOR_MOTION_STANDIN_INCLUDE_DIR})
  target_link_libraries(velantor_motion_lib INTERFACE velantor_moveit_standin_lib)

  velantor_unit_test(test_kinematics SOURCES test/unit/test_kinematics.cpp test/unit/test_kinematics_motion.cpp
    LIBS velantor_moveit_standin_lib ${orocos_kdl_LIBRARIES}
    INCLUDES ${CMAKE_CURRENT_SOURCE_DIR}/platform/src/kinematics SOURCE_TREE)

  # Groups and end effectors of the semantic description.
  velantor_unit_test(test_robot_model SOURCES test/unit/test_robot_model_srdf.cpp LIBS velantor_moveit_standin_lib
    INCLUDES ${CMAKE_CURRENT_SOURCE_DIR}/platform/src/kinematics SOURCE_TREE)

  if(VELANTOR_BUILD_BENCH AND benchmark_FOUND)
    add_executable(bench_ik bench/bench_ik.cpp)
    target_include_directories(bench_ik PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/platform/src/kinematics)
    velantor_source_tree(bench_ik)
    target_link_libraries(bench_ik velantor_moveit_standin_lib ${orocos_kdl_LIBRARIES} benchmark::benchmark)
  endif()
endif()

# Generated message headers (the built-in message packages where the real ones are absent) must
# exist before anything that includes them compiles.
set(VELANTOR_MSG_DEPS ${catkin_EXPORTED_TARGETS})
foreach(_pkg object_recognition_msgs moveit_msgs control_msgs)
  if(TARGET ${_pkg}_generate_messages_cpp)
    list(APPEND VELANTOR_MSG_DEPS ${_pkg}_generate_messages_cpp)
  endif()
endforeach()
include(cmake/platform_ros.cmake OPTIONAL)  # move group interface, visual tools, simulated arm

# The message types exchanged with the stack and the robot driver carry the public checksums,
# built-in or installed.
velantor_unit_test(test_message_checksums SOURCES test/unit/test_message_checksums.cpp LIBS ${catkin_LIBRARIES})
