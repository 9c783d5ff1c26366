// ROS plumbing shared by the move group interface, the scene monitor and the visual tools:
// the robot model from the description parameters and a joint state listener on the callback
// queue of a node handle.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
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

namespace velantor::platform {

// Full names of the loggers of the planning library's parts that these stand-ins replace. Their
// lines go where the library's own go, not under the package logger of the node that uses them:
// a node that raises its own logger to DEBUG (the recorder does) sees no more of them than it
// would on the installed stack.
inline constexpr const char* kClientLog = "ros.moveit_ros_planning_interface.move_group_interface";
inline constexpr const char* kExecutionLog = "ros.moveit_ros_planning.trajectory_execution_manager";
inline constexpr const char* kMoveGroupLog = "ros.moveit_ros_move_group.move_group";
inline constexpr const char* kModelLoaderLog = "ros.moveit_ros_planning.rdf_loader";
inline constexpr const char* kSceneMonitorLog = "ros.moveit_ros_planning.planning_scene_monitor";
inline constexpr const char* kStateMonitorLog = "ros.moveit_ros_planning.current_state_monitor";

// The robot description texts: the URDF in `description` (searched upwards from the node's
// private namespace) and the SRDF beside it, in the name found with "_semantic" appended, with
// the names they were read from.
struct RobotDescription {
  std::string urdf_key, urdf;
  std::string srdf_key, srdf;
  bool complete() const { return !urdf.empty() && !srdf.empty(); }
};

// Looks the texts up once; what is found is kept in *found.
void readRobotDescription(const std::string& description, RobotDescription* found);

// The model of the description, with the joint limits of <urdf key>_planning/joint_limits
// (joint_limits.yaml) applied as the planning library's model loader applies them, and (unless
// kinematics is false) each planning group's IK solver of the cell's kinematics configuration.
// Null with the reason in *error.
moveit::core::RobotModelPtr buildRobotModel(const RobotDescription& description, std::string* error,
                                            bool kinematics = true);

// Reads the description once and builds it, as the planning library's robot model loader does:
// no wait, and a missing or unusable parameter is logged as that loader logs it ("Robot model
// parameter not found! Did you remap 'robot_description'?"), with the stand-in's reason in a
// second line where it has one. Each planning group gets the IK solver that
// <description>_kinematics/<group>/kinematics_solver names (none where nothing is configured).
// Null when the model cannot be built.
moveit::core::RobotModelPtr loadRobotModelFromParams(const std::string& description);

// Seconds left until deadline on the wall clock, at least 0.
double secondsLeft(const ros::WallTime& deadline);

// Latest joint values of the arm, received through the callback queue of the node handle it is
// given: whoever owns that queue must serve it (a spinner), this class has no thread of its
// own. A state is complete once every variable of the model has been received. `queue_owner`
// names the queue's owner in the reasons given for a failed wait ("the move group's node
// handle").
class JointStateListener {
 public:
  JointStateListener(ros::NodeHandle nh, const std::string& topic, moveit::core::RobotModelConstPtr model,
                     std::string queue_owner);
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
  // The topic as resolved ("/joint_states").
  const std::string& topic() const { return topic_; }

  // Joint state callbacks run so far; taken before a wait, it lets whyNoState() tell whether
  // any came during the wait.
  std::uint64_t callbacks() const { return callbacks_.load(); }
  // Why no fitting state came since `callbacks_before` was taken: nothing publishes, the queue
  // is not being served, joints missing, or the states stopped.
  std::string whyNoState(std::uint64_t callbacks_before) const;

 private:
  void onJointState(const sensor_msgs::JointState::ConstPtr& msg);

  moveit::core::RobotModelConstPtr model_;
  std::string topic_;
  std::string queue_owner_;
  ros::NodeHandle nh_;
  ros::Subscriber sub_;
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<double> positions_;
  std::vector<bool> received_;
  std::size_t missing_;
  ros::Time received_at_;
  std::atomic<std::uint64_t> callbacks_{0};
};

}  // namespace velantor::platform
