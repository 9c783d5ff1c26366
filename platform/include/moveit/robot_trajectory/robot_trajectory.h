// A trajectory of robot states of one planning group: a state per waypoint and the time from
// the previous waypoint, converted from and to the moveit_msgs/RobotTrajectory message.
//
// The waypoints' joint velocities and accelerations are kept by the trajectory alongside the
// states (the states hold positions only); they come from the message or from a time
// parameterisation and go into the message that getRobotTrajectoryMsg writes.
#pragma once

#include <cstddef>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include <moveit/robot_model/robot_model.h>
#include <moveit/robot_state/robot_state.h>
#include <moveit_msgs/RobotState.h>
#include <moveit_msgs/RobotTrajectory.h>
#include <trajectory_msgs/JointTrajectory.h>

namespace trajectory_processing {
class IterativeParabolicTimeParameterization;
}

namespace robot_trajectory {

class RobotTrajectory {
 public:
  // group may be empty: the trajectory then covers every active joint of the model.
  RobotTrajectory(const moveit::core::RobotModelConstPtr& robot_model, const std::string& group);
  RobotTrajectory(const moveit::core::RobotModelConstPtr& robot_model, const moveit::core::JointModelGroup* group);
  // A copy shares the other's waypoint states unless deepcopy is set.
  RobotTrajectory(const RobotTrajectory& other, bool deepcopy = false);
  RobotTrajectory& operator=(const RobotTrajectory& other) = default;

  const moveit::core::RobotModelConstPtr& getRobotModel() const { return robot_model_; }
  // Null when the trajectory covers the whole model.
  const moveit::core::JointModelGroup* getGroup() const { return group_; }
  const std::string& getGroupName() const;
  void setGroupName(const std::string& group_name);

  std::size_t getWayPointCount() const { return waypoints_.size(); }
  bool empty() const { return waypoints_.empty(); }
  const moveit::core::RobotState& getWayPoint(std::size_t index) const { return *waypoints_.at(index); }
  const moveit::core::RobotState& getFirstWayPoint() const { return *waypoints_.front(); }
  const moveit::core::RobotState& getLastWayPoint() const { return *waypoints_.back(); }
  moveit::core::RobotStatePtr& getWayPointPtr(std::size_t index) { return waypoints_.at(index); }
  moveit::core::RobotStatePtr& getFirstWayPointPtr() { return waypoints_.front(); }
  moveit::core::RobotStatePtr& getLastWayPointPtr() { return waypoints_.back(); }

  // Seconds from the previous waypoint (the first waypoint's is its time from the start).
  const std::deque<double>& getWayPointDurations() const { return duration_from_previous_; }
  double getWayPointDurationFromPrevious(std::size_t index) const;
  void setWayPointDurationFromPrevious(std::size_t index, double value);
  // Sum of the durations up to and including the waypoint (the last one past the end).
  double getWayPointDurationFromStart(std::size_t index) const;
  // Time of the last waypoint from the start.
  double getDuration() const;
  double getAverageSegmentDuration() const;

  // Appends a copy of state (or the state itself), reached dt seconds after the previous one.
  void addSuffixWayPoint(const moveit::core::RobotState& state, double dt);
  void addSuffixWayPoint(const moveit::core::RobotStatePtr& state, double dt);
  void addPrefixWayPoint(const moveit::core::RobotState& state, double dt);
  void insertWayPoint(std::size_t index, const moveit::core::RobotState& state, double dt);
  void clear();
  void swap(RobotTrajectory& other);
  void reverse();

  // Makes the values of continuous joints run on without jumps of 2*pi between waypoints.
  void unwind();

  // The group's single-variable active joints, base to tip (the model's without a group): one
  // point per waypoint with positions, the velocities and accelerations where the waypoints
  // have them, and the time from the start. joint_filter, when not empty, keeps only the
  // joints it names. The header carries the model frame.
  void getRobotTrajectoryMsg(moveit_msgs::RobotTrajectory& trajectory,
                             const std::vector<std::string>& joint_filter = std::vector<std::string>()) const;

  // Replaces the waypoints by the points of trajectory: each a copy of reference_state with the
  // named joints set (velocities and accelerations too where the point has them), timed by the
  // points' time from start. A joint name the model lacks throws std::out_of_range.
  void setRobotTrajectoryMsg(const moveit::core::RobotState& reference_state,
                             const trajectory_msgs::JointTrajectory& trajectory);
  void setRobotTrajectoryMsg(const moveit::core::RobotState& reference_state,
                             const moveit_msgs::RobotTrajectory& trajectory);
  // The same with the joints of state applied to the reference first.
  void setRobotTrajectoryMsg(const moveit::core::RobotState& reference_state, const moveit_msgs::RobotState& state,
                             const moveit_msgs::RobotTrajectory& trajectory);

 private:
  friend class trajectory_processing::IterativeParabolicTimeParameterization;

  // Velocities and accelerations of one waypoint, one per model variable; empty when unknown.
  struct Derivatives {
    std::vector<double> velocities;
    std::vector<double> accelerations;
  };

  // The single-variable joints the trajectory covers, in the order of the message.
  std::vector<const moveit::core::JointModel*> joints() const;

  moveit::core::RobotModelConstPtr robot_model_;
  const moveit::core::JointModelGroup* group_ = nullptr;
  std::deque<moveit::core::RobotStatePtr> waypoints_;
  std::deque<Derivatives> derivatives_;
  std::deque<double> duration_from_previous_;
};

typedef std::shared_ptr<RobotTrajectory> RobotTrajectoryPtr;
typedef std::shared_ptr<const RobotTrajectory> RobotTrajectoryConstPtr;

}  // namespace robot_trajectory
