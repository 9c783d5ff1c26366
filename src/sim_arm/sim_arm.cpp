/*
 * Simulates an arm that follows joint trajectories by linear interpolation. command checks a
 * message and turns it into knots_, full joint vectors at times relative to start_. update then
 * works out positions_ and velocities_ for a given time and drops the knots once the last one is
 * reached. Empty knots_ therefore means that the arm is at rest.
 */
#include <algorithm>
#include <cmath>
#include <map>
#include <stdexcept>

#include <velantor_ros/sim_arm/sim_arm.h>

namespace velantor::sim {

SimArm::SimArm(std::vector<std::string> joint_names, std::vector<double> initial_positions)
    : names_(std::move(joint_names)), positions_(std::move(initial_positions)) {
  // The arguments have been moved from by now, so the test has to read the members.
  if (names_.empty() || names_.size() != positions_.size())
    throw std::invalid_argument("simulated arm needs one initial position per joint name");
  velocities_.assign(names_.size(), 0.0);
}

// The whole message is checked before any member changes, so a refused one leaves the current
// motion running.
bool SimArm::command(const trajectory_msgs::JointTrajectory& msg, const ros::Time& now, std::string* error) {
  auto fail = [error](const std::string& why) {
    if (error) *error = why;
    return false;
  };
  // Map each name of the message to the arm's joint index.
  std::vector<size_t> index;
  std::map<std::string, size_t> seen;
  for (const std::string& name : msg.joint_names) {
    size_t k = 0;
    while (k < names_.size() && names_[k] != name) ++k;
    if (k == names_.size()) return fail("unknown joint '" + name + "'");
    if (!seen.emplace(name, k).second) return fail("joint '" + name + "' named twice");
    index.push_back(k);
  }
  double last_t = 0.0;
  for (size_t p = 0; p < msg.points.size(); ++p) {
    const auto& pt = msg.points[p];
    if (pt.positions.size() != msg.joint_names.size())
      return fail("point " + std::to_string(p) + " has " + std::to_string(pt.positions.size()) + " positions for " +
                  std::to_string(msg.joint_names.size()) + " joints");
    for (double v : pt.positions)
      if (!std::isfinite(v)) return fail("point " + std::to_string(p) + " has a position that is not a number");
    const double t = pt.time_from_start.toSec();
    // Equal times are accepted, as is a first point at 0; update steps over the zero-length
    // segments they make.
    if (t < last_t)
      return fail("point " + std::to_string(p) + " has a time_from_start before " +
                  (p == 0 ? std::string("the start") : "the previous point's"));
    last_t = t;
  }

  update(now);  // the new motion starts where the arm is now
  // Only after update may these go, since it works out the present position from the old knots and
  // the old start_.
  knots_.clear();
  start_ = now;
  if (msg.points.empty()) {  // an empty trajectory stops the arm where it is
    velocities_.assign(names_.size(), 0.0);
    return true;
  }
  knots_.push_back({0.0, positions_});
  for (const auto& pt : msg.points) {
    // Each knot starts as a copy of the one before, so joints the message does not name hold their
    // position throughout.
    Knot k{pt.time_from_start.toSec(), knots_.back().positions};
    for (size_t j = 0; j < index.size(); ++j) k.positions[index[j]] = pt.positions[j];
    knots_.push_back(std::move(k));
  }
  return true;
}

const std::vector<double>& SimArm::update(const ros::Time& now) {
  if (knots_.empty()) return positions_;
  // A time before start_ counts as the start.
  const double t = std::max(0.0, (now - start_).toSec());
  if (t >= knots_.back().t) {  // past the last point: hold it
    positions_ = knots_.back().positions;
    velocities_.assign(names_.size(), 0.0);
    knots_.clear();
    return positions_;
  }
  // The search ends inside the vector because the last knot is later than t. With knots at 0, 1, 1
  // and 2 and t = 1 it stops at s = 3, so dt is 1 and not 0.
  size_t s = 1;
  while (knots_[s].t <= t) ++s;  // segment knots_[s-1] .. knots_[s], with knots_[s].t > t
  const Knot& a = knots_[s - 1];
  const Knot& b = knots_[s];
  const double dt = b.t - a.t;  // > 0 here
  // For a.t = 1, b.t = 3 and t = 1.5, u is 0.25: a joint going from 0 to 0.8 stands at 0.2 and
  // moves at 0.4 per second.
  const double u = t <= a.t ? 0.0 : (t - a.t) / dt;
  for (size_t j = 0; j < names_.size(); ++j) {
    positions_[j] = a.positions[j] + u * (b.positions[j] - a.positions[j]);
    velocities_[j] = (b.positions[j] - a.positions[j]) / dt;
  }
  return positions_;
}

}  // namespace velantor::sim
