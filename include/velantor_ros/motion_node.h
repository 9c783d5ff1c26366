// Start-up pieces shared by the recorder and the follower: SIGTERM handling, the move group on a
// callback queue of its own, and the robot model and state they take from it.
//
// The move group's client receives the arm's joint states and its execution results through
// the callback queue of the node handle it is given, and has no thread of its own to serve it.
// These nodes are single-threaded and block their loop while a motion runs (the recorder's
// playback), so their own queue cannot serve it: the move group gets a node handle on a queue
// of its own, served by one spinner thread. The node's subscriptions and timers stay on the
// global queue and run only inside the main loop's ros::spinOnce(), as before.
#pragma once

#include <memory>
#include <string>

#include <moveit/move_group_interface/move_group_interface.h>
#include <ros/callback_queue.h>
#include <ros/ros.h>
#include <velantor_ros/motion_records.h>
#include <velantor_ros/node_config.h>  // endOnSigterm

namespace velantor {

class MoveGroupConnection {
 public:
  // Needs ros::init. The spinner runs from here until the object goes.
  MoveGroupConnection();
  ~MoveGroupConnection();
  MoveGroupConnection(const MoveGroupConnection&) = delete;
  MoveGroupConnection& operator=(const MoveGroupConnection&) = delete;

  // Creates the move group of the planning group, waiting up to timeout seconds (> 0) for
  // move_group. False, with the reason in *error, when it cannot be created: nothing answered
  // within the wait, ROS shut down meanwhile, or the group is unknown.
  bool connect(const std::string& group, double timeout, std::string* error);

  // Only after a successful connect().
  moveit::planning_interface::MoveGroupInterface& moveGroup() { return *move_group_; }

 private:
  ros::CallbackQueue queue_;
  ros::NodeHandle nh_;
  ros::AsyncSpinner spinner_;
  std::unique_ptr<moveit::planning_interface::MoveGroupInterface> move_group_;
};

// Connects motion to the planning group robot->move_group_name, waiting up to timeout seconds,
// and stores the move group's robot model in robot->kine_model. On failure (no move group within
// the wait, an unknown group, no robot model) logs ERROR "<failure> [<group>]: <reason>" and
// returns false: the node cannot run.
bool connectMotion(MoveGroupConnection* motion, robotData* robot, double timeout, const char* failure);

// The node's own robot state of robot->kine_model, at the model's default values (they seed the
// first inverse kinematics until a node sets its own), the planning group's joint model group
// and its variable names; then logs the frames: INFO "Planning in Frame: %s for link: %s" and
// "IK calc in Frame: %s".
void setUpRobotState(moveit::planning_interface::MoveGroupInterface& move_group, robotData* robot);

}  // namespace velantor
