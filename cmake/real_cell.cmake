# The cell on the installed motion-planning stack: config/moveit/ and the launch files that start
# move_group with it. They cannot run without the stack; roslaunch reads them all the same.
if(CATKIN_ENABLE_TESTING)
  add_test(NAME launch_real_cell
    COMMAND ${CATKIN_DEVEL_PREFIX}/env.sh /usr/bin/python3
            ${CMAKE_CURRENT_SOURCE_DIR}/test/integration/real_cell_launch_check.py ${CMAKE_CURRENT_SOURCE_DIR})
  set_tests_properties(launch_real_cell PROPERTIES TIMEOUT 120)
endif()

# The motion-stack switch, configured against fake "installed" packages in a temporary prefix:
# the stack that is picked, what is refused, and which tests and targets exist on each stack.
# Only where the stack is absent: an installed one would be found beside the fakes.
if(VELANTOR_STANDIN_TESTS)
  add_test(NAME build_motion_stack_switch
    COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/test/build/motion_stack_switch.sh ${CMAKE_CURRENT_SOURCE_DIR})
  set_tests_properties(build_motion_stack_switch PROPERTIES TIMEOUT 300)
endif()
