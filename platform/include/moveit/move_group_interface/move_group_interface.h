// Move group interface of one planning group: current state from the arm's joint states,
// pose targets, joint-space plans, cartesian paths, and execution on the trajectory controller.
//
// Like the planning library's client, the interface has no thread of its own: it receives
// "joint_states" through the callback queue of the node handle it is given
// (Options::node_handle_, the global queue by default), and the program must serve that queue
// (a ros::AsyncSpinner) for getCurrentState, getCurrentPose, execute, and plans and cartesian
// paths from the current state. Every wait it makes is bounded: a wait that fails is logged
// with its cause (for example that the queue is not being served) and reported to the caller.
//
// Construction reads the robot model from the description parameters (robot_description and
// robot_description_semantic) at once, as the library's client does, and fails at once without
// them. Planning and execution run in this process in place of the move_group node, so there is
// no server to wait for. Joint acceleration limits and the default scaling factors are read as
// the planning library reads them, from robot_description_planning (joint_limits.yaml).
//
// Log lines go to the loggers of the library's parts ("ros.moveit_ros_planning_interface.
// move_group_interface" for the client's own, those of move_group's parts for what move_group
// would log in its process), never under the package logger of the program that uses it.
//
// The execution's settings (the controller's command topic, the goal and start tolerances, the
// timeout) are parameters under /velantor_motion/, read at construction: docs/configuration.md,
// "Motion stand-ins".
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <Eigen/Geometry>
#include <geometry_msgs/Pose.h>
#include <geometry_msgs/PoseStamped.h>
#include <moveit/robot_model/robot_model.h>
#include <moveit/robot_state/robot_state.h>
#include <moveit/utils/moveit_error_code.h>
#include <moveit_msgs/MoveItErrorCodes.h>
#include <moveit_msgs/RobotState.h>
#include <moveit_msgs/RobotTrajectory.h>
#include <ros/ros.h>

namespace tf2_ros {
class Buffer;
}

namespace moveit {
namespace planning_interface {

// The error code's former home, kept for code written against it.
using MoveItErrorCode [[deprecated("Use moveit::core::MoveItErrorCode")]] = moveit::core::MoveItErrorCode;

class MoveGroupInterface {
 public:
  static const std::string ROBOT_DESCRIPTION;

  struct Options {
    Options(std::string group_name, std::string desc = ROBOT_DESCRIPTION,
            ros::NodeHandle node_handle = ros::NodeHandle())
        : group_name_(std::move(group_name)), robot_description_(std::move(desc)), node_handle_(node_handle) {}
    std::string group_name_;
    std::string robot_description_;
    moveit::core::RobotModelConstPtr robot_model_;
    ros::NodeHandle node_handle_;
  };

  struct Plan {
    moveit_msgs::RobotState start_state_;
    moveit_msgs::RobotTrajectory trajectory_;
    double planning_time_ = 0.0;
  };

  // Loads the robot model from the description parameters, without waiting. As the library's
  // client, throws std::runtime_error at once when the model cannot be built (FATAL "Unable to
  // construct robot model. Please make sure all needed information is on the parameter
  // server.", after the model loader's own ERROR) or has no group of that name (FATAL "Group
  // '<name>' was not found."), and "Unable to connect to move_group action server 'move_group'
  // within allotted time (<wait_for_servers>s)" when the node is already shut down. Logs "Ready
  // to take commands for planning group <group>." when done.
  explicit MoveGroupInterface(const std::string& group,
                              const std::shared_ptr<tf2_ros::Buffer>& tf_buffer = std::shared_ptr<tf2_ros::Buffer>(),
                              const ros::WallDuration& wait_for_servers = ros::WallDuration());
  explicit MoveGroupInterface(const Options& opt,
                              const std::shared_ptr<tf2_ros::Buffer>& tf_buffer = std::shared_ptr<tf2_ros::Buffer>(),
                              const ros::WallDuration& wait_for_servers = ros::WallDuration());
  ~MoveGroupInterface();
  MoveGroupInterface(const MoveGroupInterface&) = delete;
  MoveGroupInterface& operator=(const MoveGroupInterface&) = delete;

  // --- model ---
  const std::string& getName() const;
  moveit::core::RobotModelConstPtr getRobotModel() const;
  const std::vector<std::string>& getJointModelGroupNames() const;
  // The group's active joints, base to tip.
  const std::vector<std::string>& getJointNames() const;
  const std::vector<std::string>& getVariableNames() const;
  unsigned int getVariableCount() const;
  const std::vector<std::string>& getLinkNames() const;
  ros::NodeHandle& getNodeHandle();

  // --- frames ---
  // Frame of poses and targets: the model frame ("world").
  const std::string& getPlanningFrame() const;
  // Tip link of the group unless set otherwise.
  const std::string& getEndEffectorLink() const;
  bool setEndEffectorLink(const std::string& end_effector_link);
  const std::string& getPoseReferenceFrame() const;
  void setPoseReferenceFrame(const std::string& pose_reference_frame);

  // --- current state ---
  // Starts listening to "joint_states" (done at construction) and waits up to wait seconds
  // for a complete joint state. True whether or not one came, as in the library.
  bool startStateMonitor(double wait = 1.0);
  // State of the arm, waiting up to wait seconds for a complete joint state; null when none
  // came (logged).
  moveit::core::RobotStatePtr getCurrentState(double wait = 1);
  // The group's joint values; empty when the state is not known.
  std::vector<double> getCurrentJointValues() const;
  // Pose of the link (the end-effector link when empty) in the planning frame, stamped now; the
  // identity pose (at the origin) when the state is not known.
  geometry_msgs::PoseStamped getCurrentPose(const std::string& end_effector_link = "") const;

