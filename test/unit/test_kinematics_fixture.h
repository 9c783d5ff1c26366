// Shared pieces of the kinematics tests: the cell's robot description and small helpers.
#pragma once

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <geometry_msgs/Pose.h>
#include <moveit/robot_model/robot_model.h>
#include <velantor_platform/model_loader.h>

#include "group_kinematics.h"

namespace velantor::test {

// The follower's start configuration: elbow up, tool pointing down.
const std::vector<double> kHome = {1.5707963267948966,  -2.356194490192345,  2.356194490192345,
                                   -1.5707963267948966, -1.5707963267948966, 0.0};

inline std::string robotFile(const std::string& name) { return std::string(VELANTOR_ROBOT_DIR) + "/" + name; }

// Throws on a file that cannot be opened, so a wrong path fails the test by name; an empty file
// merely sets failbit on the string stream and reads as an empty string.
inline std::string readText(const std::string& path) {
  std::ifstream in(path);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Replaces the first match only, so from must hold enough context to single out the intended
// element. Absent text throws; otherwise a test would run on the unmodified description and prove
// nothing.
inline std::string replaceOnce(std::string text, const std::string& from, const std::string& to) {
  const auto at = text.find(from);
  if (at == std::string::npos) throw std::runtime_error("fixture text not found: " + from);
  return text.replace(at, from.size(), to);
}

// The group keeps the name manipulator whatever the chain's ends, so lookups by that name still
// work.
inline std::string chainSrdf(const std::string& base, const std::string& tip) {
  return "<robot name=\"ur10\"><group name=\"manipulator\"><chain base_link=\"" + base + "\" tip_link=\"" + tip +
         "\"/></group></robot>";
}

// The SRDF is the same for every URDF passed in, so an edited URDF must keep the link and joint
// names it refers to.
inline moveit::core::RobotModelPtr modelFrom(const std::string& urdf) {
  std::string error;
  auto m = velantor::platform::loadRobotModel(urdf, readText(robotFile("ur10.srdf")), &error);
  if (!m) throw std::runtime_error("robot model: " + error);
  return m;
}

inline moveit::core::RobotModelPtr ur10Model() { return modelFrom(readText(robotFile("ur10.urdf"))); }

inline const velantor::platform::GroupKinematics* groupSolver(const moveit::core::JointModelGroup& g) {
  return moveit::core::groupKinematics(g);
}
inline const char* groupKinematicsName(const moveit::core::JointModelGroup& g) { return groupSolver(g)->name(); }

// The linear part must be a pure rotation, since the quaternion is taken straight from it.
inline geometry_msgs::Pose toPose(const Eigen::Isometry3d& t) {
  geometry_msgs::Pose p;
  p.position.x = t.translation().x();
  p.position.y = t.translation().y();
  p.position.z = t.translation().z();
  const Eigen::Quaterniond q(t.linear());
  p.orientation.x = q.x();
  p.orientation.y = q.y();
  p.orientation.z = q.z();
  p.orientation.w = q.w();
  return p;
}

// Pose at position p with the cell's fixed tool orientation (flange normal pointing down).
inline Eigen::Isometry3d toolDownAt(const Eigen::Vector3d& p) {
  Eigen::Isometry3d t = Eigen::Isometry3d::Identity();
  // Eigen takes w first: w 0.5, x -0.5, y 0.5, z 0.5 sends the tool's x axis to (0, 0, -1), so x
  // is the flange normal here, not z.
  t.linear() = Eigen::Quaterniond(0.5, -0.5, 0.5, 0.5).toRotationMatrix();
  t.translation() = p;
  return t;
}
}  // namespace velantor::test
