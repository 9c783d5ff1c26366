// The trajectories of playback, built from the robot model alone (no move group, no node): the
// joint-space waypoints of a group of taught points, and the timing of a group's trajectory at
// the playback's speed.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include <geometry_msgs/Pose.h>
#include <moveit/robot_model/robot_model.h>
#include <moveit/robot_state/robot_state.h>
#include <moveit_msgs/RobotTrajectory.h>

namespace velantor {

// Playback times every group's trajectory at these scalings of the joints' velocity and
// acceleration limits. The acceleration scaling matches the velocity scaling, the default of
// the planning library's own configurations: a replay speeds up and slows down as gently as it
// moves, and each group starts and ends at rest.
constexpr double kPlayVelocityScaling = 0.1;
constexpr double kPlayAccelerationScaling = 0.1;

// Times trajectory (the joint positions of its points are kept) at kPlayVelocityScaling and
// kPlayAccelerationScaling of the limits of model's joints, for the planning group named group.
// A point that repeats the one before it (a path whose first waypoint is where the arm stands)
// gets no time of its own from the timing and is left out: it moves nothing, and a trajectory
// controller refuses points whose times do not increase. An empty trajectory stays empty.
// False when the trajectory cannot be timed (a joint without limits, for example).
bool retimeForPlayback(const moveit::core::RobotModelConstPtr& model, const std::string& group,
                       moveit_msgs::RobotTrajectory& trajectory);

// The joint-space waypoints through poses (model frame, each with the tool orientation it is to
// have): trajectory receives the group's variable names and, as its points (positions only, not
// timed), start's group values followed by one inverse kinematics solution per pose. Each pose
// is solved from the solution before it (the first from start) with the group's solver and its
// default timeout, so that a solver that returns the solution nearest its seed keeps the arm on
// one branch from point to point. Solving stops at the first pose without a solution.
// Returns the number of poses solved: poses.size() when every one has a solution, otherwise the
// index of the first one without (the trajectory then ends at the pose before it). group is
// one of start's model.
std::size_t jointWaypoints(const moveit::core::RobotState& start, const moveit::core::JointModelGroup* group,
                           const std::vector<geometry_msgs::Pose>& poses, moveit_msgs::RobotTrajectory* trajectory);

}  // namespace velantor
