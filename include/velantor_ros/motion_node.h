// Start-up pieces shared by the recorder and the follower: SIGINT and SIGTERM handling, the move
// group on a callback queue of its own, and the robot model and state they take from it.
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

// SIGINT and SIGTERM both end the node, and a motion of the arm under way is stopped first: while
// a MotionInProgress lives, a signal only marks the end (endRequested()), and ROS stays up so that
// the node's loop can still stop the motion through the move group (after a shutdown nothing
// reaches move_group any more, and the arm would go on moving); otherwise, and for a second
// signal, ROS is shut down at once, as roscpp's own SIGINT handler does. Needs ros::init with
// ros::init_options::NoSigintHandler; installed once, right after it.
void endOnSignals();

// A SIGINT or SIGTERM has come since endOnSignals().
bool endRequested();

// Marks a motion of the arm under way for the signal handlers of endOnSignals() while it lives.
class MotionInProgress {
 public:
  MotionInProgress();
  ~MotionInProgress();
  MotionInProgress(const MotionInProgress&) = delete;
  MotionInProgress& operator=(const MotionInProgress&) = delete;

  // False when the end had been requested before the motion began: it is not to be made.
  bool mayMove() const { return may_move_; }

 private:
  bool may_move_ = true;
};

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
