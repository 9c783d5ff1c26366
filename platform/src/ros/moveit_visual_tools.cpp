/*
 * Draws the path that robot links take along a joint trajectory as RViz markers: a sphere at each
 * trajectory point and a line through them. The overload given a joint group finds the group's end
 * effector tips and passes them one by one to the overload given a link, which sets the joints on
 * a robot state and reads the link's pose from it. The model comes from a constructor or, if that
 * left it empty, from the parameters on first use.
 */
#include <cmath>
#include <stdexcept>

#include <moveit_visual_tools/moveit_visual_tools.h>

#include "ros_support.h"

// Log lines under the tools' own logger, so that a node's logger level does not change what
// they show.
#define MVT_LOG(level, ...) ROS_LOG(::ros::console::levels::level, "ros.moveit_visual_tools.visual_tools", __VA_ARGS__)

namespace moveit_visual_tools {

MoveItVisualTools::MoveItVisualTools(const std::string& base_frame, const std::string& marker_topic,
                                     planning_scene_monitor::PlanningSceneMonitorPtr psm)
    : RvizVisualTools(base_frame, marker_topic), psm_(std::move(psm)) {
  // Tests the member, since the psm parameter has been moved from by now.
  if (psm_) robot_model_ = psm_->getRobotModel();
}

MoveItVisualTools::MoveItVisualTools(const std::string& base_frame, const std::string& marker_topic,
                                     moveit::core::RobotModelConstPtr robot_model)
    : RvizVisualTools(base_frame, marker_topic), robot_model_(std::move(robot_model)) {}

MoveItVisualTools::~MoveItVisualTools() = default;

moveit::core::RobotModelConstPtr MoveItVisualTools::getRobotModel() {
  // Loading is tried at most once: load_failed_ keeps later calls from reading the parameters and
  // logging the error again, so a description set after a failure is not picked up by this object.
  if (robot_model_ || load_failed_) return robot_model_;
  robot_model_ = velantor::platform::loadRobotModelFromParams(ROBOT_DESCRIPTION);
  if (!robot_model_) {
    load_failed_ = true;
    MVT_LOG(Error, "Visual tools have no robot model: the description '%s' did not load", ROBOT_DESCRIPTION.c_str());
  }
  return robot_model_;
}

bool MoveItVisualTools::publishTrajectoryLine(const moveit_msgs::RobotTrajectory& trajectory_msg,
                                              const moveit::core::JointModelGroup* arm_jmg,
                                              const rviz_visual_tools::colors& color) {
  if (!arm_jmg) {
    MVT_LOG(Fatal, "arm_jmg is NULL");
    return false;
  }
  std::vector<const moveit::core::LinkModel*> tips;
  if (!arm_jmg->getEndEffectorTips(tips) || tips.empty()) {
    MVT_LOG(Error, "Unable to get end effector tips from jmg");
    return false;
  }
  // Stops at the first tip that fails; the markers of the tips before it have been issued by then.
  for (const moveit::core::LinkModel* tip : tips)
    if (!publishTrajectoryLine(trajectory_msg, tip, arm_jmg, color)) return false;
  return true;
}

bool MoveItVisualTools::publishTrajectoryLine(const moveit_msgs::RobotTrajectory& trajectory_msg,
                                              const moveit::core::LinkModel* ee_parent_link,
                                              const moveit::core::JointModelGroup* arm_jmg,
                                              const rviz_visual_tools::colors& color) {
  if (!arm_jmg) {
    MVT_LOG(Fatal, "arm_jmg is NULL");
    return false;
  }
  if (!ee_parent_link) {
    MVT_LOG(Fatal, "ee_parent_link is NULL");
    return false;
  }
  const moveit::core::RobotModelConstPtr model = getRobotModel();
  if (!model) return false;

  // Every point starts from the model's default values; the trajectory's joints are set on it.
  const trajectory_msgs::JointTrajectory& jt = trajectory_msg.joint_trajectory;
  // index[j] is the model's variable for joint_names[j]. An unknown name throws before this call
  // issues a marker, while the other failures tested here return false, so callers need to expect
  // both.
  std::vector<int> index;
  index.reserve(jt.joint_names.size());
  for (const std::string& name : jt.joint_names) {
    const int k = model->getVariableIndex(name);
    if (k < 0) throw std::runtime_error("Variable '" + name + "' is not known to model '" + model->getName() + "'");
    index.push_back(k);
  }
  moveit::core::RobotState state(model);
  state.setToDefaultValues();

  std::vector<geometry_msgs::Point> path;
  path.reserve(jt.points.size());
  for (std::size_t i = 0; i < jt.points.size(); ++i) {
    const std::vector<double>& q = jt.points[i].positions;
    // One state serves the whole path: with 6 names and a point of 4 positions, joints 0 to 3 are
    // set, and joints 4 and 5 keep what they had at the point before.
    for (std::size_t j = 0; j < index.size() && j < q.size(); ++j) state.setVariablePosition(index[j], q[j]);
    const Eigen::Isometry3d tip = state.getGlobalLinkTransform(ee_parent_link);
    // Returning here skips publishPath(), so the spheres of earlier points are issued without a
    // line.
    if (std::isnan(tip.translation().x())) {
      MVT_LOG(Error, "NAN DETECTED AT TRAJECTORY POINT i=%zu", i);
      return false;
    }
    path.push_back(convertPoint(Eigen::Vector3d(tip.translation())));
    publishSphere(tip, color, rviz_visual_tools::MEDIUM);
  }
  const double radius = 0.005;
  publishPath(path, color, radius);
  return true;
}

}  // namespace moveit_visual_tools
