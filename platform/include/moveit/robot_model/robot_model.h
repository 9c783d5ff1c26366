// Robot model of the arm: links, joints and planning groups.
// Placeholder declarations; the full model lives with the motion stand-ins.
#pragma once
#include <memory>

namespace moveit {
namespace core {
class JointModelGroup;
class RobotModel;
typedef std::shared_ptr<RobotModel> RobotModelPtr;
typedef std::shared_ptr<const RobotModel> RobotModelConstPtr;
}  // namespace core
}  // namespace moveit
