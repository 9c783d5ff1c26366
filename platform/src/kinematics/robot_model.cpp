// Robot model accessors and joint motion.
#include <algorithm>
#include <cmath>
#include <stdexcept>

#include <moveit/robot_model/robot_model.h>
#include <ros/console.h>

#include "group_kinematics.h"

// Log lines under the loggers the planning library's model code uses, so that a node's own
// logger level does not change what they show.
#define MODEL_LOG(level, ...) ROS_LOG(::ros::console::levels::level, "ros.moveit_core.robot_model", __VA_ARGS__)
// Same as MODEL_LOG but under the child logger ending in jmg, so messages about groups can be
// filtered apart from those about the model.
#define GROUP_LOG(level, ...) ROS_LOG(::ros::console::levels::level, "ros.moveit_core.robot_model.jmg", __VA_ARGS__)

namespace moveit {
namespace core {

// Gives the motion of the joint itself, without the fixed offset of its link; RobotState
// multiplies it after the joint origin transform. One value is read for revolute and prismatic
// joints. Other types read nothing and yield identity, so joint_values is not dereferenced for
// them.
void JointModel::computeTransform(const double* joint_values, Eigen::Isometry3d& transf) const {
  switch (type_) {
    // The angle is in radians about axis_. Eigen's angle-axis expects a unit vector, so axis_ has
    // to be normalised before this is called.
    case REVOLUTE: transf = Eigen::Isometry3d(Eigen::AngleAxisd(joint_values[0], axis_)); break;
    case PRISMATIC:
      transf = Eigen::Isometry3d::Identity();
      // With axis_ (0, 0, 1) and a value of 0.2 the translation is (0, 0, 0.2); a longer axis
      // would scale the travel.
      transf.translation() = axis_ * joint_values[0];
      break;
    default: transf = Eigen::Isometry3d::Identity(); break;
  }
}

// The root link has no parent joint and yields null, which is what ends the upward walks in
// RobotState.
const LinkModel* LinkModel::getParentLinkModel() const {
  return parent_joint_ ? parent_joint_->getParentLinkModel() : nullptr;
}

bool JointModelGroup::hasJointModel(const std::string& joint) const {
  return std::find(joint_model_names_.begin(), joint_model_names_.end(), joint) != joint_model_names_.end();
}

bool JointModelGroup::hasLinkModel(const std::string& link) const {
  return std::find(link_model_names_.begin(), link_model_names_.end(), link) != link_model_names_.end();
}

// Searches the links of this group only and returns null without logging, so a link that exists
// elsewhere in the model is still not found here.
const LinkModel* JointModelGroup::getLinkModel(const std::string& link) const {
  for (const LinkModel* l : link_models_)
    if (l->getName() == link) return l;
  return nullptr;
}

// Collects the links that the group's attached end effectors are mounted on. An unknown effector
// or link stops the search with false, while a group with no attached effectors succeeds with an
// empty list.
bool JointModelGroup::getEndEffectorTips(std::vector<const LinkModel*>& tips) const {
  tips.clear();
  for (const std::string& name : attached_end_effector_names_) {
    const JointModelGroup* eef = parent_model_->getEndEffector(name);
    if (!eef) {
      GROUP_LOG(Error, "Unable to find joint model group for eef");
      return false;
    }
    // The second element of the parent group pair is the name of the link the effector hangs from,
    // and it is looked up in the whole model rather than in this group.
    const LinkModel* link = parent_model_->getLinkModel(eef->getEndEffectorParentGroup().second);
    if (!link) {
      GROUP_LOG(Error, "Unable to find end effector link for eef");
      return false;
    }
    // Two effectors mounted on the same link count as one tip, which lets getOnlyOneEndEffectorTip
    // still succeed for them.
    if (std::find(tips.begin(), tips.end(), link) == tips.end()) tips.push_back(link);
  }
  return true;
}

bool JointModelGroup::getEndEffectorTips(std::vector<std::string>& tips) const {
  std::vector<const LinkModel*> links;
  // Names are added only after the pointer overload has succeeded, so a failed call leaves this
  // list empty rather than partly filled.
  tips.clear();
  if (!getEndEffectorTips(links)) return false;
  for (const LinkModel* l : links) tips.push_back(l->getName());
  return true;
}

// Returns null unless the collected list holds exactly one distinct link; callers must check the
// result before using it.
const LinkModel* JointModelGroup::getOnlyOneEndEffectorTip() const {
  std::vector<const LinkModel*> tips;
  getEndEffectorTips(tips);
  if (tips.size() == 1) return tips.front();
  if (tips.size() > 1)
    GROUP_LOG(Error, "More than one end effector tip found for joint model group, so cannot return only one");
  else
    GROUP_LOG(Error, "No end effector tips found in joint model group");
  return nullptr;
}

const std::string& groupBaseLinkName(const JointModelGroup& group) { return group.base_link_; }
const std::string& groupTipLinkName(const JointModelGroup& group) { return group.tip_link_; }
// The pointer is borrowed from the group and is null until a solver has been set. It must not be
// kept across a call to setGroupKinematics, which may release the solver.
const velantor::platform::GroupKinematics* groupKinematics(const JointModelGroup& group) {
  return group.kinematics_.get();
}
// Replaces both pointers together, so the group shares ownership of the solver and of the plugin
// instance for as long as it holds them.
void setGroupKinematics(JointModelGroup& group, std::shared_ptr<const velantor::platform::GroupKinematics> solver,
                        std::shared_ptr<const kinematics::KinematicsBase> instance) {
  group.kinematics_ = std::move(solver);
  group.solver_instance_ = std::move(instance);
}

RobotModel::~RobotModel() = default;

// Relies on links_ being ordered with the root first, the same order that forward kinematics
// depends on.
const LinkModel* RobotModel::getRootLink() const { return links_.empty() ? nullptr : links_.front().get(); }

// The index maps a name to a position in links_, so the two must stay in step. The model keeps
// ownership of the link, and an unknown name gives null.
const LinkModel* RobotModel::getLinkModel(const std::string& name) const {
  auto it = link_index_.find(name);
  return it == link_index_.end() ? nullptr : links_[it->second].get();
}

const JointModel* RobotModel::getJointModel(const std::string& name) const {
  auto it = joint_index_.find(name);
  return it == joint_index_.end() ? nullptr : joints_[it->second].get();
}

const JointModelGroup* RobotModel::getJointModelGroup(const std::string& name) const {
  for (const auto& g : groups_)
    if (g->getName() == name) return g.get();
  return nullptr;
}

// The index of end effector names is tried first, then a group of that name that is marked as an
// end effector. Failure is logged; use hasEndEffector to probe without an error line.
const JointModelGroup* RobotModel::getEndEffector(const std::string& name) const {
  auto it = end_effector_index_.find(name);
  if (it != end_effector_index_.end()) return it->second;
  const JointModelGroup* g = getJointModelGroup(name);
  if (g && g->isEndEffector()) return g;
  MODEL_LOG(Error, "End-effector '%s' not found in model '%s'", name.c_str(), name_.c_str());
  return nullptr;
}

bool RobotModel::hasEndEffector(const std::string& name) const {
  if (end_effector_index_.count(name)) return true;
  const JointModelGroup* g = getJointModelGroup(name);
  return g && g->isEndEffector();
}

// Returns -1 for an unknown name, so callers test the sign before using the result as an index.
int RobotModel::getVariableIndex(const std::string& variable) const {
  auto it = variable_index_.find(variable);
  return it == variable_index_.end() ? -1 : it->second;
}

// A reference cannot express absence, so an unknown variable throws here instead of returning a
// marker.
const VariableBounds& RobotModel::getVariableBounds(const std::string& variable) const {
  const int i = getVariableIndex(variable);
  if (i < 0) throw std::out_of_range("unknown variable '" + variable + "'");
  return *variable_bounds_[i];
}

// The caller provides room for one value per model variable, in the order of variable_bounds_.
void RobotModel::getVariableDefaultPositions(double* values) const {
  for (std::size_t i = 0; i < variable_bounds_.size(); ++i) {
    const VariableBounds& b = *variable_bounds_[i];
    double v = 0.0;
    // Zero is the default unless the bounds exclude it, and then the nearest bound is taken: a
    // range of 0.5 to 2.0 gives 0.5, and -3.0 to -1.0 gives -1.0.
    if (b.position_bounded_) v = std::min(std::max(v, b.min_position_), b.max_position_);
    values[i] = v;
  }
}

void RobotModel::getVariableDefaultPositions(std::vector<double>& values) const {
  values.resize(variable_bounds_.size());
  getVariableDefaultPositions(values.data());
}

}  // namespace core
}  // namespace moveit
