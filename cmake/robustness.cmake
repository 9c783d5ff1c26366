# Bad input and faults: malformed payloads against the readers and the running programs, lost
# peers, full or unwritable stores, and signals in every mode.
velantor_unit_test(test_badinput_unit SOURCES test/unit/test_badinput_intake.cpp LIBS velantor_recorder_lib velantor_follower_intake_lib
  SOURCE_TREE)

if(VELANTOR_STANDIN_TESTS)
  # The probes start the programs themselves and read their log lines and outputs.
  foreach(probe badinput_probe faults_probe)
    velantor_test_probe(${probe} SOURCES test/integration/${probe}.cpp LIBS ${catkin_LIBRARIES} SOURCE_TREE)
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
