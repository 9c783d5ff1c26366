// Robot model of the arm: links, joints and planning groups, built once from the robot
// description (see velantor_platform/model_loader.h) and shared read-only afterwards.
//
// Variables are the model's non-fixed joints (one value each), in the order they appear when
// the link tree is walked from the root. A joint model group is either a chain base -> tip
// (its joint model names include the fixed joints of the chain) or a set of links and joints,
// as end effectors are described. An end effector is a group named by an SRDF <end_effector>;
// every other group that holds the end effector's parent link has it attached.
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <Eigen/Geometry>

namespace kinematics {
class KinematicsBase;
}

namespace velantor::platform {
class GroupKinematics;
namespace detail {
struct ModelBuilder;
}
}  // namespace velantor::platform

namespace moveit {
namespace core {

class JointModel;
class LinkModel;
class JointModelGroup;
class RobotModel;
typedef std::shared_ptr<RobotModel> RobotModelPtr;
typedef std::shared_ptr<const RobotModel> RobotModelConstPtr;

// Limits of one variable (one joint value).
struct VariableBounds {
  double min_position_ = 0.0;
  double max_position_ = 0.0;
  bool position_bounded_ = false;
  double min_velocity_ = 0.0;
  double max_velocity_ = 0.0;
  bool velocity_bounded_ = false;
  double min_acceleration_ = 0.0;
  double max_acceleration_ = 0.0;
  bool acceleration_bounded_ = false;
};

class JointModel {
 public:
  enum JointType { UNKNOWN, REVOLUTE, PRISMATIC, PLANAR, FLOATING, FIXED };
  typedef std::vector<VariableBounds> Bounds;

  const std::string& getName() const { return name_; }
  JointType getType() const { return type_; }
  const LinkModel* getParentLinkModel() const { return parent_link_; }
  const LinkModel* getChildLinkModel() const { return child_link_; }
  // One name (the joint's own) for a revolute or prismatic joint, none for a fixed one.
  const std::vector<std::string>& getVariableNames() const { return variable_names_; }
  std::size_t getVariableCount() const { return variable_names_.size(); }
  // Index of the joint's value in the model's variable vector; -1 for a fixed joint.
  int getFirstVariableIndex() const { return first_variable_index_; }
  int getJointIndex() const { return joint_index_; }
  const Bounds& getVariableBounds() const { return bounds_; }
  // Unit axis in the child link frame (revolute and prismatic joints).
  const Eigen::Vector3d& getAxis() const { return axis_; }
  // A revolute joint without position limits.
  bool isContinuous() const { return continuous_; }
  // Motion of the joint for its value(s): rotation about or translation along the axis.
  void computeTransform(const double* joint_values, Eigen::Isometry3d& transf) const;

 private:
  friend struct velantor::platform::detail::ModelBuilder;
  std::string name_;
  JointType type_ = UNKNOWN;
  const LinkModel* parent_link_ = nullptr;
  const LinkModel* child_link_ = nullptr;
  std::vector<std::string> variable_names_;
  int first_variable_index_ = -1;
  int joint_index_ = -1;
  Bounds bounds_;
  Eigen::Vector3d axis_ = Eigen::Vector3d::UnitZ();
  bool continuous_ = false;
};

class LinkModel {
 public:
  const std::string& getName() const { return name_; }
  int getLinkIndex() const { return link_index_; }
  // Joint that connects this link to its parent; null for the root link.
  const JointModel* getParentJointModel() const { return parent_joint_; }
  const LinkModel* getParentLinkModel() const;
  const std::vector<const JointModel*>& getChildJointModels() const { return child_joints_; }
  // Pose of the joint frame in the parent link frame (the URDF joint origin).
  const Eigen::Isometry3d& getJointOriginTransform() const { return joint_origin_; }

 private:
  friend struct velantor::platform::detail::ModelBuilder;
  std::string name_;
  int link_index_ = -1;
  const JointModel* parent_joint_ = nullptr;
  std::vector<const JointModel*> child_joints_;
  Eigen::Isometry3d joint_origin_ = Eigen::Isometry3d::Identity();

