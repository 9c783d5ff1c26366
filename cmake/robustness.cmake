# Bad input and faults: malformed payloads against the readers and the running programs, lost
# peers, full or unwritable stores, and signals in every mode.
add_executable(test_badinput_unit test/unit/test_badinput_intake.cpp)
target_link_libraries(test_badinput_unit velantor_recorder_logic velantor_follower_intake GTest::gtest GTest::gtest_main)
gtest_discover_tests(test_badinput_unit DISCOVERY_TIMEOUT 60)
