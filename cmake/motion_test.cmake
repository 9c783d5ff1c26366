# velantor_test: the fixed motion sequence (plan, move, direct controller command, cartesian path).
# Uses only the motion platform, none of the shared core.
add_executable(velantor_test src/velantor_test.cpp)
target_link_libraries(velantor_test velantor_core_lib velantor_motion_lib ${catkin_LIBRARIES} Threads::Threads)

if(VELANTOR_STANDIN_TESTS)
  # The probe starts velantor_test itself, so that it can read its log lines, interrupt it and
  # check its exit status.
  velantor_test_probe(motion_test_probe SOURCES test/integration/motion_test_probe.cpp
    LIBS ${catkin_LIBRARIES} Threads::Threads)
  set(_motion_test_deps velantor_test motion_test_probe)
  if(TARGET velantor_sim_arm)
    list(APPEND _motion_test_deps velantor_sim_arm)
  endif()
  add_rostest(test/integration/motion_test_stop.test DEPENDENCIES ${_motion_test_deps})
  add_rostest(test/integration/motion_test_repeat.test DEPENDENCIES ${_motion_test_deps})
  add_rostest(test/integration/motion_test_interrupt.test DEPENDENCIES ${_motion_test_deps})
endif()

# The devel and install spaces' setup scripts say which stack this build runs on, so that
# launch/motion_test.launch starts move_group where the program needs it (the installed stack).
catkin_add_env_hooks(50.velantor_motion_stack SHELLS sh DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/cmake/env-hooks)
