// Joint values of the arm and the kinematics computed from them: forward kinematics of every
// link and inverse kinematics of a planning group.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <Eigen/Geometry>
#include <Eigen/StdVector>
#include <boost/function.hpp>
#include <geometry_msgs/Pose.h>
#include <moveit/kinematics_base/kinematics_base.h>
#include <moveit/robot_model/robot_model.h>

namespace moveit {
namespace core {

class RobotState;
typedef std::shared_ptr<RobotState> RobotStatePtr;
typedef std::shared_ptr<const RobotState> RobotStateConstPtr;

// Accepts or rejects an IK candidate: the state (already holding the candidate), the group and
// the candidate's group values. An empty function accepts every candidate.
typedef boost::function<bool(RobotState* robot_state, const JointModelGroup* joint_group,
                             const double* joint_group_variable_values)>
    GroupStateValidityCallbackFn;

class RobotState {
 public:
  // All variables at zero (moved into their bounds); link transforms computed on demand.
  explicit RobotState(const RobotModelConstPtr& robot_model);
  RobotState(const RobotState& other);
  RobotState& operator=(const RobotState& other);
  ~RobotState();

  const RobotModelConstPtr& getRobotModel() const { return robot_model_; }
  // Null when the model has no such group.
  const JointModelGroup* getJointModelGroup(const std::string& group) const;

  // --- variables (the model's order, see RobotModel::getVariableNames) ---
  std::size_t getVariableCount() const { return position_.size(); }
  const std::vector<std::string>& getVariableNames() const;
  void setToDefaultValues();
  // Takes getVariableCount() values; a vector of another size throws std::invalid_argument.
  void setVariablePositions(const double* position);
  void setVariablePositions(const std::vector<double>& position);
  double* getVariablePositions() { return position_.data(); }
  const double* getVariablePositions() const { return position_.data(); }
  // Unknown names throw std::out_of_range.
  void setVariablePosition(const std::string& variable, double value);
  void setVariablePosition(int index, double value);
  double getVariablePosition(const std::string& variable) const;
  double getVariablePosition(int index) const { return position_.at(index); }

  // --- group values (the group's variable order) ---
  void copyJointGroupPositions(const std::string& joint_group_name, std::vector<double>& gstate) const;
  void copyJointGroupPositions(const JointModelGroup* group, std::vector<double>& gstate) const;
  void copyJointGroupPositions(const JointModelGroup* group, double* gstate) const;
  // A vector whose size differs from the group's variable count throws std::invalid_argument.
  void setJointGroupPositions(const std::string& joint_group_name, const std::vector<double>& gstate);
  void setJointGroupPositions(const JointModelGroup* group, const std::vector<double>& gstate);
  void setJointGroupPositions(const JointModelGroup* group, const double* gstate);

  // True when every variable lies within its position bounds (margin added on each side).
  bool satisfiesBounds(double margin = 0.0) const;
  bool satisfiesBounds(const JointModelGroup* group, double margin = 0.0) const;
  // Moves out-of-bounds variables onto their nearest bound.
  void enforceBounds();

  // --- forward kinematics ---
  // Recompute the transforms of all links from the current values.
  void updateLinkTransforms();
  void update(bool force = false);
  // Pose of a link in the model frame. Transforms are brought up to date first when values
  // changed since the last update. An unknown link throws std::out_of_range.
  const Eigen::Isometry3d& getGlobalLinkTransform(const std::string& link_name);
  const Eigen::Isometry3d& getGlobalLinkTransform(const LinkModel* link);
  const Eigen::Isometry3d& getGlobalLinkTransform(const std::string& link_name) const;
  const Eigen::Isometry3d& getGlobalLinkTransform(const LinkModel* link) const;

