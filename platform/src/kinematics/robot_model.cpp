// Robot model accessors and joint motion.
#include <algorithm>
#include <cmath>
#include <stdexcept>

#include <moveit/robot_model/robot_model.h>

#include "group_kinematics.h"

namespace moveit {
namespace core {

void JointModel::computeTransform(const double* joint_values, Eigen::Isometry3d& transf) const {
  switch (type_) {
    case REVOLUTE:
      transf = Eigen::Isometry3d(Eigen::AngleAxisd(joint_values[0], axis_));
      break;
    case PRISMATIC:
      transf = Eigen::Isometry3d::Identity();
      transf.translation() = axis_ * joint_values[0];
      break;
    default:
      transf = Eigen::Isometry3d::Identity();
      break;
  }
}

const LinkModel* LinkModel::getParentLinkModel() const {
  return parent_joint_ ? parent_joint_->getParentLinkModel() : nullptr;
}

bool JointModelGroup::hasJointModel(const std::string& joint) const {
  return std::find(joint_model_names_.begin(), joint_model_names_.end(), joint) != joint_model_names_.end();
}

bool JointModelGroup::hasLinkModel(const std::string& link) const {
  return std::find(link_model_names_.begin(), link_model_names_.end(), link) != link_model_names_.end();
}

const std::string& groupBaseLinkName(const JointModelGroup& group) { return group.base_link_; }
const std::string& groupTipLinkName(const JointModelGroup& group) { return group.tip_link_; }
const velantor_platform::GroupKinematics* groupKinematics(const JointModelGroup& group) {
  return group.kinematics_.get();
}
void setGroupKinematics(JointModelGroup& group, std::shared_ptr<const velantor_platform::GroupKinematics> solver,
                        std::shared_ptr<const kinematics::KinematicsBase> instance) {
  group.kinematics_ = std::move(solver);
  group.solver_instance_ = std::move(instance);
}

RobotModel::~RobotModel() = default;

const LinkModel* RobotModel::getRootLink() const { return links_.empty() ? nullptr : links_.front().get(); }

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

int RobotModel::getVariableIndex(const std::string& variable) const {
  auto it = variable_index_.find(variable);
  return it == variable_index_.end() ? -1 : it->second;
}

const VariableBounds& RobotModel::getVariableBounds(const std::string& variable) const {
  const int i = getVariableIndex(variable);
  if (i < 0) throw std::out_of_range("unknown variable '" + variable + "'");
  return *variable_bounds_[i];
}

void RobotModel::getVariableDefaultPositions(double* values) const {
  for (std::size_t i = 0; i < variable_bounds_.size(); ++i) {
    const VariableBounds& b = *variable_bounds_[i];
    double v = 0.0;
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