 public:
  EIGEN_MAKE_ALIGNED_OPERATOR_NEW
};

class JointModelGroup {
 public:
  const std::string& getName() const { return name_; }
  const RobotModel& getParentModel() const { return *parent_model_; }
  // Variables of the group's active joints, base to tip.
  const std::vector<std::string>& getVariableNames() const { return variable_names_; }
  unsigned int getVariableCount() const { return static_cast<unsigned int>(variable_names_.size()); }
  // Indices of the group's variables in the model's variable vector.
  const std::vector<int>& getVariableIndexList() const { return variable_index_list_; }
  // Every joint of the chain base -> tip, fixed ones included.
  const std::vector<std::string>& getJointModelNames() const { return joint_model_names_; }
  const std::vector<const JointModel*>& getJointModels() const { return joint_models_; }
  const std::vector<std::string>& getActiveJointModelNames() const { return active_joint_model_names_; }
  const std::vector<const JointModel*>& getActiveJointModels() const { return active_joint_models_; }
  // Links moved by the group's joints, base side first; the last one is the chain tip.
  const std::vector<std::string>& getLinkModelNames() const { return link_model_names_; }
  const std::vector<const LinkModel*>& getLinkModels() const { return link_models_; }
  // A group of one unbranched run of joints with at least one that moves.
  bool isChain() const { return is_chain_; }
  bool hasJointModel(const std::string& joint) const;
  bool hasLinkModel(const std::string& link) const;
  // Null when the group has no such link.
  const LinkModel* getLinkModel(const std::string& link) const;

  // End effector roles. A group that is an end effector has the name of its <end_effector>
  // and, as its parent, the group holding the parent link (empty when none was found) and
  // that link.
  bool isEndEffector() const { return !end_effector_name_.empty(); }
  const std::string& getEndEffectorName() const { return end_effector_name_; }
  const std::pair<std::string, std::string>& getEndEffectorParentGroup() const { return end_effector_parent_; }
  // End effectors whose parent link lies in this group.
  const std::vector<std::string>& getAttachedEndEffectorNames() const { return attached_end_effector_names_; }
  // The parent links of the attached end effectors, each once. False (with an error logged)
  // when an attached end effector or its parent link is not in the model; true and empty when
  // nothing is attached.
  bool getEndEffectorTips(std::vector<const LinkModel*>& tips) const;
  bool getEndEffectorTips(std::vector<std::string>& tips) const;
  // The one end effector tip; null (with an error logged) when there is none or more than one.
  const LinkModel* getOnlyOneEndEffectorTip() const;

  // Inverse-kinematics solver of the group; null when none is configured for it.
  std::shared_ptr<const kinematics::KinematicsBase> getSolverInstance() const { return solver_instance_; }
  // Timeout of inverse-kinematics queries that give none (seconds).
  double getDefaultIKTimeout() const { return default_ik_timeout_; }
  void setDefaultIKTimeout(double ik_timeout) { default_ik_timeout_ = ik_timeout; }

 private:
  friend struct velantor::platform::detail::ModelBuilder;
  friend const std::string& groupBaseLinkName(const JointModelGroup& group);
  friend const std::string& groupTipLinkName(const JointModelGroup& group);
  friend const velantor::platform::GroupKinematics* groupKinematics(const JointModelGroup& group);
  friend void setGroupKinematics(JointModelGroup& group,
                                 std::shared_ptr<const velantor::platform::GroupKinematics> solver,
                                 std::shared_ptr<const kinematics::KinematicsBase> instance);
  std::string name_;
  const RobotModel* parent_model_ = nullptr;
  std::string base_link_;
  std::string tip_link_;
  std::vector<std::string> variable_names_;
  std::vector<int> variable_index_list_;
  std::vector<std::string> joint_model_names_;
  std::vector<const JointModel*> joint_models_;
  std::vector<std::string> active_joint_model_names_;
  std::vector<const JointModel*> active_joint_models_;
  std::vector<std::string> link_model_names_;
  std::vector<const LinkModel*> link_models_;
  bool is_chain_ = false;
  std::string end_effector_name_;
  std::pair<std::string, std::string> end_effector_parent_;
  std::vector<std::string> attached_end_effector_names_;
  std::shared_ptr<const velantor::platform::GroupKinematics> kinematics_;
  std::shared_ptr<const kinematics::KinematicsBase> solver_instance_;
  double default_ik_timeout_ = 0.5;
};

// Chain ends and solver of a group (not part of the planning library's interface; used by the
// stand-in's own kinematics code). A group that is not a chain has no solver.
const std::string& groupBaseLinkName(const JointModelGroup& group);
const std::string& groupTipLinkName(const JointModelGroup& group);
const velantor::platform::GroupKinematics* groupKinematics(const JointModelGroup& group);
// Gives the group its solver: the solver's own interface (instance) and the fast path used by
// RobotState::setFromIK (solver); both null for none.
void setGroupKinematics(JointModelGroup& group, std::shared_ptr<const velantor::platform::GroupKinematics> solver,
                        std::shared_ptr<const kinematics::KinematicsBase> instance);

class RobotModel {
 public:
  RobotModel(const RobotModel&) = delete;
  RobotModel& operator=(const RobotModel&) = delete;
  ~RobotModel();

