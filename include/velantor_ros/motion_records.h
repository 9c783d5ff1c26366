// The shared records together with the motion-planning headers of the objects that robotData
// and rvizData hold and checkJointJump reads: the one include of the nodes that move the arm
// (the recorder and the follower), which link the motion layer. velantor_utils.h alone only
// declares those types.
#pragma once

#include <moveit/robot_model/robot_model.h>
#include <moveit/robot_state/robot_state.h>
#include <moveit_msgs/RobotTrajectory.h>
#include <moveit_visual_tools/moveit_visual_tools.h>
#include <velantor_ros/velantor_utils.h>
