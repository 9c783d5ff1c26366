// Robot state: joint values, forward kinematics of every link, inverse kinematics of a group.
#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

#include <moveit/robot_state/robot_state.h>
#include <ros/console.h>

#include "group_kinematics.h"

namespace moveit {
namespace core {

// Sizes both arrays once from the model: one position per variable and one transform per link. The
// other methods index into them without resizing, so the model must not change its variables or
// links afterwards.
RobotState::RobotState(const RobotModelConstPtr& robot_model) : robot_model_(robot_model) {
  if (!robot_model_) throw std::invalid_argument("RobotState needs a robot model");
  position_.resize(robot_model_->getVariableCount());
  global_links_.resize(robot_model_->getLinkModels().size(), Eigen::Isometry3d::Identity());
  // Also marks the transforms as stale, so the identity placeholders above are never handed out as
  // real poses.
  setToDefaultValues();
}

RobotState::RobotState(const RobotState& other) = default;
RobotState& RobotState::operator=(const RobotState& other) = default;
RobotState::~RobotState() = default;

const JointModelGroup* RobotState::getJointModelGroup(const std::string& group) const {
  return robot_model_->getJointModelGroup(group);
}

const std::vector<std::string>& RobotState::getVariableNames() const { return robot_model_->getVariableNames(); }

// Like the other methods that write position_, this only sets dirty_. Link transforms are
// recomputed when next asked for, so a run of changes costs one pass.
void RobotState::setToDefaultValues() {
  robot_model_->getVariableDefaultPositions(position_.data());
  dirty_ = true;
}

// Reads exactly one value per model variable and cannot check the length; the vector overload does
// that first.
void RobotState::setVariablePositions(const double* position) {
  std::copy(position, position + position_.size(), position_.begin());
  dirty_ = true;
}

void RobotState::setVariablePositions(const std::vector<double>& position) {
  if (position.size() != position_.size())
    throw std::invalid_argument("setVariablePositions: " + std::to_string(position.size()) + " values for " +
                                std::to_string(position_.size()) + " variables");
  setVariablePositions(position.data());
}

void RobotState::setVariablePosition(const std::string& variable, double value) {
  const int i = robot_model_->getVariableIndex(variable);
  if (i < 0) throw std::out_of_range("unknown variable '" + variable + "'");
  setVariablePosition(i, value);
}

void RobotState::setVariablePosition(int index, double value) {
  // The checked access turns a negative or too large index into an out_of_range exception before
  // anything is marked stale.
  position_.at(index) = value;
  dirty_ = true;
}

double RobotState::getVariablePosition(const std::string& variable) const {
  const int i = robot_model_->getVariableIndex(variable);
  if (i < 0) throw std::out_of_range("unknown variable '" + variable + "'");
  return position_[i];
}

// Turns a missing group into an exception, so the overloads that take a name fail with that name
// in the message rather than on a null pointer.
static const JointModelGroup* requireGroup(const RobotModel& model, const std::string& name) {
  const JointModelGroup* g = model.getJointModelGroup(name);
  if (!g) throw std::out_of_range("unknown joint model group '" + name + "'");
  return g;
}

static void requireNonNull(const JointModelGroup* group) {
  if (!group) throw std::invalid_argument("null joint model group");
}

void RobotState::copyJointGroupPositions(const std::string& joint_group_name, std::vector<double>& gstate) const {
  copyJointGroupPositions(requireGroup(*robot_model_, joint_group_name), gstate);
}

void RobotState::copyJointGroupPositions(const JointModelGroup* group, std::vector<double>& gstate) const {
  requireNonNull(group);
  gstate.resize(group->getVariableCount());
  copyJointGroupPositions(group, gstate.data());
}

// Gathers the group's values from the full state in group order. With an index list of 4, 5, 7,
// the output holds position_[4], position_[5] and position_[7]. The buffer must have room for the
// group's variable count.
void RobotState::copyJointGroupPositions(const JointModelGroup* group, double* gstate) const {
  requireNonNull(group);
  const std::vector<int>& idx = group->getVariableIndexList();
  for (std::size_t i = 0; i < idx.size(); ++i) gstate[i] = position_[idx[i]];
}

void RobotState::setJointGroupPositions(const std::string& joint_group_name, const std::vector<double>& gstate) {
  setJointGroupPositions(requireGroup(*robot_model_, joint_group_name), gstate);
}

void RobotState::setJointGroupPositions(const JointModelGroup* group, const std::vector<double>& gstate) {
  requireNonNull(group);
  // The pointer overload trusts its length, so a wrong size has to be refused here, before the
  // state is touched.
  if (gstate.size() != group->getVariableCount())
    throw std::invalid_argument("setJointGroupPositions: " + std::to_string(gstate.size()) + " values for group '" +
                                group->getName() + "' of " + std::to_string(group->getVariableCount()));
  setJointGroupPositions(group, gstate.data());
}

// The inverse of copyJointGroupPositions: values arrive in group order and are scattered to their
// places in the full state. Variables outside the group keep their values.
void RobotState::setJointGroupPositions(const JointModelGroup* group, const double* gstate) {
  requireNonNull(group);
  const std::vector<int>& idx = group->getVariableIndexList();
  for (std::size_t i = 0; i < idx.size(); ++i) position_[idx[i]] = gstate[i];
  dirty_ = true;
}

// A variable without position bounds passes with whatever value it has. A positive margin widens
// the range on both sides: bounds of -1 to 1 with a margin of 0.01 accept 1.005. A NaN fails both
// comparisons, so it is rejected when the variable is bounded.
static bool inBounds(const VariableBounds& b, double v, double margin) {
  return !b.position_bounded_ || (v >= b.min_position_ - margin && v <= b.max_position_ + margin);
}

bool RobotState::satisfiesBounds(double margin) const {
  const auto& names = robot_model_->getVariableNames();
  for (std::size_t i = 0; i < names.size(); ++i)
    if (!inBounds(robot_model_->getVariableBounds(names[i]), position_[i], margin)) return false;
  return true;
}

bool RobotState::satisfiesBounds(const JointModelGroup* group, double margin) const {
  requireNonNull(group);
  // The list holds indices into the full state, so the same i selects the name, the bounds and the
  // value.
  for (int i : group->getVariableIndexList())
    if (!inBounds(robot_model_->getVariableBounds(robot_model_->getVariableNames()[i]), position_[i], margin))
      return false;
  return true;
}

void RobotState::enforceBounds() {
  const auto& names = robot_model_->getVariableNames();
  for (std::size_t i = 0; i < names.size(); ++i) {
    const VariableBounds& b = robot_model_->getVariableBounds(names[i]);
    // Clamps to the nearest bound and does not wrap angles: 4.0 with bounds of -3.1 to 3.1 becomes
    // 3.1. Unbounded variables are left as they are.
    if (b.position_bounded_) position_[i] = std::min(std::max(position_[i], b.min_position_), b.max_position_);
  }
  dirty_ = true;
}

// Fills the pose of every link in the model frame in one forward pass. It is const because it
// writes only the cached transforms and the dirty flag. Const getters can therefore write too, so
// bring a state up to date before several threads read it.
void RobotState::computeTransforms() const {
  const auto& links = robot_model_->getLinkModels();
  Eigen::Isometry3d motion;
  for (std::size_t i = 0; i < links.size(); ++i) {
    const LinkModel* l = links[i];
    const JointModel* j = l->getParentJointModel();
    // A link without a parent joint is the root, and its frame is the model frame.
    if (!j) {
      global_links_[i] = Eigen::Isometry3d::Identity();
      continue;
    }
    // Uses the parent's entry from this same pass, so parents must come before their children in
    // the model's link list; otherwise a stale pose would be carried down.
    Eigen::Isometry3d t = global_links_[j->getParentLinkModel()->getLinkIndex()] * l->getJointOriginTransform();
    // Fixed joints have no variables and so no valid first index; the origin transform alone
    // places their link.
    if (j->getVariableCount() > 0) {
      j->computeTransform(&position_[j->getFirstVariableIndex()], motion);
      t = t * motion;
    }
    global_links_[i] = t;
  }
  dirty_ = false;
}

void RobotState::updateLinkTransforms() { computeTransforms(); }

// Skips the work when nothing has changed since the last pass, unless forced; updateLinkTransforms
// recomputes regardless.
void RobotState::update(bool force) {
  if (dirty_ || force) computeTransforms();
}

// The cast selects the const overload, which holds the lookup and the lazy update; without it this
// method would call itself.
const Eigen::Isometry3d& RobotState::getGlobalLinkTransform(const std::string& link_name) {
  return static_cast<const RobotState*>(this)->getGlobalLinkTransform(link_name);
}

const Eigen::Isometry3d& RobotState::getGlobalLinkTransform(const LinkModel* link) {
  return static_cast<const RobotState*>(this)->getGlobalLinkTransform(link);
}

const Eigen::Isometry3d& RobotState::getGlobalLinkTransform(const std::string& link_name) const {
  const LinkModel* l = robot_model_->getLinkModel(link_name);
  if (!l) throw std::out_of_range("unknown link '" + link_name + "'");
  return getGlobalLinkTransform(l);
}

// The reference points into the cache. Its contents change when transforms are recomputed after a
// later joint change, so copy the transform if the old pose is still needed.
const Eigen::Isometry3d& RobotState::getGlobalLinkTransform(const LinkModel* link) const {
  if (!link) throw std::out_of_range("null link");
  if (dirty_) computeTransforms();
  return global_links_.at(link->getLinkIndex());
}

bool RobotState::setFromIK(const JointModelGroup* group, const geometry_msgs::Pose& pose, double timeout,
                           const GroupStateValidityCallbackFn& constraint,
                           const kinematics::KinematicsQueryOptions& options) {
  Eigen::Isometry3d t;
  // A message that cannot be converted to a transform is reported as an IK failure, and the state
  // is left untouched.
  if (!velantor::platform::poseToIsometry(pose, &t)) return false;
  return setFromIK(group, t, timeout, constraint, options);
}

bool RobotState::setFromIK(const JointModelGroup* group, const geometry_msgs::Pose& pose, const std::string& tip,
                           double timeout, const GroupStateValidityCallbackFn& constraint,
                           const kinematics::KinematicsQueryOptions& options) {
  Eigen::Isometry3d t;
  if (!velantor::platform::poseToIsometry(pose, &t)) return false;
  return setFromIK(group, t, tip, timeout, constraint, options);
}

// Accepts a pose for a link other than the solver's tip, provided that only fixed joints lie
// between the two. The request is rewritten as a pose for the solver's tip and passed to the
// overload that does the solving.
bool RobotState::setFromIK(const JointModelGroup* group, const Eigen::Isometry3d& pose, const std::string& tip,
                           double timeout, const GroupStateValidityCallbackFn& constraint,
                           const kinematics::KinematicsQueryOptions& options) {
  // The group must come from this state's very model object, since its variable and link indices
  // have meaning only there. An equal but separately loaded model is refused.
  if (!group || &group->getParentModel() != robot_model_.get()) return false;
  const std::string& solver_tip = group->getLinkModels().back()->getName();
  // One leading slash is dropped, so "/tool0" and "tool0" name the same link.
  const std::string link = !tip.empty() && tip[0] == '/' ? tip.substr(1) : tip;
  if (link == solver_tip) return setFromIK(group, pose, timeout, constraint, options);
  // A link fixed to the solver's tip: its pose gives the tip's through the fixed transform.
  const LinkModel* from = robot_model_->getLinkModel(link);
  const LinkModel* to = robot_model_->getLinkModel(solver_tip);
  // Walks up from descendant to ancestor and fails at the first movable joint, or at the root if
  // ancestor was not on the way. Identical links pass at once. Both directions are tried below
  // because the requested link may sit before or after the tip.
  auto fixedBelow = [](const LinkModel* descendant, const LinkModel* ancestor) {
    for (const LinkModel* l = descendant; l && l != ancestor; l = l->getParentLinkModel())
      if (!l->getParentJointModel() || l->getParentJointModel()->getVariableCount() > 0) return false;
    return descendant != nullptr;
  };
  if (!from || !(fixedBelow(from, to) || fixedBelow(to, from))) {
    ROS_ERROR_NAMED("robot_state", "Cannot compute IK for query pose reference frame '%s'; available tip frames: [%s]",
                    link.c_str(), solver_tip.c_str());
    return false;
  }
  // Since no movable joint lies between them, this offset is the same for all joint values, and
  // the current state serves to measure it. If the link is 0.1 behind the tip along their common z
  // axis, the tip target becomes the requested pose moved 0.1 along that axis.
  const Eigen::Isometry3d link_to_tip = linkTransformNow(from).inverse() * linkTransformNow(to);
  return setFromIK(group, pose * link_to_tip, timeout, constraint, options);
}

// Solves for the group's joints so that its tip reaches the pose, given in the model frame. On
// success the state holds the solution; if the search fails, the group's starting values are put
// back.
bool RobotState::setFromIK(const JointModelGroup* group, const Eigen::Isometry3d& pose, double timeout,
                           const GroupStateValidityCallbackFn& constraint,
                           const kinematics::KinematicsQueryOptions& /*options*/) {
  if (!group || &group->getParentModel() != robot_model_.get()) return false;
  const velantor::platform::GroupKinematics* solver = groupKinematics(*group);
  if (!solver) {
    ROS_ERROR_NAMED("robot_state", "No kinematics solver instantiated for group '%s'", group->getName().c_str());
    return false;
  }
  // NaN or infinite entries are refused before they can reach the solver.
  if (!pose.matrix().allFinite()) return false;
  // A zero or negative timeout means the group's default.
  if (timeout < std::numeric_limits<double>::epsilon()) timeout = group->getDefaultIKTimeout();

  // The solver works in the chain's base frame.
  const Eigen::Isometry3d target =
      linkTransformNow(group->getLinkModels().front()->getParentLinkModel()).inverse() * pose;
  const std::size_t n = group->getVariableCount();
  // Group values on the stack for ordinary arms; a heap buffer for longer chains.
  constexpr std::size_t kSmall = 16;
  // One buffer holds two arrays of n values, the seed and then the solution. A 7-joint arm uses
  // entries 0 to 6 and 7 to 13; a chain of 20 switches to a heap buffer of 40.
  double small[2 * kSmall];
  std::vector<double> large;
  double* seed = small;
  if (n > kSmall) {
    large.resize(2 * n);
    seed = large.data();
  }
  double* solution = seed + n;
  // The copy is needed twice: as the starting point of the search, and to restore the state after
  // candidates have overwritten it.
  copyJointGroupPositions(group, seed);

  velantor::platform::SolutionFilter filter;
  // The callback judges a whole state, so each candidate is written into this one before it is
  // asked. An empty callback leaves the filter empty, and the state then stays unchanged during
  // the search.
  if (constraint) {
    filter = [&](const double* values) {
      setJointGroupPositions(group, values);
      return constraint(this, group, values);
    };
  }
  // One search from the current values: a numerical solver restarts within the timeout itself.
  if (solver->solve(target, seed, timeout, filter, solution)) {
    // Written again because the filter may have left another candidate in the state, or may not
    // have run at all.
    setJointGroupPositions(group, solution);
    return true;
  }
  setJointGroupPositions(group, seed);
  return false;
}

// Gives the pose of one link without refreshing the cache. When the cache is stale it works from
// position_ and leaves dirty_ set, so a single query does not pay for the whole tree. The result
// is returned by value because it is not stored.
Eigen::Isometry3d RobotState::linkTransformNow(const LinkModel* link) const {
  if (!dirty_) return global_links_[link->getLinkIndex()];
  // Only the links from the root down to this one.
  Eigen::Isometry3d t = Eigen::Isometry3d::Identity();
  Eigen::Isometry3d motion;
  for (const LinkModel* l = link; l && l->getParentJointModel(); l = l->getParentLinkModel()) {
    const JointModel* j = l->getParentJointModel();
    Eigen::Isometry3d step = l->getJointOriginTransform();
    if (j->getVariableCount() > 0) {
      j->computeTransform(&position_[j->getFirstVariableIndex()], motion);
      step = step * motion;
    }
    // The walk goes from the link towards the root, so each step is multiplied on the left. For a
    // chain root, A, B it forms B first and then A * B, the same product that computeTransforms
    // builds from the other end.
    t = step * t;
  }
  return t;
}

}  // namespace core
}  // namespace moveit
