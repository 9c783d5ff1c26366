# velantor_follower: real-time following of cartesian targets.
# The intake and trajectory composition need no motion planning; the jog tick does.
add_library(velantor_follower_intake_lib STATIC src/follower/intake.cpp src/follower/compose.cpp)
target_include_directories(velantor_follower_intake_lib PUBLIC include)
target_link_libraries(velantor_follower_intake_lib PUBLIC velantor_core_lib)

velantor_unit_test(test_follower_unit SOURCES test/unit/test_follower.cpp LIBS velantor_follower_intake_lib)

add_library(velantor_follower_lib STATIC src/follower/jog.cpp)
target_link_libraries(velantor_follower_lib PUBLIC velantor_follower_intake_lib velantor_motion_records_lib velantor_motion_lib)

add_executable(velantor_follower src/velantor_follower.cpp)
target_link_libraries(velantor_follower velantor_follower_lib velantor_motion_node_lib)

if(VELANTOR_STANDIN_TESTS)
  velantor_test_probe(follower_probe SOURCES test/integration/follower_probe.cpp
    LIBS ${catkin_LIBRARIES} ${orocos_kdl_LIBRARIES})
  foreach(t follow lock lifecycle far far_kdl)
    add_rostest(test/integration/follower_${t}.test
                DEPENDENCIES velantor_follower follower_probe velantor_sim_arm velantor_arm_pose)
  endforeach()
endif()

# Benchmarks: one jog tick (needs the stand-ins' model loader) and the end-to-end latency
# through the broker, the relay and the follower.
if(VELANTOR_BUILD_BENCH AND benchmark_FOUND AND TARGET velantor_moveit_standin_lib)
  add_executable(bench_follower_tick bench/bench_follower_tick.cpp)
  target_link_libraries(bench_follower_tick velantor_follower_lib velantor_test_support_lib benchmark::benchmark ${orocos_kdl_LIBRARIES})
  velantor_source_tree(bench_follower_tick)
endif()
if(VELANTOR_BUILD_BENCH AND TARGET velantor_relay)
  add_executable(bench_follower_e2e bench/bench_follower_e2e.cpp)
  target_link_libraries(bench_follower_e2e velantor_test_support_lib ${catkin_LIBRARIES} ${orocos_kdl_LIBRARIES}
                        PahoMqttCpp::paho-mqttpp3 Threads::Threads)
  velantor_source_tree(bench_follower_e2e)
  add_dependencies(bench_follower_e2e velantor_follower velantor_relay velantor_sim_arm)
endif()

# The robot model check and the jog tick, on models built by the stand-ins' loader.
if(TARGET velantor_moveit_standin_lib)
  velantor_unit_test(test_follower_jog_unit SOURCES test/unit/test_follower_jog.cpp LIBS velantor_follower_lib SOURCE_TREE)
endif()
