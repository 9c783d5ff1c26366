# Which motion-planning stack the programs are built against, and which message packages come
# from platform/ because they are not installed. Included by CMakeLists.txt after the first
# find_package(catkin), before any target.
#
# VELANTOR_MOTION_STACK (cache):
#   auto     the installed stack when every package of VELANTOR_MOTION_PACKAGES is found, the
#            stand-ins in platform/ otherwise (the default)
#   real     the installed stack; configuring fails, naming what is missing, when it is incomplete
#   standin  the stand-ins, even where the stack is installed
#
# Sets VELANTOR_REAL_MOVEIT (ON: installed stack) and, for the stand-ins,
# VELANTOR_MOTION_STANDIN_INCLUDE_DIR: an include root holding only the stand-ins' headers.
# A build tree holds one stack: configuring it again for the other one fails with a hint,
# because its devel space already holds what the first one generated.

# Every package the programs include from the stack. The real stack is used only with all of
# them: the stand-ins replace them as a whole, never one by one.
set(VELANTOR_MOTION_PACKAGES
  moveit_core moveit_ros_planning moveit_ros_planning_interface moveit_visual_tools rviz_visual_tools)

set(VELANTOR_MOTION_STACK auto CACHE STRING
  "motion-planning stack: auto (installed when complete, else stand-ins), real or standin")
set_property(CACHE VELANTOR_MOTION_STACK PROPERTY STRINGS auto real standin)
if(NOT VELANTOR_MOTION_STACK MATCHES "^(auto|real|standin)$")
  message(FATAL_ERROR "VELANTOR_MOTION_STACK is '${VELANTOR_MOTION_STACK}'; use auto, real or standin")
endif()

# True when <pkg> is installed, as opposed to built into this tree's devel space by an earlier
# configure (the built-in message packages are findable there after the first run). In a catkin
# workspace a package built from source beside this one counts as installed. Also sets
# <out>_VERSION to the installed version (from its CMake config, else from the package.xml
# installed beside it; empty when neither tells) and <out>_DIR to where it was found.
function(velantor_installed_package out pkg)
  find_package(${pkg} QUIET)
  set(${out} OFF PARENT_SCOPE)
  set(${out}_VERSION "" PARENT_SCOPE)
  set(${out}_DIR "${${pkg}_DIR}" PARENT_SCOPE)
  if(${pkg}_FOUND)
    string(FIND "${${pkg}_DIR}/" "${CMAKE_BINARY_DIR}/" _in_build)
    if(NOT _in_build EQUAL 0)
      set(${out} ON PARENT_SCOPE)
    endif()
    set(_version "${${pkg}_VERSION}")
    if(NOT _version AND EXISTS "${${pkg}_DIR}/../package.xml")
      file(STRINGS "${${pkg}_DIR}/../package.xml" _line REGEX "<version>" LIMIT_COUNT 1)
      string(REGEX REPLACE ".*<version>[ \t]*([^< \t]*).*" "\\1" _version "${_line}")
    endif()
    set(${out}_VERSION "${_version}" PARENT_SCOPE)
  endif()
  unset(${pkg}_DIR CACHE)
endfunction()

# The oldest release of each package of the stack that the programs build against, as
# package.xml declares it (version_gte), into VELANTOR_<pkg>_VERSION_GTE: MoveIt 1.1.15 is the
# first whose move group interface plans a cartesian path without a jump threshold, the call of
# the playback and velantor_test. Read in a function of its own: catkin_package() and the
# message packages of platform/ read their package.xml themselves later.
function(velantor_declared_versions)
  catkin_package_xml(DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR})
  foreach(_pkg ${VELANTOR_MOTION_PACKAGES})
    set(VELANTOR_${_pkg}_VERSION_GTE "${velantor_ros_BUILD_DEPENDS_${_pkg}_VERSION_GTE}" PARENT_SCOPE)
  endforeach()
endfunction()
velantor_declared_versions()

set(_found)
set(_missing)
set(_too_old)
if(NOT VELANTOR_MOTION_STACK STREQUAL "standin")
  foreach(_pkg ${VELANTOR_MOTION_PACKAGES})
    velantor_installed_package(_have ${_pkg})
    if(_have)
      list(APPEND _found ${_pkg})
      set(_needed "${VELANTOR_${_pkg}_VERSION_GTE}")
      if(_needed AND NOT _have_VERSION)
        message(WARNING "velantor_ros: cannot tell which release of ${_pkg} is installed (${_have_DIR}); "
                        "the programs need ${_needed} or newer.")
      elseif(_needed AND _have_VERSION VERSION_LESS _needed)
        list(APPEND _too_old "${_pkg} ${_have_VERSION} (needs ${_needed} or newer; found in ${_have_DIR})")
      endif()
    else()
      list(APPEND _missing ${_pkg})
    endif()
  endforeach()
