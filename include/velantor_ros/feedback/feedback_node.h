// velantor_feedback's work on ROS: the tool position from /joint_states, the package's log lines
// from /rosout, the nodes up from the master's node list, published on the relay's OUT topics.
//
// Single-threaded: every callback and timer runs in the node's spin. Nothing here logs on the
// way from a /rosout line to its event, so the node's own lines are forwarded once and never
// give rise to more.
#pragma once

#include <map>
#include <memory>
#include <string>

#include <ros/ros.h>
#include <rosgraph_msgs/Log.h>
#include <sensor_msgs/JointState.h>
#include <velantor_ros/feedback/feedback.h>
#include <velantor_ros/feedback/tool_tracker.h>
#include <velantor_ros/node_config.h>

namespace velantor::feedback {

// Status at least this often (s), and at once on a change.
constexpr double kStatusPeriod = 1.0;
// Events a second on average, and at once, beyond which log lines are not forwarded (their modes
// are still read); how many were not is said once a second.
constexpr double kEventRate = 100.0;
constexpr double kEventBurst = 200.0;
// Queue lengths: the OUT publishers, and /rosout, where the nodes' DEBUG lines come too.
constexpr int kPublisherQueue = 100;
constexpr int kLogQueue = 1000;

class FeedbackNode {
 public:
  // tool: null when the robot model or its group cannot give the tool position; events and
  // status are published all the same. Subscribes, advertises and starts the timers.
  FeedbackNode(ros::NodeHandle& nh, const FeedbackSettings& settings, const ROS_topics& topics,
               std::unique_ptr<ToolTracker> tool);
  FeedbackNode(const FeedbackNode&) = delete;
  FeedbackNode& operator=(const FeedbackNode&) = delete;

 private:
  void onLog(const rosgraph_msgs::Log::ConstPtr& log);
  void onJointState(const sensor_msgs::JointState::ConstPtr& msg);
  void positionTick();
  void checkNodes();
  void heartbeat();
  // Sends the status when it changed, or always.
  void sendStatus(bool always);
  CellStatus current() const;

  FeedbackSettings settings_;
  std::unique_ptr<ToolTracker> tool_;
  std::map<std::string, std::string> watched_;  // resolved node name -> name in the status
  std::string recorder_, follower_;             // resolved names
  std::map<std::string, bool> nodes_;
  bool arm_known_ = false;
  RecorderModes recorder_modes_;
  FollowerModes follower_modes_;
  StatusChange change_;
  EventBudget budget_{kEventRate, kEventBurst};

  ros::Publisher events_pub_, position_pub_, status_pub_;
  ros::Subscriber log_sub_, joint_sub_;
  ros::WallTimer position_timer_, nodes_timer_, status_timer_;
};

}  // namespace velantor::feedback
