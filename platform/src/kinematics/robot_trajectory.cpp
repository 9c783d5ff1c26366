// Trajectories of robot states and their message form.
#include <algorithm>
#include <cmath>
#include <numeric>
#include <stdexcept>

#include <moveit/robot_trajectory/robot_trajectory.h>

namespace robot_trajectory {

using moveit::core::JointModel;
using moveit::core::RobotState;
using moveit::core::RobotStatePtr;

// A null group_ stands for the whole model. An empty name gives that, and so does a name the model
// does not know, because the lookup returns null.
RobotTrajectory::RobotTrajectory(const moveit::core::RobotModelConstPtr& robot_model, const std::string& group)
    : robot_model_(robot_model), group_(group.empty() ? nullptr : robot_model->getJointModelGroup(group)) {}

RobotTrajectory::RobotTrajectory(const moveit::core::RobotModelConstPtr& robot_model,
                                 const moveit::core::JointModelGroup* group)
    : robot_model_(robot_model), group_(group) {}

// Derivatives and durations are copied by value either way. Without deepcopy the waypoints are
// shared pointers to the same states, so changing a state through one trajectory shows in the
// other.
RobotTrajectory::RobotTrajectory(const RobotTrajectory& other, bool deepcopy)
    : RobotTrajectory(other.robot_model_, other.group_) {
  derivatives_ = other.derivatives_;
  duration_from_previous_ = other.duration_from_previous_;
  if (!deepcopy) {
    waypoints_ = other.waypoints_;
    return;
  }
  for (const RobotStatePtr& s : other.waypoints_) waypoints_.push_back(std::make_shared<RobotState>(*s));
}

const std::string& RobotTrajectory::getGroupName() const {
  // The method returns a reference, so the empty name needs storage that outlives the call.
  static const std::string none;
  return group_ ? group_->getName() : none;
}

void RobotTrajectory::setGroupName(const std::string& group_name) {
  group_ = group_name.empty() ? nullptr : robot_model_->getJointModelGroup(group_name);
}

// A waypoint without a recorded duration counts as 0 seconds after the one before it.
double RobotTrajectory::getWayPointDurationFromPrevious(std::size_t index) const {
  return index < duration_from_previous_.size() ? duration_from_previous_[index] : 0.0;
}

void RobotTrajectory::setWayPointDurationFromPrevious(std::size_t index, double value) {
  // Grows the list when needed and fills the gap with zeros: setting index 3 in a list of one
  // entry makes entries 1 and 2 zero.
  if (duration_from_previous_.size() <= index) duration_from_previous_.resize(index + 1, 0.0);
  duration_from_previous_[index] = value;
}

double RobotTrajectory::getWayPointDurationFromStart(std::size_t index) const {
  if (duration_from_previous_.empty()) return 0.0;
  // An index past the end is cut to the last entry. With durations 0, 1, 2, index 1 gives 1 and
  // index 9 gives the full 3. The sum below includes the entry at last, hence the + 1.
  const std::size_t last = std::min(index, duration_from_previous_.size() - 1);
  return std::accumulate(duration_from_previous_.begin(), duration_from_previous_.begin() + last + 1, 0.0);
}

double RobotTrajectory::getDuration() const {
  return std::accumulate(duration_from_previous_.begin(), duration_from_previous_.end(), 0.0);
}

double RobotTrajectory::getAverageSegmentDuration() const {
  return duration_from_previous_.empty() ? 0.0 : getDuration() / static_cast<double>(duration_from_previous_.size());
}

// Stores its own copy, so later changes to the caller's state do not reach the trajectory. The
// pointer overload below keeps the given object instead and does see them.
void RobotTrajectory::addSuffixWayPoint(const RobotState& state, double dt) {
  addSuffixWayPoint(std::make_shared<RobotState>(state), dt);
}

void RobotTrajectory::addSuffixWayPoint(const RobotStatePtr& state, double dt) {
  waypoints_.push_back(state);
  // Each waypoint gets an entry in all three lists, as they are read by the same index. An empty
  // entry means that no velocities or accelerations are known.
  derivatives_.emplace_back();
  duration_from_previous_.push_back(dt);
}

// The dt belongs to the new first waypoint, as its time from the start; the former first waypoint
// keeps its own duration.
void RobotTrajectory::addPrefixWayPoint(const RobotState& state, double dt) {
  waypoints_.push_front(std::make_shared<RobotState>(state));
  derivatives_.emplace_front();
  duration_from_previous_.push_front(dt);
}

void RobotTrajectory::insertWayPoint(std::size_t index, const RobotState& state, double dt) {
  // An index beyond the end appends. The dt is the time from the previous waypoint to the new one,
  // and the following waypoint keeps its duration, so the total grows by dt.
  index = std::min(index, waypoints_.size());
  waypoints_.insert(waypoints_.begin() + index, std::make_shared<RobotState>(state));
  derivatives_.insert(derivatives_.begin() + index, Derivatives());
  duration_from_previous_.insert(duration_from_previous_.begin() + index, dt);
}

void RobotTrajectory::clear() {
  waypoints_.clear();
  derivatives_.clear();
  duration_from_previous_.clear();
}

// Exchanges the model and group along with the lists, since the states and derivative indices
// belong to their own model. No state is copied.
void RobotTrajectory::swap(RobotTrajectory& other) {
  std::swap(robot_model_, other.robot_model_);
  std::swap(group_, other.group_);
  waypoints_.swap(other.waypoints_);
  derivatives_.swap(other.derivatives_);
  duration_from_previous_.swap(other.duration_from_previous_);
}

void RobotTrajectory::reverse() {
  std::reverse(waypoints_.begin(), waypoints_.end());
  std::reverse(derivatives_.begin(), derivatives_.end());
  // Running the path backwards flips the sign of each velocity. Accelerations keep theirs, because
  // both the velocity and the direction of time change sign.
  for (Derivatives& d : derivatives_)
    for (double& v : d.velocities) v = -v;
  // The time between two waypoints stays with the pair: the first waypoint is at the start.
  if (!duration_from_previous_.empty()) {
    std::reverse(duration_from_previous_.begin() + 1, duration_from_previous_.end());
    duration_from_previous_.push_front(0.0);
    duration_from_previous_.pop_back();
  }
}

// Keeps the active joints with exactly one variable, from the group if there is one and otherwise
// from the model. The joint trajectory message holds one position per joint name, so joints with
// more variables cannot be expressed in it.
std::vector<const JointModel*> RobotTrajectory::joints() const {
  const std::vector<const JointModel*>& all =
      group_ ? group_->getActiveJointModels() : robot_model_->getActiveJointModels();
  std::vector<const JointModel*> single;
  for (const JointModel* j : all)
    if (j->getVariableCount() == 1) single.push_back(j);
  return single;
}

// Removes jumps of whole turns from continuous joints so that neighbouring waypoints are close in
// value. It edits the states in place, which also affects a trajectory that shares them through a
// shallow copy.
void RobotTrajectory::unwind() {
  if (waypoints_.empty()) return;
  for (const JointModel* j : joints()) {
    if (!j->isContinuous()) continue;
    const int k = j->getFirstVariableIndex();
    // Each value is first brought into (-pi, pi], then shifted by whole turns so that it lies
    // within half a turn of the previous waypoint's.
    double previous = 0.0;
    for (std::size_t i = 0; i < waypoints_.size(); ++i) {
      double v = std::remainder(waypoints_[i]->getVariablePosition(k), 2.0 * M_PI);
      // For 3.0 followed by -3.0, the difference of 6.0 is 0.95 turns and rounds to 1, so the
      // second value becomes about 3.28 and the joint moves 0.28 instead of going back 6.0. The
      // first waypoint has nothing to follow and is only normalised.
      if (i > 0) v += 2.0 * M_PI * std::round((previous - v) / (2.0 * M_PI));
      waypoints_[i]->setVariablePosition(k, v);
      previous = v;
    }
  }
}

// Writes the waypoints as a joint trajectory message. An empty filter admits all joints from
// joints(). With no waypoints or no matching joints the message stays empty, without even a frame
// name.
void RobotTrajectory::getRobotTrajectoryMsg(moveit_msgs::RobotTrajectory& trajectory,
                                            const std::vector<std::string>& joint_filter) const {
  trajectory = moveit_msgs::RobotTrajectory();
  if (waypoints_.empty()) return;
  std::vector<const JointModel*> onedof;
  for (const JointModel* j : joints())
    if (joint_filter.empty() || std::find(joint_filter.begin(), joint_filter.end(), j->getName()) != joint_filter.end())
      onedof.push_back(j);
  if (onedof.empty()) return;

  trajectory_msgs::JointTrajectory& jt = trajectory.joint_trajectory;
  jt.header.frame_id = robot_model_->getModelFrame();
  for (const JointModel* j : onedof) jt.joint_names.push_back(j->getName());
  jt.points.resize(waypoints_.size());
  // The message wants times from the start while the trajectory stores steps, so they are summed
  // on the way: 0, 0.5, 0.5 becomes 0, 0.5, 1.0.
  double from_start = 0.0;
  for (std::size_t i = 0; i < waypoints_.size(); ++i) {
    if (i < duration_from_previous_.size()) from_start += duration_from_previous_[i];
    trajectory_msgs::JointTrajectoryPoint& p = jt.points[i];
    const Derivatives& d = derivatives_[i];
    // Walks the joints in the order used for joint_names, which is what ties each value to its
    // name.
    for (const JointModel* j : onedof) {
      const int k = j->getFirstVariableIndex();
      p.positions.push_back(waypoints_[i]->getVariablePosition(k));
      // Derivatives are indexed by model variable and not by position in the group, so a stored
      // list must be as long as the model's variable count.
      if (!d.velocities.empty()) p.velocities.push_back(d.velocities[k]);
      if (!d.accelerations.empty()) p.accelerations.push_back(d.accelerations[k]);
    }
    p.time_from_start = ros::Duration(i < duration_from_previous_.size() ? from_start : 0.0);
  }
}

// Replaces the contents with the points of the message. Names are resolved against the whole
// model, not just the group. The old waypoints are cleared first, so an unknown joint name throws
// and leaves the trajectory empty.
void RobotTrajectory::setRobotTrajectoryMsg(const RobotState& reference_state,
                                            const trajectory_msgs::JointTrajectory& trajectory) {
  clear();
  const std::size_t variables = robot_model_->getVariableCount();
  std::vector<int> index;
  for (const std::string& name : trajectory.joint_names) {
    const int k = robot_model_->getVariableIndex(name);
    if (k < 0) throw std::out_of_range("the robot model has no joint '" + name + "'");
    index.push_back(k);
  }
  const double stamp = trajectory.header.stamp.toSec();
  // Starting from the header stamp makes the first duration equal to the first point's
  // time_from_start. With stamp 100 and points at 0.5 and 1.5, the durations are 0.5 and 1.0.
  double last = stamp;
  for (const trajectory_msgs::JointTrajectoryPoint& p : trajectory.points) {
    // Each point starts from a fresh copy of the reference state, so joints that the message does
    // not name, or gives no position for, keep the reference values.
    auto state = std::make_shared<RobotState>(reference_state);
    Derivatives d;
    for (std::size_t n = 0; n < index.size(); ++n) {
      if (n < p.positions.size()) state->setVariablePosition(index[n], p.positions[n]);
      if (!p.velocities.empty()) {
        // The list covers all model variables and starts at zero, so joints without a velocity in
        // this point read as 0. A point with no velocities at all keeps the list empty, meaning
        // unknown rather than at rest.
        if (d.velocities.empty()) d.velocities.assign(variables, 0.0);
        if (n < p.velocities.size()) d.velocities[index[n]] = p.velocities[n];
      }
      if (!p.accelerations.empty()) {
        if (d.accelerations.empty()) d.accelerations.assign(variables, 0.0);
        if (n < p.accelerations.size()) d.accelerations[index[n]] = p.accelerations[n];
      }
    }
    const double at = stamp + p.time_from_start.toSec();
    waypoints_.push_back(state);
    derivatives_.push_back(std::move(d));
    duration_from_previous_.push_back(at - last);
    last = at;
  }
}

void RobotTrajectory::setRobotTrajectoryMsg(const RobotState& reference_state,
                                            const moveit_msgs::RobotTrajectory& trajectory) {
  setRobotTrajectoryMsg(reference_state, trajectory.joint_trajectory);
}

// Overlays the positions of the state message on a copy of the reference and uses the result as
// the base for each waypoint. Only joint names and positions are read from that message; names
// beyond the end of the position list are ignored.
void RobotTrajectory::setRobotTrajectoryMsg(const RobotState& reference_state, const moveit_msgs::RobotState& state,
                                            const moveit_msgs::RobotTrajectory& trajectory) {
  RobotState start(reference_state);
  const sensor_msgs::JointState& js = state.joint_state;
  for (std::size_t n = 0; n < js.name.size() && n < js.position.size(); ++n) {
    const int k = robot_model_->getVariableIndex(js.name[n]);
    // This check runs before the trajectory is cleared, so a bad name in the start state leaves
    // the existing waypoints in place.
    if (k < 0) throw std::out_of_range("the robot model has no joint '" + js.name[n] + "'");
    start.setVariablePosition(k, js.position[n]);
  }
  setRobotTrajectoryMsg(start, trajectory.joint_trajectory);
}

}  // namespace robot_trajectory
