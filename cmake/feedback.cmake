# velantor_feedback: the tool position, the package's log lines and the cell's status on the
# OUT topics. The payloads and the mode trackers are a library without ROS master or motion
# layer, so that their unit tests run alone; the node adds the robot model and the topics.
add_library(velantor_feedback_payload_lib STATIC src/feedback/payloads.cpp src/feedback/modes.cpp)
target_include_directories(velantor_feedback_payload_lib PUBLIC include)
target_link_libraries(velantor_feedback_payload_lib PUBLIC nlohmann_json::nlohmann_json Eigen3::Eigen)

velantor_unit_test(test_feedback_unit SOURCES test/unit/test_feedback.cpp LIBS velantor_feedback_payload_lib)

add_library(velantor_feedback_lib STATIC src/feedback/tool_tracker.cpp src/feedback/feedback_node.cpp)
target_link_libraries(velantor_feedback_lib PUBLIC velantor_feedback_payload_lib velantor_core_lib velantor_motion_lib
  ${catkin_LIBRARIES})

add_executable(velantor_feedback src/velantor_feedback.cpp)
target_link_libraries(velantor_feedback velantor_feedback_lib)

# The tool tracker on the cell's robot model built by the stand-ins' loader.
if(TARGET velantor_moveit_standin_lib)
  velantor_unit_test(test_tool_tracker_unit SOURCES test/unit/test_tool_tracker.cpp
    LIBS velantor_feedback_lib velantor_moveit_standin_lib SOURCE_TREE)
endif()

if(VELANTOR_STANDIN_TESTS)
  # The node in the simulated cell with the real recorder and follower, which the probe starts
  # and ends itself.
  velantor_test_probe(feedback_probe SOURCES test/integration/feedback_probe.cpp
    LIBS ${catkin_LIBRARIES} ${orocos_kdl_LIBRARIES} nlohmann_json::nlohmann_json
    DEFINES VELANTOR_RECORDER_PROGRAM="$<TARGET_FILE:velantor_recorder>"
            VELANTOR_FOLLOWER_PROGRAM="$<TARGET_FILE:velantor_follower>" SOURCE_TREE)
  add_rostest(test/integration/feedback.test
    DEPENDENCIES feedback_probe velantor_feedback velantor_recorder velantor_follower velantor_sim_arm)
endif()
