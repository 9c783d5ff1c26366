# Recorder playback and RViz display: library velantor_recorder_playback.
# Included by cmake/recorder.cmake, after the file store's fragment.

# Group building is pure and has its own small library, so its unit tests need no motion stack.
add_library(velantor_recorder_groups STATIC src/recorder/path_groups.cpp)
target_link_libraries(velantor_recorder_groups PUBLIC velantor_core)
add_dependencies(velantor_recorder_groups ${VELANTOR_MSG_DEPS})

add_executable(test_playback_unit test/unit/test_playback_groups.cpp)
target_link_libraries(test_playback_unit velantor_recorder_groups GTest::gtest GTest::gtest_main)
gtest_discover_tests(test_playback_unit DISCOVERY_TIMEOUT 60)
