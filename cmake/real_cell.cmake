# The cell on the installed motion-planning stack: config/moveit/ and the launch files that start
# move_group with it. They cannot run without the stack; roslaunch reads them all the same.
if(CATKIN_ENABLE_TESTING)
  add_test(NAME launch_real_cell
    COMMAND ${CATKIN_DEVEL_PREFIX}/env.sh /usr/bin/python3
            ${CMAKE_CURRENT_SOURCE_DIR}/test/integration/real_cell_launch_check.py ${CMAKE_CURRENT_SOURCE_DIR})
  set_tests_properties(launch_real_cell PROPERTIES TIMEOUT 120)
endif()
