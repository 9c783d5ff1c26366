# Shared core compiled into the recorder, the follower and the relay: records, payloads,
# configuration, geometry and the joint jump check. It needs roscpp and the message headers
# (moveit_msgs' too, headers only), not the motion stack: velantor_utils.h only declares the
# motion-planning types its records hold.
add_library(velantor_core_lib STATIC
  src/velantor_utils.cpp
  src/payload.cpp
  src/node_config.cpp
  src/console_config.cpp)
target_include_directories(velantor_core_lib PUBLIC include)
target_link_libraries(velantor_core_lib PUBLIC ${roscpp_LIBRARIES} nlohmann_json::nlohmann_json)

# The shared core with the motion layer, for the nodes that move the arm (motion_records.h).
add_library(velantor_motion_records_lib INTERFACE)
target_link_libraries(velantor_motion_records_lib INTERFACE velantor_core_lib velantor_motion_lib)

# Start-up of the nodes that move the arm (recorder, follower): SIGTERM handling and the move
# group on a callback queue and spinner of its own.
add_library(velantor_motion_node_lib STATIC src/motion_node.cpp)
target_link_libraries(velantor_motion_node_lib PUBLIC velantor_motion_records_lib velantor_motion_lib)

# The core's tests link the core alone: the records, the conversions and the jump check work
# without the motion layer.
velantor_unit_test(test_core_unit SOURCES test/unit/test_velantor_utils.cpp test/unit/test_joint_jump.cpp
                   test/unit/test_payload.cpp test/unit/test_child.cpp
                   test/unit/test_console_config.cpp LIBS velantor_core_lib)

if(CATKIN_ENABLE_TESTING)
  velantor_test_probe(config_probe SOURCES test/integration/config_probe.cpp LIBS velantor_core_lib velantor_relay_lib)
  add_rostest(test/integration/config_lookup.test DEPENDENCIES config_probe)
endif()
