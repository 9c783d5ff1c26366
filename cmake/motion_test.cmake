# velantor_test: the fixed motion sequence (plan, move, direct controller command, cartesian path).
# Uses only the motion platform, none of the shared core.
add_executable(velantor_test src/velantor_test.cpp)
target_include_directories(velantor_test PRIVATE ${catkin_INCLUDE_DIRS})
target_link_libraries(velantor_test velantor_core velantor_motion ${catkin_LIBRARIES} Threads::Threads)
add_dependencies(velantor_test ${VELANTOR_MSG_DEPS})

if(VELANTOR_STANDIN_TESTS)
  # The probe starts velantor_test itself, so that it can read its log lines, interrupt it and
  # check its exit status.
  add_executable(motion_test_probe test/integration/motion_test_probe.cpp)
  target_include_directories(motion_test_probe PRIVATE ${catkin_INCLUDE_DIRS})
  target_link_libraries(motion_test_probe ${catkin_LIBRARIES} GTest::gtest Threads::Threads)
  add_dependencies(motion_test_probe ${VELANTOR_MSG_DEPS})
  set(_motion_test_deps velantor_test motion_test_probe)
  if(TARGET velantor_sim_arm)
    list(APPEND _motion_test_deps velantor_sim_arm)
  endif()
  add_rostest(test/integration/motion_test_stop.test DEPENDENCIES ${_motion_test_deps})
  add_rostest(test/integration/motion_test_repeat.test DEPENDENCIES ${_motion_test_deps})
endif()