endif()
string(REPLACE ";" ", " _found_text "${_found}")
string(REPLACE ";" ", " _missing_text "${_missing}")

if(VELANTOR_MOTION_STACK STREQUAL "real" AND _missing)
  message(FATAL_ERROR
    "VELANTOR_MOTION_STACK=real, but these packages of the motion-planning stack are not installed: "
    "${_missing_text}. Install them (ROS Noetic: ros-noetic-<name with dashes>), or configure with "
    "-DVELANTOR_MOTION_STACK=auto to build on the stand-ins in platform/.")
endif()
# A stack that would be used must be recent enough: an older MoveIt fails only later, in the
# compiler, on a call its headers lack.
if(_too_old AND NOT _missing)
  string(REPLACE ";" "; " _too_old_text "${_too_old}")
  message(FATAL_ERROR
    "velantor_ros: the installed motion-planning stack is older than the programs need: ${_too_old_text}. "
    "MoveIt 1.1.15 is the first release whose MoveGroupInterface::computeCartesianPath plans without a "
    "jump threshold, as playback and velantor_test call it. Upgrade these packages (ROS Noetic: "
    "ros-noetic-<name with dashes>), or configure with -DVELANTOR_MOTION_STACK=standin to build on the "
    "stand-ins in platform/.")
endif()
if(VELANTOR_MOTION_STACK STREQUAL "standin" OR _missing)
  set(VELANTOR_REAL_MOVEIT OFF)
  set(_stack standin)
  if(_found)
    message(WARNING
      "velantor_ros: the motion-planning stack is installed only in part (found: ${_found_text}; "
      "missing: ${_missing_text}). Building on the stand-ins in platform/, whose headers come "
      "before the installed ones. -DVELANTOR_MOTION_STACK=real turns this into an error.")
  endif()
  message(STATUS "velantor_ros: motion-planning stand-ins (platform/)")
else()
  set(VELANTOR_REAL_MOVEIT ON)
  set(_stack real)
  message(STATUS "velantor_ros: installed motion-planning stack (${_found_text})")
endif()

if(DEFINED CACHE{VELANTOR_RESOLVED_MOTION_STACK} AND NOT VELANTOR_RESOLVED_MOTION_STACK STREQUAL _stack)
  set(_names_real "the installed motion-planning stack")
  set(_names_standin "the motion-planning stand-ins")
  message(FATAL_ERROR
    "This build folder was configured for ${_names_${VELANTOR_RESOLVED_MOTION_STACK}} and would now "
    "build on ${_names_${_stack}}. Its devel space holds what the first configure generated, which "
    "must not meet the other stack: configure a new build folder (e.g. cmake -S . -B build-${_stack}).")
endif()
set(VELANTOR_RESOLVED_MOTION_STACK ${_stack} CACHE INTERNAL "motion-planning stack of this build tree")

# Message packages: the installed ones when present, else the subsets in platform/ with the
# same definitions (and so the same checksums). Decided once per build tree, for the reason
# given at velantor_installed_package.
#   moveit_msgs              the stack's messages (always installed with the real stack)
#   object_recognition_msgs  needed by the built-in moveit_msgs only
#   control_msgs             the trajectory controller action the simulated arm serves
if(NOT DEFINED CACHE{VELANTOR_BUILTIN_MOVEIT_MSGS})
  velantor_installed_package(_have moveit_msgs)
  if(_have)
    set(_builtin OFF)
  else()
    set(_builtin ON)
  endif()
  set(VELANTOR_BUILTIN_MOVEIT_MSGS ${_builtin} CACHE BOOL "build the message subset in platform/moveit_msgs")
  mark_as_advanced(VELANTOR_BUILTIN_MOVEIT_MSGS)
endif()
if(VELANTOR_REAL_MOVEIT AND VELANTOR_BUILTIN_MOVEIT_MSGS)
  message(FATAL_ERROR
    "The installed motion-planning stack needs the installed moveit_msgs; the built-in subset "
    "(VELANTOR_BUILTIN_MOVEIT_MSGS) cannot be used with it.")
endif()
if(NOT DEFINED CACHE{VELANTOR_BUILTIN_OBJECT_RECOGNITION_MSGS})
  set(_builtin OFF)
  if(VELANTOR_BUILTIN_MOVEIT_MSGS)
    velantor_installed_package(_have object_recognition_msgs)
    if(NOT _have)
      set(_builtin ON)
    endif()
  endif()
  set(VELANTOR_BUILTIN_OBJECT_RECOGNITION_MSGS ${_builtin} CACHE BOOL
    "build the message subset in platform/object_recognition_msgs")
  mark_as_advanced(VELANTOR_BUILTIN_OBJECT_RECOGNITION_MSGS)
