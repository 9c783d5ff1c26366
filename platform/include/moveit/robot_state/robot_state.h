// Joint values of the arm and the kinematics computed from them.
// Placeholder declarations; the full state lives with the motion stand-ins.
#pragma once
#include <memory>
#include <moveit/robot_model/robot_model.h>

namespace moveit {
namespace core {
class RobotState;
typedef std::shared_ptr<RobotState> RobotStatePtr;
typedef std::shared_ptr<const RobotState> RobotStateConstPtr;
}  // namespace core
}  // namespace moveit
