// Start-up pieces shared by the recorder and the follower: SIGTERM handling and the move group
// on a callback queue of its own.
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

namespace velantor {

// SIGTERM (sent by service managers, and by roslaunch when SIGINT is not enough) ends the node
// as SIGINT does: the loop leaves at its next test, the node leaves the master, status 0.
void endOnSigterm();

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

}  // namespace velantor
