# The closed-form UR solver as a kinematics plugin of the planning library
# (kinematics::KinematicsBase, exported through pluginlib and velantor_kinematics_plugins.xml).
# A cell selects it per group in kinematics.yaml as velantor_kinematics/URClosedFormKinematicsPlugin.
set(_kin platform/src/kinematics)
if(VELANTOR_REAL_MOVEIT)
  # The same sources as the stand-ins' solvers, against the installed moveit_core and pluginlib.
  find_package(moveit_core REQUIRED)
  find_package(pluginlib REQUIRED)
  add_library(velantor_ur_kinematics_plugin SHARED
    ${_kin}/ur_kinematics_plugin_export.cpp ${_kin}/kinematics_plugin.cpp
    ${_kin}/ur_closed_form.cpp ${_kin}/kdl_kinematics.cpp)
  target_include_directories(velantor_ur_kinematics_plugin PRIVATE ${_kin}
    ${moveit_core_INCLUDE_DIRS} ${pluginlib_INCLUDE_DIRS} ${orocos_kdl_INCLUDE_DIRS} ${catkin_INCLUDE_DIRS})
  target_link_libraries(velantor_ur_kinematics_plugin PRIVATE
    ${moveit_core_LIBRARIES} ${pluginlib_LIBRARIES} ${orocos_kdl_LIBRARIES} Eigen3::Eigen)
else()
  # Debian's pluginlib is the ROS 2 one; its class_loader loads the plugin all the same.
  find_package(class_loader QUIET)
  if(class_loader_FOUND)
    add_library(velantor_ur_kinematics_plugin SHARED ${_kin}/ur_kinematics_plugin_export.cpp)
    target_include_directories(velantor_ur_kinematics_plugin PRIVATE ${_kin})
    target_link_libraries(velantor_ur_kinematics_plugin PRIVATE velantor_moveit_standin class_loader::class_loader)

    # Registration: class_loader creates the class from the built library through the base
    # type, and the plugin description names the same class and library.
    velantor_unit_test(test_kinematics_plugin SOURCES test/unit/test_kinematics_plugin.cpp
      LIBS velantor_moveit_standin class_loader::class_loader tinyxml2::tinyxml2)
    target_include_directories(test_kinematics_plugin PRIVATE ${_kin})
    target_compile_definitions(test_kinematics_plugin PRIVATE
      VELANTOR_ROBOT_DIR="${CMAKE_CURRENT_SOURCE_DIR}/robot"
      VELANTOR_SOURCE_DIR="${CMAKE_CURRENT_SOURCE_DIR}"
      VELANTOR_KINEMATICS_PLUGIN="$<TARGET_FILE:velantor_ur_kinematics_plugin>")
    add_dependencies(test_kinematics_plugin velantor_ur_kinematics_plugin)
  endif()
endif()
if(TARGET velantor_ur_kinematics_plugin)
  # In devel/lib, where the description's "lib/libvelantor_ur_kinematics_plugin" is found.
  add_dependencies(velantor_ur_kinematics_plugin ${VELANTOR_MSG_DEPS})
endif()
unset(_kin)
