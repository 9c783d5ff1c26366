# Install rules (catkin_make install, catkin build --install, or cmake --install): the programs
# to lib/velantor_ros/ where rosrun and roslaunch find them, the kinematics plugin to lib/ as its
# description names it, and the launch files, configuration, robot files, the README with the
# guides it links to (docs/) and the path store templates that config/velantor.yaml points at to
# share/velantor_ros/. The message subsets
# built from platform/ are not installed (cmake/motion_stack.cmake).
# No header is installed: the headers in include/ declare the package's own libraries, which are
# linked into its programs and not installed, and they include headers of the build tree (the CSV
# and motion-planning stand-ins) that an install prefix must not hold; installed, they would
# offer declarations that nothing there can link.
# VELANTOR_PROGRAMS: set by CMakeLists.txt.
foreach(_p ${VELANTOR_PROGRAMS})
  if(NOT TARGET ${_p})
    message(FATAL_ERROR "install rules name program ${_p}, which this build does not define")
  endif()
endforeach()
install(TARGETS ${VELANTOR_PROGRAMS} RUNTIME DESTINATION ${CATKIN_PACKAGE_BIN_DESTINATION})

if(TARGET velantor_ur_kinematics_plugin_lib)
  install(TARGETS velantor_ur_kinematics_plugin_lib
    LIBRARY DESTINATION ${CATKIN_PACKAGE_LIB_DESTINATION}
    RUNTIME DESTINATION ${CATKIN_PACKAGE_BIN_DESTINATION})
endif()
# The README and docs/ beside package.xml, where `rospack find velantor_ros` points (the
# programs' --help names them); the README's links into docs/ hold there too.
install(FILES velantor_kinematics_plugins.xml README.md DESTINATION ${CATKIN_PACKAGE_SHARE_DESTINATION})

install(DIRECTORY launch config robot paths docs DESTINATION ${CATKIN_PACKAGE_SHARE_DESTINATION})

if(CATKIN_ENABLE_TESTING)
  # The tree installed into a temporary prefix, and the launch files resolved there.
  add_test(NAME build_install_tree COMMAND ${PROJECT_SOURCE_DIR}/test/build/install_tree.sh ${CMAKE_BINARY_DIR})
  set_tests_properties(build_install_tree PROPERTIES TIMEOUT 120)
endif()
