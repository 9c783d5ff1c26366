# Recorder playback and RViz display. Included by cmake/recorder.cmake.
#   velantor_recorder_groups_lib    cutting a path into playback groups (pure, no motion stack)
#   velantor_recorder_display_lib   plotPoints / plotTrajectory / clearTrajectory / resetDisplay
#   velantor_recorder_playback_lib  the playback step: groups, cartesian or joint-space planning,
#                                   timing, execution, the taught outputs replayed on the way
# Chain: playback -> recorder logic (stopPlay) -> display -> path files -> core.

add_library(velantor_recorder_groups_lib STATIC src/recorder/path_groups.cpp)
target_include_directories(velantor_recorder_groups_lib PUBLIC include)
target_link_libraries(velantor_recorder_groups_lib PUBLIC velantor_core_lib)

add_library(velantor_recorder_display_lib STATIC src/recorder/display.cpp)
target_include_directories(velantor_recorder_display_lib PUBLIC include)
target_link_libraries(velantor_recorder_display_lib PUBLIC velantor_path_files_lib velantor_motion_records_lib velantor_motion_lib)

add_library(velantor_recorder_playback_lib STATIC src/recorder/playback.cpp src/recorder/play_motion.cpp
  src/recorder/recorder_context.cpp src/recorder/playback_motion.cpp
  src/recorder/play_outputs.cpp)
target_include_directories(velantor_recorder_playback_lib PUBLIC include)
target_link_libraries(velantor_recorder_playback_lib PUBLIC
  velantor_recorder_groups_lib velantor_recorder_lib velantor_recorder_display_lib velantor_motion_lib ${catkin_LIBRARIES}
  Threads::Threads)

velantor_unit_test(test_playback_unit SOURCES test/unit/test_playback_groups.cpp LIBS velantor_recorder_groups_lib)

# The playback cycle up to the motion: no master, no move group.
velantor_unit_test(test_playback_step_unit SOURCES test/unit/test_playback_step.cpp LIBS velantor_recorder_playback_lib)

# The node's state as one record: callbacks and recording on real path files, no master.
velantor_unit_test(test_recorder_context_unit SOURCES test/unit/test_recorder_context.cpp
  LIBS velantor_recorder_playback_lib SOURCE_TREE)

# The replayed outputs' payload and their schedule on a thread of its own: no master.
velantor_unit_test(test_play_outputs_unit SOURCES test/unit/test_play_outputs.cpp LIBS velantor_recorder_playback_lib)

# The trajectories of both planning modes and their timing, on the cell's robot model built by
# the stand-ins' loader.
if(TARGET velantor_moveit_standin_lib)
  velantor_unit_test(test_play_motion_unit SOURCES test/unit/test_play_motion.cpp
    LIBS velantor_recorder_playback_lib velantor_moveit_standin_lib SOURCE_TREE)
  # The playback step through its motion calls: a scripted move group on the same model.
  velantor_unit_test(test_playback_motion_unit SOURCES test/unit/test_playback_motion.cpp
    LIBS velantor_recorder_playback_lib velantor_moveit_standin_lib velantor_path_trace_lib SOURCE_TREE)
endif()

if(VELANTOR_STANDIN_TESTS)
  # Replay against the simulated arm, one recorder per grouping / planning configuration.
  # The tool's path from the joint states (KDL forward kinematics of the description, the trace
  # rule of velantor_path_trace) and a move group of its own to jog the arm as an operator would.
  velantor_test_probe(recorder_play_probe SOURCES test/integration/recorder_play_probe.cpp
    LIBS velantor_path_trace_lib velantor_motion_node_lib velantor_motion_lib
    ${catkin_LIBRARIES} ${orocos_kdl_LIBRARIES} nlohmann_json::nlohmann_json)
  foreach(_t recorder_play recorder_play_no_approach recorder_play_partial recorder_play_joint
          recorder_play_bad_group recorder_play_bad_planning recorder_play_outputs recorder_play_stop)
    add_rostest(test/integration/${_t}.test DEPENDENCIES recorder_play_probe velantor_recorder velantor_sim_arm)
  endforeach()
endif()

if(VELANTOR_BUILD_BENCH AND benchmark_FOUND AND NOT VELANTOR_REAL_MOVEIT)
  # Planning of one group with the stand-in's motion functions, and the loop's own step.
  add_executable(bench_playback bench/bench_playback.cpp)
  target_link_libraries(bench_playback velantor_recorder_playback_lib velantor_test_support_lib benchmark::benchmark)
  velantor_source_tree(bench_playback)
endif()
