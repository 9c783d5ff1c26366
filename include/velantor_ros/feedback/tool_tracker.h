// The arm's tool from its joint states: the latest joint values of a planning group and the
// forward kinematics of the group's tip link in the model frame.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <moveit/robot_model/robot_model.h>
#include <moveit/robot_state/robot_state.h>
#include <sensor_msgs/JointState.h>
#include <velantor_ros/feedback/feedback.h>

namespace velantor::feedback {

class ToolTracker {
 public:
  // The tool is the last link of the group, the link the move group takes as its end effector.
  // False, with the reason in *error, when the group is not in the model or is not a chain.
  bool setUp(const moveit::core::RobotModelConstPtr& model, const std::string& group, std::string* error);

  // Takes the group's joints from a joint state that arrived at `received` (s, wall clock); a
  // state whose names and positions differ in number, or with a value that is not finite, is
  // ignored whole. `now` stands for the stamp of a state that carries none.
  void take(const sensor_msgs::JointState& msg, double received, double now);

  // Every joint of the group has come, and the last state is at most timeout s older than now.
  bool known(double now, double timeout) const;
  // A state has come since the last pose().
  bool fresh() const { return fresh_; }
  // The tool at the latest joint values, and the stamp (s) of that joint state.
  ToolPose pose(double* stamp);

  const std::string& link() const { return link_; }
  const std::string& frame() const { return frame_; }

 private:
  moveit::core::RobotModelConstPtr model_;
  std::unique_ptr<moveit::core::RobotState> state_;
  std::string link_, frame_;
  std::vector<std::string> joints_;
  std::vector<bool> seen_;
  std::size_t missing_ = 0;
  double received_ = 0.0, stamp_ = 0.0;
  bool fresh_ = false;
};

}  // namespace velantor::feedback
