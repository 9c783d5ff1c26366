/*
 * Judges FollowJointTrajectory goals: whether one is acceptable, which tolerances apply to it, and
 * whether the arm ended where it should. checkGoal turns a malformed goal into a result code and a
 * reason. goalTolerances merges the goal's own limits into the defaults, and checkArrival compares
 * measured joints with the target under those limits. Nothing is kept between calls, and the
 * vectors are matched by index to the controller's joint list.
 */
#include <cmath>
#include <cstdio>
#include <set>

#include <control_msgs/FollowJointTrajectoryResult.h>
#include <velantor_ros/sim_arm/follow_goal.h>

namespace velantor::sim {

namespace {

using Result = control_msgs::FollowJointTrajectoryResult;

int32_t fail(int32_t code, const std::string& reason, std::string* why) {
  if (why) *why = reason;
  return code;
}

bool allFinite(const std::vector<double>& values) {
  for (double v : values)
    if (!std::isfinite(v)) return false;
  return true;
}

// Applies one tolerance value of a goal to the default: positive replaces, -1 removes, 0 keeps.
double applied(double from_goal, double fallback) {
  // With a default of 0.1, a goal value of 0.05 gives 0.05, and -1 gives 0.0, which checkArrival
  // reads as no limit on position or velocity. Other negative values, such as -2, keep the default
  // like 0 does.
  if (from_goal > 0.0) return from_goal;
  if (from_goal == -1.0) return 0.0;
  return fallback;
}

std::string format(const char* fmt, const std::string& name, double a, double b, double c) {
  // snprintf cuts the text to 255 characters and the terminator, so a very long joint name
  // shortens the message instead of overrunning buf.
  char buf[256];
  std::snprintf(buf, sizeof buf, fmt, name.c_str(), a, b, c);
  return buf;
}

}  // namespace

GoalTolerances uniformTolerances(std::size_t joints, double position, double velocity, double goal_time) {
  GoalTolerances t;
  t.position.assign(joints, position);
  t.velocity.assign(joints, velocity);
  t.goal_time = goal_time;
  return t;
}

// Names are checked first, then each point in order, and the first problem decides the code and
// the text. On success why is left untouched.
int32_t checkGoal(const control_msgs::FollowJointTrajectoryGoal& goal, const std::vector<std::string>& joints,
                  bool allow_partial, std::string* why) {
  const trajectory_msgs::JointTrajectory& traj = goal.trajectory;
  std::set<std::string> named;
  for (const std::string& name : traj.joint_names) {
    bool known = false;
    for (const std::string& j : joints) known = known || j == name;
    if (!known)
      return fail(Result::INVALID_JOINTS, "the goal names joint '" + name + "', which this controller does not have",
                  why);
    // insert reports false in second when the name is already in the set, which is how a duplicate
    // shows.
    if (!named.insert(name).second)
      return fail(Result::INVALID_JOINTS, "the goal names joint '" + name + "' twice", why);
  }
  // A goal without points skips this test, so it may leave joints out even when partial goals are
  // not allowed.
  if (!allow_partial && !traj.points.empty()) {
    for (const std::string& j : joints)
      if (!named.count(j))
        return fail(Result::INVALID_JOINTS,
                    "the goal leaves out joint '" + j + "'; it must name every joint of this controller", why);
  }
  const std::size_t n = traj.joint_names.size();
  // Starting below zero lets the first point lie at exactly 0.0. After that times must rise
  // strictly: 0.0, 0.5, 0.5 fails at point 2.
  double last = -1.0;
  for (std::size_t p = 0; p < traj.points.size(); ++p) {
    const trajectory_msgs::JointTrajectoryPoint& pt = traj.points[p];
    const std::string at = "point " + std::to_string(p);
    if (pt.positions.size() != n)
      return fail(
          Result::INVALID_GOAL,
          at + " has " + std::to_string(pt.positions.size()) + " positions for " + std::to_string(n) + " joints", why);
    // Velocities and accelerations are optional, but when given they need one value per named
    // joint.
    if ((!pt.velocities.empty() && pt.velocities.size() != n) ||
        (!pt.accelerations.empty() && pt.accelerations.size() != n))
      return fail(Result::INVALID_GOAL, at + " has velocities or accelerations that do not match its joints", why);
    if (!allFinite(pt.positions) || !allFinite(pt.velocities) || !allFinite(pt.accelerations))
      return fail(Result::INVALID_GOAL, at + " has a value that is not a number", why);
    const double t = pt.time_from_start.toSec();
    // The test against zero is needed besides last: a first point at -0.5 is later than -1.0 and
    // would otherwise pass.
    if (t < 0.0 || t <= last)
      return fail(Result::INVALID_GOAL, at + "'s time_from_start does not come after the previous point's", why);
    last = t;
  }
  return Result::SUCCESSFUL;
}

// Expects defaults to hold one position and one velocity limit per entry of joints, as the
// indexing is unchecked. Tolerances for names outside joints are ignored. If a name appears twice,
// the last entry wins outright, because each is applied to defaults and not to the earlier result.
GoalTolerances goalTolerances(const control_msgs::FollowJointTrajectoryGoal& goal,
                              const std::vector<std::string>& joints, const GoalTolerances& defaults) {
  GoalTolerances t = defaults;
  for (const control_msgs::JointTolerance& tol : goal.goal_tolerance) {
    for (std::size_t j = 0; j < joints.size(); ++j) {
      if (joints[j] != tol.name) continue;
      t.position[j] = applied(tol.position, defaults.position[j]);
      t.velocity[j] = applied(tol.velocity, defaults.velocity[j]);
    }
  }
  t.goal_time = applied(goal.goal_time_tolerance.toSec(), defaults.goal_time);
  return t;
}

// A joint outside its limits means kMoving until goal_time has run out and kMissed from then on.
// With a limit of 0.01, an error of 0.03 and a goal_time of 0.5, the answer is kMoving at 0.2 s
// and kMissed at 0.5 s. positions, target and both tolerance vectors need an entry per joint.
Arrival checkArrival(const std::vector<std::string>& joints, const std::vector<double>& positions,
                     const std::vector<double>& velocities, const std::vector<double>& target,
                     const GoalTolerances& tolerances, double since_end, std::string* why) {
  if (since_end < 0.0) return Arrival::kMoving;
  std::string reason;
  for (std::size_t j = 0; j < joints.size() && reason.empty(); ++j) {
    const double off = std::fabs(positions[j] - target[j]);
    // A joint without a reported velocity counts as standing still, so only its position is
    // judged.
    const double speed = j < velocities.size() ? std::fabs(velocities[j]) : 0.0;
    // A limit of 0 switches its check off, and an error exactly equal to the limit still passes.
    if (tolerances.position[j] > 0.0 && off > tolerances.position[j])
      reason = format("%s is %.4f rad from its goal position (tolerance %.4f rad) %.2f s after the trajectory's end",
                      joints[j], off, tolerances.position[j], since_end);
    else if (tolerances.velocity[j] > 0.0 && speed > tolerances.velocity[j])
      reason = format("%s still moves at %.4f rad/s (tolerance %.4f rad/s) %.2f s after the trajectory's end",
                      joints[j], speed, tolerances.velocity[j], since_end);
  }
  if (reason.empty()) return Arrival::kArrived;
  if (since_end < tolerances.goal_time) return Arrival::kMoving;
  if (why) *why = reason;
  return Arrival::kMissed;
}

}  // namespace velantor::sim
