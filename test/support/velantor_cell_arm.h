// The cell's arm for unit tests and benchmarks that run without a parameter server: the robot
// model of robot/ur10.urdf and robot/ur10.srdf built by the stand-ins' loader, its planning
// group "manipulator" and that group's tip link. The target reads the source tree
// (velantor_source_tree) and links the stand-ins.
#pragma once

#include <string>

#include <moveit/robot_model/robot_model.h>
#include <velantor_platform/model_loader.h>

#include "velantor_test_support.h"

namespace velantor::test {

struct CellArm {
  moveit::core::RobotModelPtr model;  // null when the description does not load (see error)
  const moveit::core::JointModelGroup* group = nullptr;
  std::string tip;
  std::string error;
};

// limits: joint limits to apply as a cell's joint_limits.yaml does (none: the URDF's alone).
inline CellArm loadCellArm(const velantor::platform::JointLimitsOverrides& limits = {}) {
  CellArm a;
  a.model = velantor::platform::loadRobotModel(readFile(VELANTOR_ROBOT_DIR "/ur10.urdf"),
                                               readFile(VELANTOR_ROBOT_DIR "/ur10.srdf"), limits, &a.error);
  if (a.model) a.group = a.model->getJointModelGroup("manipulator");
  if (a.group) a.tip = a.group->getLinkModelNames().back();
  return a;
}

}  // namespace velantor::test
