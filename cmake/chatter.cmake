# velantor_chatter: publishes a greeting on "chatter" at 10 Hz.
add_executable(velantor_chatter src/velantor_chatter.cpp)
target_link_libraries(velantor_chatter ${catkin_LIBRARIES})

if(CATKIN_ENABLE_TESTING)
  velantor_test_probe(chatter_probe SOURCES test/integration/chatter_probe.cpp LIBS ${catkin_LIBRARIES})
  add_rostest(test/integration/chatter.test DEPENDENCIES velantor_chatter chatter_probe)
endif()