  // --- targets ---
  bool setPoseTarget(const geometry_msgs::PoseStamped& target, const std::string& end_effector_link = "");
  bool setPoseTarget(const geometry_msgs::Pose& target, const std::string& end_effector_link = "");
  bool setPoseTarget(const Eigen::Isometry3d& target, const std::string& end_effector_link = "");
  // The pose target of the link; an identity pose in the planning frame when none is set.
  const geometry_msgs::PoseStamped& getPoseTarget(const std::string& end_effector_link = "") const;
  void clearPoseTarget(const std::string& end_effector_link = "");
  void clearPoseTargets();
  bool setJointValueTarget(const std::vector<double>& group_variable_values);
  bool setJointValueTarget(const moveit::core::RobotState& robot_state);
  bool setApproximateJointValueTarget(const geometry_msgs::Pose& eef_pose, const std::string& end_effector_link = "");

  // --- settings ---
  void setMaxVelocityScalingFactor(double max_velocity_scaling_factor);
  void setMaxAccelerationScalingFactor(double max_acceleration_scaling_factor);
  void setPlanningTime(double seconds);
  double getPlanningTime() const;
  void setNumPlanningAttempts(unsigned int num_planning_attempts);
  void setGoalTolerance(double tolerance);
  void setGoalJointTolerance(double tolerance);
  void setGoalPositionTolerance(double tolerance);
  void setGoalOrientationTolerance(double tolerance);
  double getGoalJointTolerance() const;
  double getGoalPositionTolerance() const;
  double getGoalOrientationTolerance() const;

  // --- start state ---
  void setStartState(const moveit_msgs::RobotState& start_state);
  void setStartState(const moveit::core::RobotState& start_state);
  void setStartStateToCurrentState();

  // --- planning and execution ---
  // Joint-space motion from the start state to the target (for a pose target: the inverse
  // kinematics solution nearest the start state).
  moveit::core::MoveItErrorCode plan(Plan& plan);
  // plan() and then execute() of the result.
  moveit::core::MoveItErrorCode move();
  // Sends the trajectory to the trajectory controller and waits until the arm's joint states
  // reach its final point, or until the execution times out or ROS shuts down. Returns what the
  // library's execution action gives: SUCCESS; PREEMPTED after stop(); TIMED_OUT; CONTROL_FAILED
  // for every other failure: no full joint state of the arm within 1 s, a first point farther
  // than the start tolerance from the arm (neither is sent), no controller, a joint the robot
  // lacks. An empty trajectory succeeds once the arm's state is known. Every result but SUCCESS
  // is logged as the client logs it: "ABORTED: Timeout reached", "PREEMPTED: Preempted" ...
  moveit::core::MoveItErrorCode execute(const Plan& plan);
  moveit::core::MoveItErrorCode execute(const moveit_msgs::RobotTrajectory& trajectory);
  // As the library's client: publishes "stop" on trajectory_execution_event, and the execution
  // stops. An execute() running in another thread holds the arm where it is (an empty trajectory
  // to the controller) and returns PREEMPTED at once; without one nothing is sent to the arm.
  void stop();

  // Straight-line path of the end effector from the start state through the waypoints (in the
  // pose reference frame), as the planning library computes it: the start state is the first
  // point; towards each waypoint the pose is interpolated in floor(distance / eef_step) + 1
  // equal steps (so a waypoint at the current pose adds one point there), each solved by
  // inverse kinematics seeded with the previous step. Returns the fraction of the path
  // achieved, counted per waypoint (a waypoint reached in full counts 1 / waypoints, the one
  // where the path stops the part of its steps reached), or -1.0 when it could not be computed
  // (see error_code; the trajectory is then left as it was). As the library's client it logs
  // nothing about the fraction: the caller has the return value. The trajectory is timed at full speed (velocity and
  // acceleration scaling 1.0) whatever setMaxVelocityScalingFactor says: re-time it with trajectory_processing to move
  // slower. There are no collision objects in this cell, so avoid_collisions changes nothing.
  double computeCartesianPath(const std::vector<geometry_msgs::Pose>& waypoints, double eef_step,
                              moveit_msgs::RobotTrajectory& trajectory, bool avoid_collisions = true,
                              moveit_msgs::MoveItErrorCodes* error_code = nullptr);
  // The same with a jump threshold: above 0, the path is cut before the first step that moves
  // the joints more than jump_threshold times the mean step (0 leaves the test off).
  [[deprecated("Drop jump_threshold")]] double computeCartesianPath(
      const std::vector<geometry_msgs::Pose>& waypoints, double eef_step, double jump_threshold,
      moveit_msgs::RobotTrajectory& trajectory, bool avoid_collisions = true,
      moveit_msgs::MoveItErrorCodes* error_code = nullptr);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

typedef std::shared_ptr<MoveGroupInterface> MoveGroupInterfacePtr;
typedef std::shared_ptr<const MoveGroupInterface> MoveGroupInterfaceConstPtr;

}  // namespace planning_interface
}  // namespace moveit