endif()
if(NOT DEFINED CACHE{VELANTOR_BUILTIN_CONTROL_MSGS})
  velantor_installed_package(_have control_msgs)
  if(_have)
    set(_builtin OFF)
  else()
    set(_builtin ON)
  endif()
  set(VELANTOR_BUILTIN_CONTROL_MSGS ${_builtin} CACHE BOOL "build the message subset in platform/control_msgs")
  mark_as_advanced(VELANTOR_BUILTIN_CONTROL_MSGS)
endif()
# Dependencies first: the built-in moveit_msgs generates against the object type.
if(VELANTOR_BUILTIN_OBJECT_RECOGNITION_MSGS)
  add_subdirectory(platform/object_recognition_msgs)
endif()
if(VELANTOR_BUILTIN_MOVEIT_MSGS)
  add_subdirectory(platform/moveit_msgs)
endif()
if(VELANTOR_BUILTIN_CONTROL_MSGS)
  add_subdirectory(platform/control_msgs)
endif()
# The built-in subsets serve this build tree (its devel space) and are never installed: in an
# install prefix they would shadow, or collide with, the real packages installed there later, and
# an installed program needs none of them (message types are compiled in). A folder marked
# EXCLUDE_FROM_ALL contributes no install rules; its targets are put back into the default build.
foreach(_pkg OBJECT_RECOGNITION_MSGS MOVEIT_MSGS CONTROL_MSGS)
  if(VELANTOR_BUILTIN_${_pkg})
    string(TOLOWER ${_pkg} _dir)
    set_property(DIRECTORY platform/${_dir} PROPERTY EXCLUDE_FROM_ALL TRUE)
    get_property(_targets DIRECTORY platform/${_dir} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(_t ${_targets})
      set_property(TARGET ${_t} PROPERTY EXCLUDE_FROM_ALL FALSE)
    endforeach()
  endif()
endforeach()

# An include root made of links into platform/include, so that it exposes exactly the
# motion-planning stand-ins (the CSV stand-in has a folder of its own, platform/csv).
# With the stand-ins, the motion root comes first in every target of this directory: installed
# stack headers share a prefix with roscpp (/opt/ros/<distro>/include) and would otherwise be
# found before the stand-ins wherever that prefix comes first. With the real stack, no target
# may see it (checked by velantor_check_standin_includes).
function(velantor_link_include_root root)
  cmake_parse_arguments(L "" "" "ENTRIES" ${ARGN})
  file(MAKE_DIRECTORY ${root})
  file(GLOB _old LIST_DIRECTORIES true ${root}/*)
  foreach(_o ${_old})
    file(REMOVE ${_o})  # each entry is a link: removes the link, not what it points at
  endforeach()
  foreach(_e ${L_ENTRIES})
    get_filename_component(_name ${_e} NAME)
    file(CREATE_LINK ${_e} ${root}/${_name} SYMBOLIC)
  endforeach()
endfunction()

set(VELANTOR_STANDIN_SOURCE_INCLUDE_DIR ${CMAKE_CURRENT_SOURCE_DIR}/platform/include)
set(VELANTOR_MOTION_STANDIN_INCLUDE_DIR ${CMAKE_CURRENT_BINARY_DIR}/standin_include/motion)
if(VELANTOR_REAL_MOVEIT)
  velantor_link_include_root(${VELANTOR_MOTION_STANDIN_INCLUDE_DIR})  # empty
else()
  file(GLOB _entries LIST_DIRECTORIES true ${VELANTOR_STANDIN_SOURCE_INCLUDE_DIR}/*)
  velantor_link_include_root(${VELANTOR_MOTION_STANDIN_INCLUDE_DIR} ENTRIES ${_entries})
  include_directories(BEFORE ${VELANTOR_MOTION_STANDIN_INCLUDE_DIR})
endif()

# With the real stack, fails when a target of this directory has a stand-in header folder on
# its include path (it could shadow or be mixed with the installed headers). Called at the end
# of CMakeLists.txt, once every target exists.
function(velantor_check_standin_includes)
  if(NOT VELANTOR_REAL_MOVEIT)
    return()
  endif()
  get_property(_targets DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(_t ${_targets})
    foreach(_prop INCLUDE_DIRECTORIES INTERFACE_INCLUDE_DIRECTORIES)
      get_target_property(_dirs ${_t} ${_prop})
      if(NOT _dirs)
        continue()
      endif()
      foreach(_d ${_dirs})
        string(FIND "${_d}/" "${VELANTOR_STANDIN_SOURCE_INCLUDE_DIR}/" _in_source)
        string(FIND "${_d}/" "${VELANTOR_MOTION_STANDIN_INCLUDE_DIR}/" _in_motion)
        if(_in_source EQUAL 0 OR _in_motion EQUAL 0)
          message(FATAL_ERROR
            "Target ${_t} has the stand-in headers (${_d}) on its include path in a build on the "
            "installed motion-planning stack.")
        endif()
      endforeach()
    endforeach()
  endforeach()
endfunction()
