# Bad input and faults: malformed payloads against the readers and the running programs, lost
# peers, full or unwritable stores, and signals in every mode.
velantor_unit_test(test_badinput_unit SOURCES test/unit/test_badinput_intake.cpp LIBS velantor_recorder_logic velantor_follower_intake)

if(VELANTOR_STANDIN_TESTS)
  # The probes start the programs themselves and read their log lines and outputs.
  foreach(probe badinput_probe faults_probe)
    add_executable(${probe} test/integration/${probe}.cpp)
    target_include_directories(${probe} PRIVATE ${catkin_INCLUDE_DIRS})
    target_link_libraries(${probe} ${catkin_LIBRARIES} GTest::gtest)
    target_compile_definitions(${probe} PRIVATE VELANTOR_SOURCE_DIR="${CMAKE_CURRENT_SOURCE_DIR}")
    add_dependencies(${probe} ${VELANTOR_MSG_DEPS})
  endforeach()
  foreach(t recorder follower)
    add_rostest(test/integration/badinput_${t}.test
      DEPENDENCIES badinput_probe velantor_recorder velantor_follower velantor_sim_arm)
  endforeach()
  foreach(t signals disk arm)
    add_rostest(test/integration/faults_${t}.test
      DEPENDENCIES faults_probe velantor_recorder velantor_follower velantor_sim_arm)
  endforeach()
endif()
