// ROS plumbing shared by the move group interface, the scene monitor and the visual tools:
// the robot model from the description parameters and a joint state listener with a spinner
// of its own.
#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <moveit/robot_model/robot_model.h>
#include <moveit/robot_state/robot_state.h>
#include <ros/callback_queue.h>
#include <ros/ros.h>
#include <sensor_msgs/JointState.h>

namespace velantor_platform {

// Reads the URDF from the parameter `description` (searched upwards from the node's private
// namespace) and the SRDF from `description` + "_semantic", waiting up to timeout seconds for
// both to appear (0: look once). Each planning group gets the IK solver that
// <description>_kinematics/<group>/kinematics_solver names (none where nothing is configured).
// Returns null with the reason in *error.
moveit::core::RobotModelPtr loadRobotModelFromParams(const std::string& description, double timeout,
                                                     std::string* error);

// Seconds left until deadline on the wall clock, at least 0.
double secondsLeft(const ros::WallTime& deadline);

// Latest joint values of the arm, received on a callback queue and spinner thread of its own.
// A state is complete once every variable of the model has been received.
class JointStateListener {
 public:
  JointStateListener(ros::NodeHandle nh, const std::string& topic, moveit::core::RobotModelConstPtr model);
  ~JointStateListener();
  JointStateListener(const JointStateListener&) = delete;
  JointStateListener& operator=(const JointStateListener&) = delete;

  // Waits up to wait seconds (wall clock) for a complete state received after `after`
  // (ros time; zero accepts any). False on timeout or ROS shutdown.
  bool waitForComplete(double wait, const ros::Time& after = ros::Time());
  // Copies the latest values into state; false while incomplete.
  bool copyTo(moveit::core::RobotState& state) const;
  // Waits until done(positions, receipt time) holds for a complete state, the wall-clock
  // deadline passes or ROS shuts down. Returns 1 when done, 0 on timeout, -1 on shutdown.
  int waitUntil(const std::function<bool(const std::vector<double>&, const ros::Time&)>& done,
                const ros::WallTime& deadline);
  // Makes waiting callers test their condition again now.
  void wake();
  const std::string& topic() const { return topic_; }

 private:
  void onJointState(const sensor_msgs::JointState::ConstPtr& msg);

  moveit::core::RobotModelConstPtr model_;
  std::string topic_;
  ros::NodeHandle nh_;
  ros::CallbackQueue queue_;
  ros::AsyncSpinner spinner_;
  ros::Subscriber sub_;
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<double> positions_;
  std::vector<bool> received_;
  std::size_t missing_;
  ros::Time received_at_;
};

}  // namespace velantor_platform
