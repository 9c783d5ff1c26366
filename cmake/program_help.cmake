# The answer to -h and --help (src/program_help.cpp), given before the program starts ROS: linked
# into every program of VELANTOR_PROGRAMS. It needs nothing of ROS.
add_library(velantor_program_help_lib STATIC src/program_help.cpp)
target_include_directories(velantor_program_help_lib PUBLIC include)
foreach(_p ${VELANTOR_PROGRAMS})
  target_link_libraries(${_p} velantor_program_help_lib)
endforeach()

if(CATKIN_ENABLE_TESTING)
  # Each program answers -h and --help at once, with no master to talk to, and names launch files
  # that exist.
  set(_files)
  foreach(_p ${VELANTOR_PROGRAMS})
    list(APPEND _files $<TARGET_FILE:${_p}>)
  endforeach()
  add_test(NAME programs_answer_help
    COMMAND ${PROJECT_SOURCE_DIR}/test/integration/programs_help.sh ${PROJECT_SOURCE_DIR}/launch ${_files})
  set_tests_properties(programs_answer_help PROPERTIES TIMEOUT 120)
endif()
