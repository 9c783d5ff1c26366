// The group solvers behind the planning library's kinematics plugin interface.
//
// URClosedFormKinematicsPlugin is what a cell's kinematics configuration selects for a UR arm
// ("velantor_kinematics/URClosedFormKinematicsPlugin"); it is exported as a plugin for the real
// planning library and serves the stand-ins' robot state too, with the same solver code.
// Only the planning library's public interface is used here, so this compiles against either.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <moveit/kinematics_base/kinematics_base.h>

#include "group_kinematics.h"

namespace velantor::platform {

// A KinematicsBase over one GroupKinematics solver of a chain group. Poses are those of the
// group's tip link in the chain's base link frame (the frame the plugin loader passes).
class GroupKinematicsPlugin : public ::kinematics::KinematicsBase {
 public:
  bool initialize(const moveit::core::RobotModel& robot_model, const std::string& group_name,
                  const std::string& base_frame, const std::vector<std::string>& tip_frames,
                  double search_discretization) override;

  bool getPositionIK(
      const geometry_msgs::Pose& ik_pose, const std::vector<double>& ik_seed_state, std::vector<double>& solution,
      moveit_msgs::MoveItErrorCodes& error_code,
      const ::kinematics::KinematicsQueryOptions& options = ::kinematics::KinematicsQueryOptions()) const override;
  using ::kinematics::KinematicsBase::getPositionIK;

  bool searchPositionIK(
      const geometry_msgs::Pose& ik_pose, const std::vector<double>& ik_seed_state, double timeout,
      std::vector<double>& solution, moveit_msgs::MoveItErrorCodes& error_code,
      const ::kinematics::KinematicsQueryOptions& options = ::kinematics::KinematicsQueryOptions()) const override;
  bool searchPositionIK(
      const geometry_msgs::Pose& ik_pose, const std::vector<double>& ik_seed_state, double timeout,
      const std::vector<double>& consistency_limits, std::vector<double>& solution,
      moveit_msgs::MoveItErrorCodes& error_code,
      const ::kinematics::KinematicsQueryOptions& options = ::kinematics::KinematicsQueryOptions()) const override;
  bool searchPositionIK(
      const geometry_msgs::Pose& ik_pose, const std::vector<double>& ik_seed_state, double timeout,
      std::vector<double>& solution, const IKCallbackFn& solution_callback, moveit_msgs::MoveItErrorCodes& error_code,
      const ::kinematics::KinematicsQueryOptions& options = ::kinematics::KinematicsQueryOptions()) const override;
  bool searchPositionIK(
      const geometry_msgs::Pose& ik_pose, const std::vector<double>& ik_seed_state, double timeout,
      const std::vector<double>& consistency_limits, std::vector<double>& solution,
      const IKCallbackFn& solution_callback, moveit_msgs::MoveItErrorCodes& error_code,
      const ::kinematics::KinematicsQueryOptions& options = ::kinematics::KinematicsQueryOptions()) const override;
  using ::kinematics::KinematicsBase::searchPositionIK;

  // Poses of links of the chain (or its base) in the base frame.
  bool getPositionFK(const std::vector<std::string>& link_names, const std::vector<double>& joint_angles,
                     std::vector<geometry_msgs::Pose>& poses) const override;

  const std::vector<std::string>& getJointNames() const override { return joint_names_; }
  const std::vector<std::string>& getLinkNames() const override { return link_names_; }
  bool supportsGroup(const moveit::core::JointModelGroup* jmg, std::string* error_text_out = nullptr) const override;

  // The solver set up by initialize(); null before.
  const std::shared_ptr<const GroupKinematics>& solver() const { return solver_; }

 protected:
  // The solver for the group, or null with the reason in *why.
  virtual std::shared_ptr<const GroupKinematics> createSolver(const moveit::core::JointModelGroup& group,
                                                              std::string* why) const = 0;
  // Name in log lines.
  virtual const char* solverName() const = 0;

 private:
  bool search(const geometry_msgs::Pose& ik_pose, const std::vector<double>& ik_seed_state, double timeout,
              const std::vector<double>* consistency_limits, const IKCallbackFn* solution_callback,
              std::vector<double>& solution, moveit_msgs::MoveItErrorCodes& error_code) const;

  std::shared_ptr<const GroupKinematics> solver_;
  std::vector<std::string> joint_names_;
  std::vector<std::string> link_names_;                  // base link, then the chain's links base to tip
  std::vector<const moveit::core::JointModel*> joints_;  // the chain's joints, fixed ones included
};

// The numerical KDL solver under its plugin interface (selected by the name the planning
// library's own KDL plugin has).
class KdlGroupKinematicsPlugin : public GroupKinematicsPlugin {
 protected:
  std::shared_ptr<const GroupKinematics> createSolver(const moveit::core::JointModelGroup& group,
                                                      std::string* why) const override;
  const char* solverName() const override { return "kdl"; }
};

}  // namespace velantor::platform

namespace velantor::kinematics {

// Closed-form inverse kinematics of UR-shaped arms: all branches in one pass, the valid one
// nearest the seed wins, no timeout needed (a numerical polish only next to singularities).
// Initialising fails for a chain that does not have the UR shape.
class URClosedFormKinematicsPlugin : public velantor::platform::GroupKinematicsPlugin {
 protected:
  std::shared_ptr<const velantor::platform::GroupKinematics> createSolver(const moveit::core::JointModelGroup& group,
                                                                          std::string* why) const override;
  const char* solverName() const override { return "ur_closed_form"; }
};

}  // namespace velantor::kinematics
