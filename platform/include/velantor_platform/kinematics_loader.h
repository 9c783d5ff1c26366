// Inverse-kinematics solvers of the planning groups, chosen the way the planning library's
// kinematics plugin loader chooses them: by the solver names a cell's kinematics configuration
// gives each group (`kinematics.yaml`, loaded under "robot_description_kinematics").
//
// Known names: kClosedFormSolverName (the closed-form UR solver, also exported as a plugin for
// the real planning library) and kKdlSolverName (the numerical KDL solver). A group whose
// configuration names no solver, or none that can serve its chain, has no solver: its
// RobotState::setFromIK fails with an ERROR, as on the real library.
#pragma once

#include <map>
#include <string>
#include <vector>

#include <moveit/robot_model/robot_model.h>

namespace velantor::platform {

extern const char* const kClosedFormSolverName;
extern const char* const kKdlSolverName;

// The kinematics settings of one group.
struct GroupKinematicsConfig {
  std::vector<std::string> solvers;  // "kinematics_solver": names tried in order, the first that serves wins
  bool has_timeout = false;          // "kinematics_solver_timeout" given
  double timeout = 0.0;              // seconds; the group's default IK timeout (0.5 s when not given)
  double search_resolution = 0.1;    // "kinematics_solver_search_resolution"
};
typedef std::map<std::string, GroupKinematicsConfig> KinematicsConfig;

// What a model built from the description texts alone gets: the closed-form solver where the
// chain has the UR shape, the KDL solver for other chains, and none for a group that is not a
// chain (such as an end effector of one link).
KinematicsConfig shapeKinematicsConfig(const moveit::core::RobotModel& model);

// Reads the settings of every group of the model from the parameter server: first
// <group>/<key> searched upwards from the node's private namespace, then
// <robot_description>_kinematics/<group>/<key> searched the same way. A
// "kinematics_solver_attempts" setting is obsolete and warned about once.
KinematicsConfig readKinematicsConfig(const moveit::core::RobotModel& model, const std::string& robot_description);

// Replaces the solver of every group by the one its settings select (none for groups the
// configuration does not name), with the configured default timeout. Unknown names and solvers
// that cannot serve the chain are logged as ERRORs.
void loadKinematicsSolvers(moveit::core::RobotModel& model, const KinematicsConfig& config);

}  // namespace velantor::platform
