// The records of the shared core that hold objects of the motion-planning stack, and the joint
// jump check of planned trajectories. Only the nodes that move the arm (the recorder and the
// follower) include this header and link the motion layer.
#pragma once

#include <string>
#include <vector>

#include <moveit/robot_model/robot_model.h>
#include <moveit/robot_state/robot_state.h>
#include <moveit_msgs/RobotTrajectory.h>
#include <moveit_visual_tools/moveit_visual_tools.h>
#include <velantor_ros/velantor_utils.h>

namespace velantor {

// Robot model and planning configuration: the configured names, then the model, the node's own
// robot state and the planning group's joints.
struct robotData : RobotNames {
  const moveit::core::JointModelGroup* joint_modelGroup = nullptr;
  moveit::core::RobotModelConstPtr kine_model;
  moveit::core::RobotStatePtr kine_state;
  std::vector<std::string> joint_names;
};

// RViz drawing tools of the recorder.
struct rvizData {
  moveit_visual_tools::MoveItVisualToolsPtr vtools;
};

// True when some joint moves more than thresh degrees between two consecutive points.
bool checkJointJump(moveit_msgs::RobotTrajectoryPtr traj, double thresh);

}  // namespace velantor
