#include <moveit_visual_tools/moveit_visual_tools.h>

#include "ros_support.h"

namespace moveit_visual_tools {

MoveItVisualTools::MoveItVisualTools(const std::string& base_frame, const std::string& marker_topic,
                                     planning_scene_monitor::PlanningSceneMonitorPtr psm)
    : RvizVisualTools(base_frame, marker_topic), psm_(std::move(psm)) {
  if (psm_) robot_model_ = psm_->getRobotModel();
}

MoveItVisualTools::MoveItVisualTools(const std::string& base_frame, const std::string& marker_topic,
                                     moveit::core::RobotModelConstPtr robot_model)
    : RvizVisualTools(base_frame, marker_topic), robot_model_(std::move(robot_model)) {}

MoveItVisualTools::~MoveItVisualTools() = default;

moveit::core::RobotModelConstPtr MoveItVisualTools::getRobotModel() {
  if (robot_model_ || load_failed_) return robot_model_;
  std::string error;
  robot_model_ = velantor_platform::loadRobotModelFromParams(ROBOT_DESCRIPTION, 0.0, &error);
  if (!robot_model_) {
    load_failed_ = true;
    ROS_ERROR("Visual tools have no robot model: %s", error.c_str());
  }
  return robot_model_;
}

bool MoveItVisualTools::publishTrajectoryLine(const moveit_msgs::RobotTrajectory& trajectory_msg,
                                              const moveit::core::JointModelGroup* arm_jmg,
                                              const rviz_visual_tools::colors& color) {
  if (!arm_jmg) {
    ROS_ERROR("publishTrajectoryLine: no joint model group given");
    return false;
  }
  const moveit::core::RobotModelConstPtr model = getRobotModel();
  if (!model) return false;
  const moveit::core::LinkModel* tip = model->getLinkModel(arm_jmg->getLinkModelNames().back());
  return publishTrajectoryLine(trajectory_msg, tip, arm_jmg, color);
}

bool MoveItVisualTools::publishTrajectoryLine(const moveit_msgs::RobotTrajectory& trajectory_msg,
                                              const moveit::core::LinkModel* ee_parent_link,
                                              const moveit::core::JointModelGroup* /*arm_jmg*/,
                                              const rviz_visual_tools::colors& color) {
  const moveit::core::RobotModelConstPtr model = getRobotModel();
  if (!model) return false;
  if (!ee_parent_link) {
    ROS_ERROR("publishTrajectoryLine: no tip link given");
    return false;
  }
  const trajectory_msgs::JointTrajectory& jt = trajectory_msg.joint_trajectory;
  if (jt.points.empty()) {
    ROS_WARN("publishTrajectoryLine: the trajectory has no points");
    return false;
  }
  std::vector<int> index;
  for (const std::string& name : jt.joint_names) {
    const int k = model->getVariableIndex(name);
    if (k < 0) {
      ROS_ERROR("publishTrajectoryLine: the robot model has no joint '%s'", name.c_str());
      return false;
    }
    index.push_back(k);
  }

  moveit::core::RobotState state(model);
  state.setToDefaultValues();
  // Markers are drawn in the base frame: take the tip poses relative to it when it is a link.
  std::string base = base_frame_;
  if (!base.empty() && base[0] == '/') base.erase(0, 1);
  const bool base_is_link = model->hasLinkModel(base) && base != model->getModelFrame();
  if (!base_is_link && base != model->getModelFrame())
    ROS_WARN_ONCE("Base frame '%s' is not a frame of the robot model: drawing in '%s'", base_frame_.c_str(),
                  model->getModelFrame().c_str());

  std::vector<geometry_msgs::Point> line;
  line.reserve(jt.points.size());
  for (std::size_t p = 0; p < jt.points.size(); ++p) {
    const auto& pt = jt.points[p];
    if (pt.positions.size() != index.size()) {
      ROS_ERROR("publishTrajectoryLine: point %zu has %zu positions for %zu joints", p, pt.positions.size(),
                index.size());
      return false;
    }
    for (std::size_t j = 0; j < index.size(); ++j) state.setVariablePosition(index[j], pt.positions[j]);
    Eigen::Isometry3d tip = state.getGlobalLinkTransform(ee_parent_link);
    if (base_is_link) tip = state.getGlobalLinkTransform(base).inverse() * tip;
    geometry_msgs::Point point;
    point.x = tip.translation().x();
    point.y = tip.translation().y();
    point.z = tip.translation().z();
    line.push_back(point);
  }
  if (line.size() == 1) return publishSphere(line.front(), color, rviz_visual_tools::XSMALL, "Trajectory");
  return publishPath(line, color, rviz_visual_tools::XSMALL, "Trajectory");
}

}  // namespace moveit_visual_tools
