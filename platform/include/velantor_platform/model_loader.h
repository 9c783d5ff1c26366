// Builds the robot model from the robot description texts: the URDF (links, joints, limits)
// and the SRDF (planning groups, each a <chain base_link=... tip_link=...> or a set of <link>
// and <joint> elements, and the <end_effector> elements that name such groups).
#pragma once

#include <map>
#include <optional>
#include <string>

#include <moveit/robot_model/robot_model.h>

namespace velantor::platform {

// The model of urdf_xml with the groups of srdf_xml. Each group that is a chain gets an
// inverse-kinematics solver: the closed-form one when the chain has the shape of a UR arm
// (checked against the chain's own forward kinematics), a numerical one otherwise; a group
// that is not a chain gets none.
// Returns null and puts the reason into *error (when given) for a URDF that does not parse,
// a joint type other than fixed, revolute, continuous or prismatic, an SRDF that does not
// parse, or a group whose chain links are missing or not connected base -> tip. A link or
// joint a group of elements names, or an end effector with an unknown group or parent link,
// is logged and left out, as the planning library does; the rest of the model loads.
moveit::core::RobotModelPtr loadRobotModel(const std::string& urdf_xml, const std::string& srdf_xml,
                                           std::string* error = nullptr);

// Limits of one joint that replace or add to the URDF's, as joint_limits.yaml gives them
// (keys max_position, min_position, max_velocity, has_velocity_limits, max_acceleration,
// has_acceleration_limits). A value sets the limit and turns it on; a has_* flag, when given,
// turns the limit on or off after that.
struct JointLimitsOverride {
  std::optional<double> max_position, min_position;
  std::optional<double> max_velocity;
  std::optional<bool> has_velocity_limits;
  std::optional<double> max_acceleration;
  std::optional<bool> has_acceleration_limits;
};
// By joint name. Joints the model does not have are ignored.
typedef std::map<std::string, JointLimitsOverride> JointLimitsOverrides;

// The same, with the joint limits applied before the groups' solvers are made (so that position
// limits reach inverse kinematics). Position limits of a continuous joint are refused with an
// ERROR and left out, as the planning library does.
moveit::core::RobotModelPtr loadRobotModel(const std::string& urdf_xml, const std::string& srdf_xml,
                                           const JointLimitsOverrides& limits, std::string* error = nullptr);

// The same model with no inverse-kinematics solver in any group, for a caller that gives the
// groups those of a kinematics configuration (loadKinematicsSolvers).
moveit::core::RobotModelPtr loadRobotModelWithoutSolvers(const std::string& urdf_xml, const std::string& srdf_xml,
                                                         const JointLimitsOverrides& limits,
                                                         std::string* error = nullptr);

// Same, reading both descriptions from files.
moveit::core::RobotModelPtr loadRobotModelFromFiles(const std::string& urdf_path, const std::string& srdf_path,
                                                    std::string* error = nullptr);

}  // namespace velantor::platform
