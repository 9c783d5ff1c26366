/*
 * Turns tool poses into a timed joint trajectory and finds when the tool passes given waypoints.
 * jointWaypoints solves the poses into joint points without stamps, and retimeForPlayback gives
 * such points their times. As retiming can drop points, a pose's index need not match its point's,
 * so waypointTimes runs forward kinematics on each point and lets passingPoints match by tool
 * position.
 */
#include <limits>

#include <moveit/robot_trajectory/robot_trajectory.h>
#include <moveit/trajectory_processing/iterative_time_parameterization.h>
#include <velantor_ros/recorder/play_motion.h>

namespace velantor {

// Works on a copy, so a false return leaves the trajectory as it was. An empty trajectory counts
// as success.
bool retimeForPlayback(const moveit::core::RobotModelConstPtr& model, const std::string& group,
                       moveit_msgs::RobotTrajectory& trajectory) {
  if (trajectory.joint_trajectory.points.empty()) return true;
  robot_trajectory::RobotTrajectory timed(model, group);
  moveit::core::RobotState reference(model);  // for joints outside the group, if any
  reference.setToDefaultValues();
  timed.setRobotTrajectoryMsg(reference, trajectory);
  trajectory_processing::IterativeParabolicTimeParameterization timing;
  if (!timing.computeTimeStamps(timed, kPlayVelocityScaling, kPlayAccelerationScaling)) return false;
  timed.getRobotTrajectoryMsg(trajectory);
  auto& points = trajectory.joint_trajectory.points;
  // Stamps must strictly increase: 0, 0, 0.4 becomes 0, 0.4. After an erase k stays put, since the
  // next point has moved into its place.
  for (std::size_t k = 1; k < points.size();) {
    if (points[k].time_from_start <= points[k - 1].time_from_start)
      points.erase(points.begin() + static_cast<long>(k));
    else
      ++k;
  }
  return true;
}

// Stops at the first pose without a solution. The trajectory then holds the start plus the solved
// poses, so a result below poses.size() means a partial path.
std::size_t jointWaypoints(const moveit::core::RobotState& start, const moveit::core::JointModelGroup* group,
                           const std::vector<geometry_msgs::Pose>& poses, moveit_msgs::RobotTrajectory* trajectory) {
  trajectory_msgs::JointTrajectory& jt = trajectory->joint_trajectory;
  jt.joint_names = group->getVariableNames();
  jt.points.clear();
  jt.points.reserve(poses.size() + 1);
  // The solver searches from the state's values: after each solution they are that solution,
  // the seed of the next pose.
  moveit::core::RobotState state(start);
  trajectory_msgs::JointTrajectoryPoint point;
  state.copyJointGroupPositions(group, point.positions);
  jt.points.push_back(point);
  std::size_t solved = 0;
  for (const geometry_msgs::Pose& pose : poses) {
    if (!state.setFromIK(group, pose)) break;
    state.copyJointGroupPositions(group, point.positions);
    jt.points.push_back(point);
    ++solved;
  }
  return solved;
}

// Gives one index into tool per waypoint, never decreasing. With tool x at 0, 1, 2, 1, 0,
// waypoints 0, 2, 0 and tolerance 0.1, the result is 0, 2, 4.
std::vector<std::size_t> passingPoints(const std::vector<Eigen::Vector3d>& tool,
                                       const std::vector<Eigen::Vector3d>& waypoints, double tolerance) {
  std::vector<std::size_t> out;
  if (tool.empty()) return out;
  out.reserve(waypoints.size());
  std::size_t from = 0;
  for (const Eigen::Vector3d& w : waypoints) {
    std::size_t best = from;
    double best_distance = std::numeric_limits<double>::infinity();
    bool within = false;
    // If no point comes within tolerance, the scan runs to the end and the nearest remaining point
    // is taken.
    for (std::size_t j = from; j < tool.size(); ++j) {
      const double d = (tool[j] - w).norm();
      if (within && d > tolerance) break;  // the run of points at the waypoint is over
      if (d <= tolerance) within = true;
      if (d < best_distance) {
        best_distance = d;
        best = j;
      }
    }
    out.push_back(best);
    // Starting at best, not after it, lets repeated waypoints share one point.
    from = best;
  }
  return out;
}

std::vector<double> waypointTimes(const moveit::core::RobotModelConstPtr& model, const std::string& tip,
                                  const moveit_msgs::RobotTrajectory& trajectory,
                                  const std::vector<geometry_msgs::Pose>& waypoints) {
  const trajectory_msgs::JointTrajectory& jt = trajectory.joint_trajectory;
  // Past this check there is one time per waypoint, in the same order.
  if (jt.points.empty() || !model || !model->hasLinkModel(tip)) return {};
  moveit::core::RobotState state(model);
  state.setToDefaultValues();
  std::vector<Eigen::Vector3d> tool;
  tool.reserve(jt.points.size());
  for (const trajectory_msgs::JointTrajectoryPoint& p : jt.points) {
    for (std::size_t j = 0; j < jt.joint_names.size() && j < p.positions.size(); ++j)
      state.setVariablePosition(jt.joint_names[j], p.positions[j]);
    // Positions are in the model's frame, so the waypoints must be too.
    tool.push_back(state.getGlobalLinkTransform(tip).translation());
  }
  std::vector<Eigen::Vector3d> taught;
  taught.reserve(waypoints.size());
  for (const geometry_msgs::Pose& w : waypoints) taught.emplace_back(w.position.x, w.position.y, w.position.z);
  std::vector<double> times;
  times.reserve(waypoints.size());
  for (std::size_t j : passingPoints(tool, taught)) times.push_back(jt.points[j].time_from_start.toSec());
  return times;
}

}  // namespace velantor
