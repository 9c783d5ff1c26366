# velantor_recorder: teaching and replaying tool paths. The node logic (commands, intake,
# recording) is a library of its own, so that its unit tests run without a ROS master or a move
# group; the program adds the move group, the playback step and RViz.
include(cmake/recorder_files.cmake)
include(cmake/recorder_playback.cmake)

add_library(velantor_recorder_logic STATIC
  src/recorder/commands.cpp
  src/recorder/intake.cpp
  src/recorder/recording.cpp)
target_include_directories(velantor_recorder_logic PUBLIC include)
target_link_libraries(velantor_recorder_logic PUBLIC velantor_path_files velantor_recorder_display velantor_core)
add_dependencies(velantor_recorder_logic ${VELANTOR_MSG_DEPS})

add_executable(velantor_recorder src/velantor_recorder.cpp)
target_link_libraries(velantor_recorder velantor_recorder_playback velantor_recorder_logic velantor_motion_node
  velantor_motion ${catkin_LIBRARIES})
add_dependencies(velantor_recorder ${VELANTOR_MSG_DEPS})

velantor_unit_test(test_recorder_unit
  SOURCES test/unit/test_recorder_commands.cpp test/unit/test_recorder_intake.cpp test/unit/test_recorder_recording.cpp
  LIBS velantor_recorder_logic)
target_compile_definitions(test_recorder_unit PRIVATE VELANTOR_SOURCE_DIR="${CMAKE_CURRENT_SOURCE_DIR}")

if(VELANTOR_STANDIN_TESTS)
  # Teaching through the ROS topics with the program itself, in the simulated cell.
  add_executable(recorder_teach_probe test/integration/recorder_teach_probe.cpp)
  target_include_directories(recorder_teach_probe PRIVATE ${catkin_INCLUDE_DIRS})
  target_link_libraries(recorder_teach_probe ${catkin_LIBRARIES} GTest::gtest)
  target_compile_definitions(recorder_teach_probe PRIVATE
    VELANTOR_SOURCE_DIR="${CMAKE_CURRENT_SOURCE_DIR}"
    VELANTOR_RECORDER_PROGRAM="$<TARGET_FILE:velantor_recorder>")
  add_dependencies(recorder_teach_probe ${VELANTOR_MSG_DEPS})
  add_rostest(test/integration/recorder_teach.test
    DEPENDENCIES recorder_teach_probe velantor_recorder velantor_sim_arm)
endif()
