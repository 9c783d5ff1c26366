# Motion-planning platform: the installed library when present, the stand-ins otherwise.
# Defines the interface target velantor_motion that every motion-using target links.
add_library(velantor_motion INTERFACE)
if(VELANTOR_REAL_MOVEIT)
  target_include_directories(velantor_motion INTERFACE ${catkin_INCLUDE_DIRS})
  target_link_libraries(velantor_motion INTERFACE ${catkin_LIBRARIES})
else()
  target_include_directories(velantor_motion INTERFACE ${CMAKE_CURRENT_SOURCE_DIR}/platform/include)
endif()

# Generated message headers (the built-in moveit_msgs when the real one is absent) must exist
# before anything that includes them compiles.
set(VELANTOR_MSG_DEPS ${catkin_EXPORTED_TARGETS})
if(TARGET moveit_msgs_generate_messages_cpp)
  list(APPEND VELANTOR_MSG_DEPS moveit_msgs_generate_messages_cpp)
endif()
include(cmake/platform_ros.cmake OPTIONAL)  # move group interface, visual tools, simulated arm