  // --- inverse kinematics ---
  // Sets the group's values so that the tip reaches pose (model frame), with the group's solver
  // (the one the cell's kinematics configuration names; none: an ERROR and false). The search
  // starts from the current values; timeout is the solver's whole budget in seconds (0: the
  // group's default IK timeout). A closed-form solver returns the valid solution nearest the
  // current values; a numerical one what it converges to, restarting from random values until
  // the timeout. Solutions rejected by constraint are skipped. On failure the state is left
  // unchanged. tip names the link the pose is for: the solver's tip or a link fixed to it.
  bool setFromIK(const JointModelGroup* group, const geometry_msgs::Pose& pose, double timeout = 0.0,
                 const GroupStateValidityCallbackFn& constraint = GroupStateValidityCallbackFn(),
                 const kinematics::KinematicsQueryOptions& options = kinematics::KinematicsQueryOptions());
  bool setFromIK(const JointModelGroup* group, const geometry_msgs::Pose& pose, const std::string& tip,
                 double timeout = 0.0, const GroupStateValidityCallbackFn& constraint = GroupStateValidityCallbackFn(),
                 const kinematics::KinematicsQueryOptions& options = kinematics::KinematicsQueryOptions());
  bool setFromIK(const JointModelGroup* group, const Eigen::Isometry3d& pose, double timeout = 0.0,
                 const GroupStateValidityCallbackFn& constraint = GroupStateValidityCallbackFn(),
                 const kinematics::KinematicsQueryOptions& options = kinematics::KinematicsQueryOptions());
  bool setFromIK(const JointModelGroup* group, const Eigen::Isometry3d& pose, const std::string& tip,
                 double timeout = 0.0, const GroupStateValidityCallbackFn& constraint = GroupStateValidityCallbackFn(),
                 const kinematics::KinematicsQueryOptions& options = kinematics::KinematicsQueryOptions());

  // Older forms with an attempts count, which is ignored: the solver searches for the timeout.
  [[deprecated("The attempts argument is not supported anymore.")]] bool setFromIK(
      const JointModelGroup* group, const geometry_msgs::Pose& pose, unsigned int /* attempts */, double timeout = 0.0,
      const GroupStateValidityCallbackFn& constraint = GroupStateValidityCallbackFn(),
      const kinematics::KinematicsQueryOptions& options = kinematics::KinematicsQueryOptions()) {
    return setFromIK(group, pose, timeout, constraint, options);
  }
  [[deprecated("The attempts argument is not supported anymore.")]] bool setFromIK(
      const JointModelGroup* group, const geometry_msgs::Pose& pose, const std::string& tip,
      unsigned int /* attempts */, double timeout = 0.0,
      const GroupStateValidityCallbackFn& constraint = GroupStateValidityCallbackFn(),
      const kinematics::KinematicsQueryOptions& options = kinematics::KinematicsQueryOptions()) {
    return setFromIK(group, pose, tip, timeout, constraint, options);
  }
  [[deprecated("The attempts argument is not supported anymore.")]] bool setFromIK(
      const JointModelGroup* group, const Eigen::Isometry3d& pose, unsigned int /* attempts */, double timeout = 0.0,
      const GroupStateValidityCallbackFn& constraint = GroupStateValidityCallbackFn(),
      const kinematics::KinematicsQueryOptions& options = kinematics::KinematicsQueryOptions()) {
    return setFromIK(group, pose, timeout, constraint, options);
  }
  [[deprecated("The attempts argument is not supported anymore.")]] bool setFromIK(
      const JointModelGroup* group, const Eigen::Isometry3d& pose, const std::string& tip, unsigned int /* attempts */,
      double timeout = 0.0, const GroupStateValidityCallbackFn& constraint = GroupStateValidityCallbackFn(),
      const kinematics::KinematicsQueryOptions& options = kinematics::KinematicsQueryOptions()) {
    return setFromIK(group, pose, tip, timeout, constraint, options);
  }

 private:
  void computeTransforms() const;
  // Pose of one link from the current values, without updating the others.
  Eigen::Isometry3d linkTransformNow(const LinkModel* link) const;

  RobotModelConstPtr robot_model_;
  std::vector<double> position_;
  mutable std::vector<Eigen::Isometry3d, Eigen::aligned_allocator<Eigen::Isometry3d>> global_links_;
  mutable bool dirty_ = true;
};

}  // namespace core
}  // namespace moveit

// Older spelling of the namespace, still accepted by the planning library.
namespace robot_state = moveit::core;
