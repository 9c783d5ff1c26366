// Cartesian paths, joint-space motion and their time parameterisation.
#include <algorithm>
#include <cmath>

#include <ros/console.h>
#include <velantor_platform/motion.h>

#include "group_kinematics.h"

namespace velantor::platform {

using moveit::core::JointModelGroup;
using moveit::core::RobotState;

namespace {

// Below this many points the jump test cannot tell a jump from an ordinary step.
constexpr std::size_t kMinStepsForJumpTest = 10;
// Smallest time between two points, for points that do not move.
constexpr double kMinSegmentTime = 1e-3;

void setError(std::string* error, const std::string& text) {
  if (error) *error = text;
}

double jointDistance(const std::vector<double>& a, const std::vector<double>& b) {
  double d = 0.0;
  for (std::size_t i = 0; i < a.size(); ++i) d += std::fabs(a[i] - b[i]);
  return d;
}

}  // namespace

double computeCartesianPath(const RobotState& start_state, const JointModelGroup* group,
                            const std::vector<geometry_msgs::Pose>& waypoints, double eef_step, double jump_threshold,
                            JointPath& path, std::string* error) {
  path.clear();
  if (!group || &group->getParentModel() != start_state.getRobotModel().get()) {
    setError(error, "no joint model group of this robot model");
    return -1.0;
  }
  if (!(eef_step > 0.0) || !std::isfinite(eef_step)) {
    setError(error, "eef_step must be a positive number");
    return -1.0;
  }
  std::vector<Eigen::Isometry3d> targets(waypoints.size());
  for (std::size_t i = 0; i < waypoints.size(); ++i) {
    if (!poseToIsometry(waypoints[i], &targets[i])) {
      setError(error, "waypoint " + std::to_string(i) + " is not a valid pose");
      return -1.0;
    }
  }
  if (targets.empty()) return 0.0;

  RobotState state(start_state);
  const std::string& tip = moveit::core::groupTipLinkName(*group);
  std::vector<double> values;
  state.copyJointGroupPositions(group, values);
  path.push_back(values);

  // Towards each waypoint from where the tip is: floor(distance / eef_step) + 1 equal steps, so
  // even a waypoint at the current pose is one step (a second point at the same place).
  double fraction = 0.0;
  for (std::size_t w = 0; w < targets.size(); ++w) {
    const Eigen::Isometry3d from = state.getGlobalLinkTransform(tip);
    const Eigen::Isometry3d& to = targets[w];
    const Eigen::Quaterniond qa(from.linear()), qb(to.linear());
    const double distance = (to.translation() - from.translation()).norm();
    const int steps = static_cast<int>(std::floor(distance / eef_step)) + 1;
    // A waypoint where the tip already is: its one step keeps the joints as they are, as a
    // numerical solver seeded there does.
    if (posesAgree(from, to)) {
      path.push_back(values);
      fraction = static_cast<double>(w + 1) / static_cast<double>(targets.size());
      continue;
    }
    int reached = 0;
    for (int k = 1; k <= steps; ++k) {
      const double s = static_cast<double>(k) / steps;
      Eigen::Isometry3d pose = Eigen::Isometry3d::Identity();
      pose.linear() = qa.slerp(s, qb).toRotationMatrix();
      pose.translation() = s * to.translation() + (1.0 - s) * from.translation();
      // One attempt, seeded with the previous step's solution (the state holds it): restarts
      // from random seeds would let the path jump between branches.
      if (!state.setFromIK(group, pose)) break;
      state.copyJointGroupPositions(group, values);
      path.push_back(values);
      reached = k;
    }
    if (reached == steps) {
      fraction = static_cast<double>(w + 1) / static_cast<double>(targets.size());
      continue;
    }
    fraction += static_cast<double>(reached) / steps / static_cast<double>(targets.size());
    break;
  }

  // The jump test looks at the whole path: a step that moves the joints more than
  // jump_threshold times the mean step is a change of branch, and the path ends before it.
  if (jump_threshold > 0.0 && path.size() > 1) {
    if (path.size() < kMinStepsForJumpTest)
      ROS_WARN(
          "The computed trajectory is too short to detect jumps in joint-space Need at least %zu steps, "
          "only got %zu. Try a lower max_step.",
          kMinStepsForJumpTest, path.size());
    double sum = 0.0;
    for (std::size_t i = 1; i < path.size(); ++i) sum += jointDistance(path[i - 1], path[i]);
    const double limit = jump_threshold * sum / static_cast<double>(path.size() - 1);
    for (std::size_t i = 1; i < path.size(); ++i) {
      if (jointDistance(path[i - 1], path[i]) > limit) {
        fraction *= static_cast<double>(i) / static_cast<double>(path.size());
        path.resize(i);
        break;
      }
    }
  }
  return fraction;
}

JointPath interpolateJointMotion(const JointModelGroup* group, const std::vector<double>& start,
                                 const std::vector<double>& goal, double max_joint_step) {
  if (!group) throw std::invalid_argument("null joint model group");
  if (start.size() != group->getVariableCount() || goal.size() != group->getVariableCount())
    throw std::invalid_argument("joint motion: start and goal need one value per group variable");
  if (!(max_joint_step > 0.0)) throw std::invalid_argument("joint motion: max_joint_step must be positive");
  double largest = 0.0;
  for (std::size_t i = 0; i < start.size(); ++i) largest = std::max(largest, std::fabs(goal[i] - start[i]));
  const int n = std::max(1, static_cast<int>(std::ceil(largest / max_joint_step - 1e-9)));
  JointPath path;
  path.reserve(n + 1);
  for (int k = 0; k <= n; ++k) {
    const double s = static_cast<double>(k) / n;
    std::vector<double> q(start.size());
    for (std::size_t i = 0; i < q.size(); ++i) q[i] = k == n ? goal[i] : start[i] + s * (goal[i] - start[i]);
    path.push_back(std::move(q));
  }
  return path;
}

bool timeParameterize(const JointModelGroup* group, const JointPath& path, const TimingLimits& limits,
                      trajectory_msgs::JointTrajectory& trajectory, std::string* error) {
  trajectory.points.clear();
  if (!group) {
    setError(error, "no joint model group");
    return false;
  }
  if (path.empty()) {
    setError(error, "empty path");
    return false;
  }
  if (!(limits.velocity_scaling > 0.0 && limits.velocity_scaling <= 1.0) ||
      !(limits.acceleration_scaling > 0.0 && limits.acceleration_scaling <= 1.0) ||
      !(limits.default_acceleration > 0.0)) {
    setError(error, "velocity and acceleration scaling must lie in (0, 1], the default acceleration above 0");
    return false;
  }
  const std::size_t dof = group->getVariableCount();
  for (const auto& p : path) {
    if (p.size() != dof) {
      setError(error, "a path point does not have one value per group variable");
      return false;
    }
  }

  // Per joint: velocity and acceleration limit after scaling.
  std::vector<double> vmax(dof), amax(dof);
  const auto& joints = group->getActiveJointModels();
  for (std::size_t j = 0; j < dof; ++j) {
    const auto& b = joints[j]->getVariableBounds()[0];
    // A joint without a velocity limit moves at most 1 rad/s (or m/s).
    vmax[j] = (b.velocity_bounded_ ? b.max_velocity_ : 1.0) * limits.velocity_scaling;
    amax[j] =
        (b.acceleration_bounded_ ? b.max_acceleration_ : limits.default_acceleration) * limits.acceleration_scaling;
  }

  // The path is a chain of straight joint-space segments, traversed at path speed sigma: one unit
  // of sigma moves each joint at its full scaled speed along the segment's most demanding joint.
  // Segment length l (seconds at sigma = 1) and a path acceleration that keeps every joint
  // within its acceleration limit.
  const std::size_t n = path.size();
  std::vector<double> len(n > 1 ? n - 1 : 0), acc(len.size());
  for (std::size_t i = 0; i + 1 < n; ++i) {
    double l = 0.0;
    for (std::size_t j = 0; j < dof; ++j) l = std::max(l, std::fabs(path[i + 1][j] - path[i][j]) / vmax[j]);
    len[i] = l;
    double a = INFINITY;
    for (std::size_t j = 0; j < dof; ++j) {
      const double rate = l > 0.0 ? std::fabs(path[i + 1][j] - path[i][j]) / l : 0.0;  // joint speed at sigma = 1
      if (rate > 0.0) a = std::min(a, amax[j] / rate);
    }
    acc[i] = std::isfinite(a) ? a : 1.0;
  }
  // Speeds at the points: at rest at both ends, at most 1, reachable within the accelerations.
  std::vector<double> sigma(n, 1.0);
  sigma.front() = 0.0;
  sigma.back() = 0.0;
  // At a corner the joint velocities change direction: passing it at speed sigma changes joint j
  // by sigma |d_out - d_in| (d: joint speed per unit of sigma), which must be possible within the
  // shorter adjoining segment (min(l) / sigma seconds). Where the path turns, half of each
  // joint's acceleration goes to turning and half to speeding up and slowing down along the
  // path, so that together they stay within the limit; straight stretches use all of it.
  std::vector<bool> turning(n, false);
  for (std::size_t i = 1; i + 1 < n; ++i) {
    const double l_in = len[i - 1], l_out = len[i];
    if (l_in <= 0.0 || l_out <= 0.0) {
      sigma[i] = 0.0;  // a point that does not move is passed at rest
      continue;
    }
    for (std::size_t j = 0; j < dof; ++j) {
      const double d_in = (path[i][j] - path[i - 1][j]) / l_in, d_out = (path[i + 1][j] - path[i][j]) / l_out;
      const double turn = std::fabs(d_out - d_in);
      // Rounding of a straight joint-space line is no turn.
      if (turn <= 1e-9 * (std::fabs(d_in) + std::fabs(d_out))) continue;
      turning[i] = true;
      sigma[i] = std::min(sigma[i], std::sqrt(0.5 * amax[j] * std::min(l_in, l_out) / turn));
    }
  }
  for (std::size_t i = 0; i + 1 < n; ++i)
    if (turning[i] || turning[i + 1]) acc[i] *= 0.5;
  for (std::size_t i = 0; i + 1 < n; ++i)
    sigma[i + 1] = std::min(sigma[i + 1], std::sqrt(sigma[i] * sigma[i] + 2.0 * acc[i] * len[i]));
  for (std::size_t i = n - 1; i > 0; --i)
    sigma[i - 1] = std::min(sigma[i - 1], std::sqrt(sigma[i] * sigma[i] + 2.0 * acc[i - 1] * len[i - 1]));

  // Segment time: accelerate, cruise at the highest speed the segment allows, decelerate.
  std::vector<double> t(n, 0.0);
  for (std::size_t i = 0; i + 1 < n; ++i) {
    const double a = acc[i], l = len[i], s0 = sigma[i], s1 = sigma[i + 1];
    double dt = 0.0;
    if (l > 0.0) {
      const double peak = std::min(1.0, std::sqrt(0.5 * (s0 * s0 + s1 * s1) + a * l));
      const double up = (peak * peak - s0 * s0) / (2.0 * a);
      const double down = (peak * peak - s1 * s1) / (2.0 * a);
      const double cruise = std::max(0.0, l - up - down);
      dt = (peak - s0) / a + (peak - s1) / a + cruise / peak;
      // Rounding must never let a segment be faster than its length at full speed.
      dt = std::max(dt, l);
    }
    t[i + 1] = t[i] + std::max(dt, kMinSegmentTime);
  }

  trajectory.joint_names = group->getVariableNames();
  trajectory.points.resize(n);
  for (std::size_t i = 0; i < n; ++i) {
    auto& pt = trajectory.points[i];
    pt.positions = path[i];
    pt.velocities.assign(dof, 0.0);
    // Velocity at a point: path speed times the mean direction of the adjoining segments, each
    // direction scaled so that its most demanding joint moves at full speed at sigma = 1.
    int used = 0;
    for (int side = 0; side < 2; ++side) {
      const std::size_t s = side == 0 ? i - 1 : i;
      if ((side == 0 && i == 0) || (side == 1 && i + 1 >= n) || len[s] <= 0.0) continue;
      for (std::size_t j = 0; j < dof; ++j) pt.velocities[j] += (path[s + 1][j] - path[s][j]) / len[s];
      ++used;
    }
    for (double& v : pt.velocities) v = used ? v * sigma[i] / used : 0.0;
    pt.time_from_start = ros::Duration(t[i]);
  }
  for (std::size_t i = 0; i < n; ++i) {
    auto& pt = trajectory.points[i];
    pt.accelerations.assign(dof, 0.0);
    if (i == 0 || i + 1 >= n) continue;
    const double span = t[i + 1] - t[i - 1];
    for (std::size_t j = 0; j < dof; ++j)
      pt.accelerations[j] = (trajectory.points[i + 1].velocities[j] - trajectory.points[i - 1].velocities[j]) / span;
  }
  return true;
}

bool planJointMotion(const RobotState& start_state, const JointModelGroup* group, const std::vector<double>& goal,
                     const TimingLimits& limits, trajectory_msgs::JointTrajectory& trajectory, std::string* error) {
  if (!group || goal.size() != group->getVariableCount()) {
    setError(error, "the goal needs one value per group variable");
    return false;
  }
  for (double g : goal) {
    if (!std::isfinite(g)) {
      setError(error, "the goal holds a value that is not a number");
      return false;
    }
  }
  std::vector<double> start;
  start_state.copyJointGroupPositions(group, start);
  return timeParameterize(group, interpolateJointMotion(group, start, goal), limits, trajectory, error);
}

bool solvePoseTarget(const RobotState& start_state, const JointModelGroup* group, const geometry_msgs::Pose& pose,
                     std::vector<double>& solution, double timeout) {
  if (!group) return false;
  RobotState state(start_state);
  if (!state.setFromIK(group, pose, timeout)) return false;
  state.copyJointGroupPositions(group, solution);
  return true;
}

}  // namespace velantor::platform
