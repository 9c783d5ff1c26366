# velantor_chatter: publishes a greeting on "chatter" at 10 Hz.
add_executable(velantor_chatter src/velantor_chatter.cpp)
target_include_directories(velantor_chatter PRIVATE ${catkin_INCLUDE_DIRS})
target_link_libraries(velantor_chatter ${catkin_LIBRARIES})
add_dependencies(velantor_chatter ${VELANTOR_MSG_DEPS})

if(CATKIN_ENABLE_TESTING)
  add_executable(chatter_probe test/integration/chatter_probe.cpp)
  target_include_directories(chatter_probe PRIVATE ${catkin_INCLUDE_DIRS})
  target_link_libraries(chatter_probe ${catkin_LIBRARIES} GTest::gtest)
  add_rostest(test/integration/chatter.test DEPENDENCIES velantor_chatter chatter_probe)
endif()
