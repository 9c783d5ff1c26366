# The one reader of settings from the parameter server: roscpp alone, so that the simulated arm
# reads its settings with it as well.
add_library(velantor_settings_lib STATIC src/settings.cpp)
target_include_directories(velantor_settings_lib PUBLIC include)
target_link_libraries(velantor_settings_lib PUBLIC ${roscpp_LIBRARIES})

# Shared core compiled into the recorder, the follower and the relay: records, payloads,
# configuration, geometry and the joint jump check. It needs roscpp and the message headers
# (moveit_msgs' too, headers only), not the motion stack: velantor_utils.h only declares the
# motion-planning types its records hold.
add_library(velantor_core_lib STATIC
  src/velantor_utils.cpp
  src/payload.cpp
  src/node_config.cpp
  src/console_config.cpp)
target_include_directories(velantor_core_lib PUBLIC include)
target_link_libraries(velantor_core_lib PUBLIC velantor_settings_lib ${roscpp_LIBRARIES} nlohmann_json::nlohmann_json)

# The shared core with the motion layer, for the nodes that move the arm (motion_records.h).
add_library(velantor_motion_records_lib INTERFACE)
target_link_libraries(velantor_motion_records_lib INTERFACE velantor_core_lib velantor_motion_lib)

# Start-up of the nodes that move the arm (recorder, follower): SIGTERM handling and the move
# group on a callback queue and spinner of its own.
add_library(velantor_motion_node_lib STATIC src/motion_node.cpp)
target_link_libraries(velantor_motion_node_lib PUBLIC velantor_motion_records_lib velantor_motion_lib)

# The core's tests link the core alone: the records, the conversions and the jump check work
# without the motion layer, and the header is used as its callers write it.
velantor_unit_test(test_core_unit SOURCES test/unit/test_velantor_utils.cpp test/unit/test_joint_jump.cpp
                   test/unit/test_shared_header.cpp test/unit/test_payload.cpp test/unit/test_child.cpp
                   test/unit/test_console_config.cpp LIBS velantor_core_lib)

if(CATKIN_ENABLE_TESTING)
  velantor_test_probe(config_probe SOURCES test/integration/config_probe.cpp LIBS velantor_core_lib velantor_relay_lib)
  add_rostest(test/integration/config_lookup.test DEPENDENCIES config_probe)
endif()

# velantor_check_no_motion_layer(<target>...): fails the configure when one of the targets links
# the motion layer (the stand-ins or the installed motion-planning libraries), directly or
# through the libraries it links. Called at the end of CMakeLists.txt, once every target exists.
function(velantor_check_no_motion_layer)
  foreach(_root ${ARGN})
    set(_queue ${_root})
    set(_seen "")
    while(_queue)
      list(POP_FRONT _queue _item)
      # Static libraries pass their dependencies on as $<LINK_ONLY:...>.
      string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" _item "${_item}")
      if(_item IN_LIST _seen)
        continue()
      endif()
      list(APPEND _seen ${_item})
      if(_item MATCHES "^(velantor_motion_lib|velantor_moveit_standin_lib|velantor_moveit_ros_standin_lib)$"
         OR (NOT TARGET ${_item} AND _item MATCHES "(^|[/:])(lib)?(moveit_[^/]*|rviz_visual_tools[^/]*)$"
             AND NOT _item MATCHES "moveit_msgs"))
        message(FATAL_ERROR "${_root} links the motion layer (${_item}): the shared core, the relay, the "
                            "fixed-topic bridge and the chatter must link none.")
      endif()
      if(TARGET ${_item})
        get_target_property(_type ${_item} TYPE)
        set(_props INTERFACE_LINK_LIBRARIES)
        if(NOT _type STREQUAL "INTERFACE_LIBRARY")
          list(APPEND _props LINK_LIBRARIES)
        endif()
        foreach(_p ${_props})
          get_target_property(_deps ${_item} ${_p})
          if(_deps)
            list(APPEND _queue ${_deps})
          endif()
        endforeach()
      endif()
    endwhile()
  endforeach()
endfunction()