  // Name of the robot in the URDF.
  const std::string& getName() const { return name_; }
  // Frame in which the model's poses are expressed: the root link ("world" for the cell).
  const std::string& getModelFrame() const { return root_link_name_; }
  const std::string& getRootLinkName() const { return root_link_name_; }
  const LinkModel* getRootLink() const;

  // Null when there is no such link / joint / group.
  const LinkModel* getLinkModel(const std::string& name) const;
  const JointModel* getJointModel(const std::string& name) const;
  const JointModelGroup* getJointModelGroup(const std::string& name) const;
  bool hasLinkModel(const std::string& name) const { return getLinkModel(name) != nullptr; }
  bool hasJointModel(const std::string& name) const { return getJointModel(name) != nullptr; }
  bool hasJointModelGroup(const std::string& name) const { return getJointModelGroup(name) != nullptr; }

  const std::vector<const LinkModel*>& getLinkModels() const { return link_ptrs_; }
  const std::vector<std::string>& getLinkModelNames() const { return link_names_; }
  const std::vector<const JointModel*>& getJointModels() const { return joint_ptrs_; }
  const std::vector<std::string>& getJointModelNames() const { return joint_names_; }
  const std::vector<const JointModel*>& getActiveJointModels() const { return active_joint_ptrs_; }
  // Groups ordered by name.
  const std::vector<const JointModelGroup*>& getJointModelGroups() const { return group_ptrs_; }
  const std::vector<std::string>& getJointModelGroupNames() const { return group_names_; }
  // The groups that are end effectors, ordered by group name.
  const std::vector<const JointModelGroup*>& getEndEffectors() const { return end_effectors_; }
  // The end effector of that <end_effector> name (or the end effector group of that name);
  // null, with an error logged, when there is none.
  const JointModelGroup* getEndEffector(const std::string& name) const;
  bool hasEndEffector(const std::string& name) const;

  const std::vector<std::string>& getVariableNames() const { return variable_names_; }
  std::size_t getVariableCount() const { return variable_names_.size(); }
  // Index of a variable in the variable vector; -1 when unknown.
  int getVariableIndex(const std::string& variable) const;
  // Bounds of a variable; throws std::out_of_range for an unknown name.
  const VariableBounds& getVariableBounds(const std::string& variable) const;
  // Zero for each variable, moved into its position bounds when zero lies outside them.
  void getVariableDefaultPositions(double* values) const;
  void getVariableDefaultPositions(std::vector<double>& values) const;

 private:
  friend struct velantor::platform::detail::ModelBuilder;
  RobotModel() = default;

  std::string name_;
  std::string root_link_name_;
  std::vector<std::unique_ptr<LinkModel>> links_;    // tree order: a parent before its children
  std::vector<std::unique_ptr<JointModel>> joints_;  // joints_[i] is the parent joint of links_[i + 1]
  std::vector<std::unique_ptr<JointModelGroup>> groups_;
  std::vector<const LinkModel*> link_ptrs_;
  std::vector<std::string> link_names_;
  std::vector<const JointModel*> joint_ptrs_;
  std::vector<std::string> joint_names_;
  std::vector<const JointModel*> active_joint_ptrs_;
  std::vector<const JointModelGroup*> group_ptrs_;
  std::vector<std::string> group_names_;
  std::vector<const JointModelGroup*> end_effectors_;
  std::map<std::string, const JointModelGroup*> end_effector_index_;  // by <end_effector> name
  std::vector<std::string> variable_names_;
  std::vector<const VariableBounds*> variable_bounds_;
  std::map<std::string, int> link_index_;
  std::map<std::string, int> joint_index_;
  std::map<std::string, int> variable_index_;
};

}  // namespace core
}  // namespace moveit

// Older spelling of the namespace, still accepted by the planning library.
namespace robot_model = moveit::core;
