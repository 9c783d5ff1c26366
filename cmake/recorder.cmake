# velantor_recorder: teaching and replaying tool paths. The node logic (commands, intake,
# recording) is a library of its own, so that its unit tests run without a ROS master or a move
# group; the program adds the move group, the playback step and RViz.
include(cmake/recorder_files.cmake)
include(cmake/recorder_playback.cmake)

add_library(velantor_recorder_lib STATIC
  src/recorder/commands.cpp
  src/recorder/intake.cpp
  src/recorder/recording.cpp)
target_include_directories(velantor_recorder_lib PUBLIC include)
target_link_libraries(velantor_recorder_lib PUBLIC velantor_path_files_lib velantor_recorder_display_lib velantor_core_lib)

add_executable(velantor_recorder src/velantor_recorder.cpp)
target_link_libraries(velantor_recorder velantor_recorder_playback_lib velantor_recorder_lib velantor_motion_node_lib
  velantor_motion_lib ${catkin_LIBRARIES})

velantor_unit_test(test_recorder_unit
  SOURCES test/unit/test_recorder_commands.cpp test/unit/test_recorder_intake.cpp test/unit/test_recorder_recording.cpp
  LIBS velantor_recorder_lib SOURCE_TREE)

if(VELANTOR_STANDIN_TESTS)
  # Teaching through the ROS topics with the program itself, in the simulated cell.
  velantor_test_probe(recorder_teach_probe SOURCES test/integration/recorder_teach_probe.cpp
    LIBS ${catkin_LIBRARIES} ${orocos_kdl_LIBRARIES} DEFINES VELANTOR_RECORDER_PROGRAM="$<TARGET_FILE:velantor_recorder>" SOURCE_TREE)
  add_rostest(test/integration/recorder_teach.test
    DEPENDENCIES recorder_teach_probe velantor_recorder velantor_sim_arm)
endif()
