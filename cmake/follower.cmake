# velantor_follower: real-time following of cartesian targets.
# The intake and trajectory composition need no motion planning; the jog tick does.
add_library(velantor_follower_intake STATIC src/follower/intake.cpp src/follower/compose.cpp)
target_include_directories(velantor_follower_intake PUBLIC include)
target_link_libraries(velantor_follower_intake PUBLIC velantor_core)
add_dependencies(velantor_follower_intake ${VELANTOR_MSG_DEPS})

velantor_unit_test(test_follower_unit SOURCES test/unit/test_follower.cpp LIBS velantor_follower_intake)

add_library(velantor_follower_logic STATIC src/follower/jog.cpp)
target_link_libraries(velantor_follower_logic PUBLIC velantor_follower_intake velantor_motion_records velantor_motion)
add_dependencies(velantor_follower_logic ${VELANTOR_MSG_DEPS})

add_executable(velantor_follower src/velantor_follower.cpp)
target_link_libraries(velantor_follower velantor_follower_logic velantor_motion_node)

if(VELANTOR_STANDIN_TESTS)
  add_executable(follower_probe test/integration/follower_probe.cpp)
  target_include_directories(follower_probe PRIVATE ${catkin_INCLUDE_DIRS})
  target_link_libraries(follower_probe ${catkin_LIBRARIES} ${orocos_kdl_LIBRARIES} GTest::gtest)
  add_dependencies(follower_probe ${VELANTOR_MSG_DEPS})
  foreach(t follow xlock lifecycle far far_kdl)
    add_rostest(test/integration/follower_${t}.test
                DEPENDENCIES velantor_follower follower_probe velantor_sim_arm velantor_arm_pose)
  endforeach()
endif()

# Benchmarks: one jog tick (needs the stand-ins' model loader) and the end-to-end latency
# through the broker, the relay and the follower.
if(VELANTOR_BUILD_BENCH AND benchmark_FOUND AND TARGET velantor_moveit_standin)
  add_executable(bench_follower_tick bench/bench_follower_tick.cpp)
  target_link_libraries(bench_follower_tick velantor_follower_logic benchmark::benchmark ${orocos_kdl_LIBRARIES})
  target_compile_definitions(bench_follower_tick PRIVATE VELANTOR_SOURCE_DIR="${CMAKE_CURRENT_SOURCE_DIR}")
endif()
if(VELANTOR_BUILD_BENCH AND TARGET velantor_relay)
  add_executable(bench_follower_e2e bench/bench_follower_e2e.cpp)
  target_include_directories(bench_follower_e2e PRIVATE ${catkin_INCLUDE_DIRS})
  target_link_libraries(bench_follower_e2e ${catkin_LIBRARIES} ${orocos_kdl_LIBRARIES} PahoMqttCpp::paho-mqttpp3
                        Threads::Threads)
  target_compile_definitions(bench_follower_e2e PRIVATE VELANTOR_SOURCE_DIR="${CMAKE_CURRENT_SOURCE_DIR}")
  add_dependencies(bench_follower_e2e ${VELANTOR_MSG_DEPS} velantor_follower velantor_relay velantor_sim_arm)
endif()

# The robot model check and the jog tick, on models built by the stand-ins' loader.
if(TARGET velantor_moveit_standin)
  velantor_unit_test(test_follower_jog_unit SOURCES test/unit/test_follower_jog.cpp LIBS velantor_follower_logic)
  target_compile_definitions(test_follower_jog_unit PRIVATE VELANTOR_SOURCE_DIR="${CMAKE_CURRENT_SOURCE_DIR}")
endif()
