# Recorder playback and RViz display. Included by cmake/recorder.cmake.
#   velantor_recorder_groups    cutting a path into playback groups (pure, no motion stack)
#   velantor_recorder_display   plotPoints / plotTrajectory / clearTrajectory / resetDisplay
#   velantor_recorder_playback  the playback step: groups, cartesian planning, execution
# Chain: playback -> recorder logic (stopPlay) -> display -> path files -> core.

add_library(velantor_recorder_groups STATIC src/recorder/path_groups.cpp)
target_include_directories(velantor_recorder_groups PUBLIC include)
target_link_libraries(velantor_recorder_groups PUBLIC velantor_core)
add_dependencies(velantor_recorder_groups ${VELANTOR_MSG_DEPS})

add_library(velantor_recorder_display STATIC src/recorder/display.cpp)
target_include_directories(velantor_recorder_display PUBLIC include)
target_link_libraries(velantor_recorder_display PUBLIC velantor_path_files velantor_motion_records velantor_motion)
add_dependencies(velantor_recorder_display ${VELANTOR_MSG_DEPS})

add_library(velantor_recorder_playback STATIC src/recorder/playback.cpp)
target_include_directories(velantor_recorder_playback PUBLIC include)
target_link_libraries(velantor_recorder_playback PUBLIC
  velantor_recorder_groups velantor_recorder_logic velantor_recorder_display velantor_motion ${catkin_LIBRARIES})
add_dependencies(velantor_recorder_playback ${VELANTOR_MSG_DEPS})

velantor_unit_test(test_playback_unit SOURCES test/unit/test_playback_groups.cpp LIBS velantor_recorder_groups)

# The playback step in "joint" mode: no master, no move group.
velantor_unit_test(test_playback_step_unit SOURCES test/unit/test_playback_step.cpp LIBS velantor_recorder_playback)

if(VELANTOR_STANDIN_TESTS)
  # Replay against the simulated arm, one recorder per grouping / planning configuration.
  add_executable(recorder_play_probe test/integration/recorder_play_probe.cpp)
  target_include_directories(recorder_play_probe PRIVATE ${catkin_INCLUDE_DIRS})
  # The tool's path from the joint states (KDL forward kinematics of the description, the trace
  # rule of velantor_path_trace) and a move group of its own to jog the arm as an operator would.
  target_link_libraries(recorder_play_probe velantor_path_trace_check velantor_motion_node velantor_motion
    ${catkin_LIBRARIES} ${orocos_kdl_LIBRARIES} nlohmann_json::nlohmann_json GTest::gtest)
  add_dependencies(recorder_play_probe ${VELANTOR_MSG_DEPS})
  foreach(_t recorder_play recorder_play_no_approach recorder_play_partial recorder_play_joint
          recorder_play_bad_group recorder_play_bad_planning)
    add_rostest(test/integration/${_t}.test DEPENDENCIES recorder_play_probe velantor_recorder velantor_sim_arm)
  endforeach()
endif()

if(VELANTOR_BUILD_BENCH AND benchmark_FOUND AND NOT VELANTOR_REAL_MOVEIT)
  # Planning of one group with the stand-in's motion functions, and the loop's own step.
  add_executable(bench_playback bench/bench_playback.cpp)
  target_link_libraries(bench_playback velantor_recorder_playback benchmark::benchmark)
  target_compile_definitions(bench_playback PRIVATE VELANTOR_SOURCE_DIR="${CMAKE_CURRENT_SOURCE_DIR}")
endif()
