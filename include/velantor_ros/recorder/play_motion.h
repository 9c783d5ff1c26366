// The trajectories of playback, built from the robot model alone (no move group, no node): the
// joint-space waypoints of a group of taught points, the timing of a group's trajectory at the
// playback's speed, and when the timed trajectory passes each of the group's points.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include <Eigen/Core>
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

// A trajectory point counts as passing a taught point when the tool there is this close to it. A
// point that the trajectory was planned through lies on it (a cartesian path ends each of its
// straight segments on its waypoint; a joint-space trajectory has one point per solution), so
// this only absorbs the solver's precision.
constexpr double kPassTolerance = 0.001;  // m

// Which point of a trajectory passes each of a group's taught points. tool[j] is where the tool
// stands at trajectory point j; waypoints are the taught points in the order the trajectory goes
// through them. For each waypoint, the search starts at the trajectory point found for the one
// before (the first at point 0), so that a path that comes back to a place it has passed
// (a closed contour) is matched where it comes back: the first point within tolerance of the
// waypoint, or of the points within tolerance that follow it the nearest one; when no point
// from there on comes within tolerance, the nearest of them. Returns one index per waypoint,
// never decreasing; empty when tool is.
std::vector<std::size_t> passingPoints(const std::vector<Eigen::Vector3d>& tool,
                                       const std::vector<Eigen::Vector3d>& waypoints,
                                       double tolerance = kPassTolerance);

// The times from its start (s) at which a timed trajectory passes each of waypoints: the
// positions of the link tip (model frame) at the trajectory's points, from the forward kinematics
// of model, matched to the waypoints' positions by passingPoints. Empty when the trajectory has
// no points or model has no link tip.
std::vector<double> waypointTimes(const moveit::core::RobotModelConstPtr& model, const std::string& tip,
                                  const moveit_msgs::RobotTrajectory& trajectory,
                                  const std::vector<geometry_msgs::Pose>& waypoints);

}  // namespace velantor
