# The closed-form UR solver as a kinematics plugin of the planning library
# (kinematics::KinematicsBase, exported through pluginlib and velantor_kinematics_plugins.xml).
# A cell selects it per group in kinematics.yaml as velantor_kinematics/URClosedFormKinematicsPlugin.
set(_kin platform/src/kinematics)
if(VELANTOR_REAL_MOVEIT)
  # The same sources as the stand-ins' solvers, against the installed moveit_core and pluginlib.
  find_package(moveit_core REQUIRED)
  find_package(pluginlib REQUIRED)
  add_library(velantor_ur_kinematics_plugin_lib SHARED
    ${_kin}/ur_kinematics_plugin_export.cpp ${_kin}/kinematics_plugin.cpp
    ${_kin}/ur_closed_form.cpp ${_kin}/kdl_kinematics.cpp)
  target_include_directories(velantor_ur_kinematics_plugin_lib PRIVATE ${_kin})
  target_include_directories(velantor_ur_kinematics_plugin_lib SYSTEM PRIVATE
    ${moveit_core_INCLUDE_DIRS} ${pluginlib_INCLUDE_DIRS})
  target_link_libraries(velantor_ur_kinematics_plugin_lib PRIVATE
    ${moveit_core_LIBRARIES} ${pluginlib_LIBRARIES} ${orocos_kdl_LIBRARIES} Eigen3::Eigen)
else()
  # Debian's pluginlib is the ROS 2 one; its class_loader loads the plugin all the same.
  find_package(class_loader QUIET)
  if(class_loader_FOUND)
    add_library(velantor_ur_kinematics_plugin_lib SHARED ${_kin}/ur_kinematics_plugin_export.cpp)
    target_include_directories(velantor_ur_kinematics_plugin_lib PRIVATE ${_kin})
    target_link_libraries(velantor_ur_kinematics_plugin_lib PRIVATE velantor_moveit_standin_lib class_loader::class_loader)

    # Registration: class_loader creates the class from the built library through the base
    # type, and the plugin description names the same class and library.
    velantor_unit_test(test_kinematics_plugin SOURCES test/unit/test_kinematics_plugin.cpp
      LIBS velantor_moveit_standin_lib class_loader::class_loader tinyxml2::tinyxml2
      INCLUDES ${_kin} SOURCE_TREE
      DEFINES VELANTOR_KINEMATICS_PLUGIN="$<TARGET_FILE:velantor_ur_kinematics_plugin_lib>")
    if(TARGET test_kinematics_plugin)
      add_dependencies(test_kinematics_plugin velantor_ur_kinematics_plugin_lib)
    endif()
  endif()
endif()
if(TARGET velantor_ur_kinematics_plugin_lib)
  # The file the description names: "lib/libvelantor_ur_kinematics_plugin", in devel/lib and in
  # the installed lib/.
  set_target_properties(velantor_ur_kinematics_plugin_lib PROPERTIES OUTPUT_NAME velantor_ur_kinematics_plugin)
endif()
unset(_kin)
