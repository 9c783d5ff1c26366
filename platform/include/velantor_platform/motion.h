// Motion of a planning group: straight cartesian paths through waypoints, joint-space motion
// between two states, and the time parameterisation of both.
#pragma once

#include <string>
#include <vector>

#include <geometry_msgs/Pose.h>
#include <moveit/robot_state/robot_state.h>
#include <trajectory_msgs/JointTrajectory.h>

namespace velantor::platform {

// Settings of the time parameterisation.
struct TimingLimits {
  // Fraction of the URDF velocity limits the trajectory may use, in (0, 1].
  double velocity_scaling = 1.0;
  // Fraction of the acceleration limits, in (0, 1]. A joint without an acceleration limit in the
  // model gets default_acceleration rad/s^2 (m/s^2 for prismatic joints), the planning library's
  // default.
  double acceleration_scaling = 1.0;
  double default_acceleration = 1.0;
};

// A path in joint space: the group's values at each point (the group's variable order).
typedef std::vector<std::vector<double>> JointPath;

// Cartesian path of the group's tip link from its pose in start_state through each waypoint
// (model frame), as the planning library's cartesian interpolation builds it. path receives the
// start values first. Towards each waypoint, from the pose the tip has reached, the position is
// interpolated linearly and the orientation by slerp in floor(distance / eef_step) + 1 equal
// steps (the orientation does not add steps; a waypoint at the tip's pose is one step to the
// same place), each solved by inverse kinematics (one attempt) seeded with the previous step's
// solution; the path stops at the first step without a solution. When jump_threshold > 0, the
// path is then cut before the first step whose joint-space distance exceeds jump_threshold
// times the mean step distance (a branch change).
// Returns the fraction achieved, per waypoint: each waypoint reached counts 1 / waypoints, the
// one where the path stops the part of its steps solved, all times the part the jump test
// kept; 0 for no waypoints (and an empty path). -1.0 with *error set for bad arguments (null
// group, eef_step <= 0, a non-finite or non-normalisable waypoint).
double computeCartesianPath(const moveit::core::RobotState& start_state, const moveit::core::JointModelGroup* group,
                            const std::vector<geometry_msgs::Pose>& waypoints, double eef_step, double jump_threshold,
                            JointPath& path, std::string* error = nullptr);

// Joint-space motion from start to goal (group values; each joint moves the direct way, no
// 2*pi unwrapping), sampled so that no joint moves more than max_joint_step rad per point.
// The first entry is start and the last goal. Throws std::invalid_argument on a size mismatch.
JointPath interpolateJointMotion(const moveit::core::JointModelGroup* group, const std::vector<double>& start,
                                 const std::vector<double>& goal, double max_joint_step = 0.05);

// Times the path: every joint stays within its velocity limit times velocity_scaling and its
// acceleration limit times acceleration_scaling, starting and ending at rest. Fills
// joint_names (the group's variable names), and per point positions, velocities,
// accelerations and time_from_start (0 at the first point, strictly increasing). Returns false
// with *error set for an empty path, a point of the wrong size or a scaling outside (0, 1].
bool timeParameterize(const moveit::core::JointModelGroup* group, const JointPath& path, const TimingLimits& limits,
                      trajectory_msgs::JointTrajectory& trajectory, std::string* error = nullptr);

// Joint-space motion from start_state's group values to goal (group values), timed: the
// trajectory used for plan / move to a joint or pose target.
bool planJointMotion(const moveit::core::RobotState& start_state, const moveit::core::JointModelGroup* group,
                     const std::vector<double>& goal, const TimingLimits& limits,
                     trajectory_msgs::JointTrajectory& trajectory, std::string* error = nullptr);

// Group values that put the tip link at pose (model frame), nearest to start_state's values;
// the IK solution used for plan / move to a pose target. False when there is none.
bool solvePoseTarget(const moveit::core::RobotState& start_state, const moveit::core::JointModelGroup* group,
                     const geometry_msgs::Pose& pose, std::vector<double>& solution, double timeout = 0.1);

}  // namespace velantor::platform
