// The motion calls of playback: everything the playback step asks of the arm's planning group,
// so that the step's rules (groups, approach, partial groups, re-timing, resume) can be run
// against something other than a move group. The node plays through MoveGroupMotion, which
// forwards each call to its MoveGroupInterface.
#pragma once

#include <string>
#include <vector>

#include <geometry_msgs/Pose.h>
#include <moveit/robot_model/robot_model.h>
#include <moveit/robot_state/robot_state.h>
#include <moveit/utils/moveit_error_code.h>
#include <moveit_msgs/MoveItErrorCodes.h>
#include <moveit_msgs/RobotTrajectory.h>

namespace moveit::planning_interface {
class MoveGroupInterface;
}

namespace velantor {

// The planning group's settings for the motions that follow.
struct MotionSettings {
  double velocity_scaling = 1.0;
  double acceleration_scaling = 1.0;
  double planning_time = 5.0;               // s
  double goal_position_tolerance = 1e-4;    // m
  double goal_orientation_tolerance = 0.0;  // rad; 0 leaves the group's as it is
};

class PlaybackMotion {
 public:
  virtual ~PlaybackMotion() = default;

  // The planning group: its robot model, name, end-effector link and planning frame.
  virtual moveit::core::RobotModelConstPtr robotModel() const = 0;
  virtual const std::string& groupName() const = 0;
  virtual const std::string& endEffectorLink() const = 0;
  virtual const std::string& planningFrame() const = 0;

  // The arm's current state; null when it is not known.
  virtual moveit::core::RobotStatePtr currentState() = 0;

  virtual void configure(const MotionSettings& settings) = 0;

  // A cartesian path of the end effector from the arm's current state through waypoints (bare
  // poses in the planning frame), in steps of at most eef_step, without a jump test and without
  // collision checking. Returns the fraction of the path achieved (negative when it could not be
  // computed), with the error code in *error_code.
  virtual double cartesianPath(const std::vector<geometry_msgs::Pose>& waypoints, double eef_step,
                               moveit_msgs::RobotTrajectory& trajectory, moveit_msgs::MoveItErrorCodes* error_code) = 0;

  // A joint-space motion from the arm's current state to target, a pose of the end effector in
  // the planning frame, into trajectory.
  virtual moveit::core::MoveItErrorCode planToPose(const geometry_msgs::Pose& target,
                                                   moveit_msgs::RobotTrajectory& trajectory) = 0;

  // Moves the arm along trajectory and returns once the motion has ended: SUCCESS, PREEMPTED
  // after stop(), or the failure. May run on a thread of its own while the caller goes on; only
  // stop() is called meanwhile.
  virtual moveit::core::MoveItErrorCode execute(const moveit_msgs::RobotTrajectory& trajectory) = 0;

  // Stops the motion that execute() is carrying out, at once.
  virtual void stop() = 0;
};

// The motion calls on a move group (which outlives it).
class MoveGroupMotion : public PlaybackMotion {
 public:
  explicit MoveGroupMotion(moveit::planning_interface::MoveGroupInterface& move_group) : move_group_(move_group) {}

  moveit::planning_interface::MoveGroupInterface& moveGroup() const { return move_group_; }

  moveit::core::RobotModelConstPtr robotModel() const override;
  const std::string& groupName() const override;
  const std::string& endEffectorLink() const override;
  const std::string& planningFrame() const override;
  moveit::core::RobotStatePtr currentState() override;
  void configure(const MotionSettings& settings) override;
  double cartesianPath(const std::vector<geometry_msgs::Pose>& waypoints, double eef_step,
                       moveit_msgs::RobotTrajectory& trajectory, moveit_msgs::MoveItErrorCodes* error_code) override;
  moveit::core::MoveItErrorCode planToPose(const geometry_msgs::Pose& target,
                                           moveit_msgs::RobotTrajectory& trajectory) override;
  moveit::core::MoveItErrorCode execute(const moveit_msgs::RobotTrajectory& trajectory) override;
  void stop() override;

 private:
  moveit::planning_interface::MoveGroupInterface& move_group_;
};

}  // namespace velantor
