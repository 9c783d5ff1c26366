// FollowJointTrajectory goals as a joint trajectory controller judges them: which goals it
// accepts, the goal tolerances in force for a goal, and whether the arm has arrived.
//
// Plain functions of messages and numbers, without topics, servers or clocks, so that the
// simulated arm's action servers and the unit tests share them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <control_msgs/FollowJointTrajectoryGoal.h>

namespace velantor::sim {

// Tolerances at the end of a goal. A value of 0 is not checked.
struct GoalTolerances {
  std::vector<double> position;  // rad, per arm joint: largest distance from the final point
  std::vector<double> velocity;  // rad/s, per arm joint: largest speed once there
  double goal_time = 0.0;        // s after the trajectory's end to get within the tolerances
};

// The same tolerances for every joint of the arm.
GoalTolerances uniformTolerances(std::size_t joints, double position, double velocity, double goal_time);

// FollowJointTrajectoryResult::SUCCESSFUL when a controller of `joints` accepts the goal;
// otherwise INVALID_JOINTS (a joint it does not have, one named twice, or, unless
// allow_partial, one left out) or INVALID_GOAL (a point whose values do not match the joint
// names or are not numbers, times that do not increase), with the reason in *why. A goal
// without points is valid: it stops the arm where it is.
int32_t checkGoal(const control_msgs::FollowJointTrajectoryGoal& goal, const std::vector<std::string>& joints,
                  bool allow_partial, std::string* why);

// The controller's defaults with the goal's own goal tolerances applied, by joint name: a
// positive value replaces the default, -1 removes the check, 0 keeps the default. The same
// rules for goal_time_tolerance. Names the controller does not have are ignored.
GoalTolerances goalTolerances(const control_msgs::FollowJointTrajectoryGoal& goal,
                              const std::vector<std::string>& joints, const GoalTolerances& defaults);

enum class Arrival { kMoving, kArrived, kMissed };

// Judges the arm `since_end` seconds after the trajectory's end (negative: still before it).
// kArrived once the end has passed and every joint is within its tolerances of `target`;
// kMissed when they are still not met goal_time after the end (the reason, naming the first
// joint outside, in *why); kMoving otherwise.
Arrival checkArrival(const std::vector<std::string>& joints, const std::vector<double>& positions,
                     const std::vector<double>& velocities, const std::vector<double>& target,
                     const GoalTolerances& tolerances, double since_end, std::string* why);

}  // namespace velantor::sim
