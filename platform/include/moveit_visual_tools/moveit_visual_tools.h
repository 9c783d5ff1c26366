// RViz marker tools that know the robot: everything of rviz_visual_tools plus trajectory
// lines drawn from the forward kinematics of a planning group.
#pragma once

#include <memory>
#include <string>

#include <moveit/planning_scene_monitor/planning_scene_monitor.h>
#include <moveit/robot_model/robot_model.h>
#include <moveit/robot_state/robot_state.h>
#include <moveit_msgs/RobotTrajectory.h>
#include <rviz_visual_tools/rviz_visual_tools.h>

namespace moveit_visual_tools {

static const std::string ROBOT_DESCRIPTION = "robot_description";
static const std::string DISPLAY_PLANNED_PATH_TOPIC = "/move_group/display_planned_path";
static const std::string DISPLAY_ROBOT_STATE_TOPIC = "display_robot_state";
static const std::string PLANNING_SCENE_TOPIC = "planning_scene";

class MoveItVisualTools : public rviz_visual_tools::RvizVisualTools {
 public:
  // Markers in base_frame on marker_topic, resolved in the node's private namespace. Without a
  // robot model the model is read from the "robot_description" and
  // "robot_description_semantic" parameters when a drawing first needs it.
  MoveItVisualTools(const std::string& base_frame, const std::string& marker_topic,
                    planning_scene_monitor::PlanningSceneMonitorPtr psm);
  explicit MoveItVisualTools(const std::string& base_frame,
                             const std::string& marker_topic = rviz_visual_tools::RVIZ_MARKER_TOPIC,
                             moveit::core::RobotModelConstPtr robot_model = moveit::core::RobotModelConstPtr());
  ~MoveItVisualTools() override;

  // The tip path of the trajectory for each end effector attached to arm_jmg (the SRDF's
  // <end_effector> whose parent link the group holds): a sphere (MEDIUM, namespace "Sphere")
  // at the tip pose of every point and a cylinder of 0.005 m between neighbours (namespace
  // "Path"), in the robot model's frame, stamped with the base frame. Joints the trajectory
  // does not name keep their default values; a joint the model lacks throws
  // std::runtime_error. False, drawing nothing, when the group has no end effector ("Unable
  // to get end effector tips from jmg").
  bool publishTrajectoryLine(const moveit_msgs::RobotTrajectory& trajectory_msg,
                             const moveit::core::JointModelGroup* arm_jmg,
                             const rviz_visual_tools::colors& color = rviz_visual_tools::LIME_GREEN);
  // The same for the given tip link.
  bool publishTrajectoryLine(const moveit_msgs::RobotTrajectory& trajectory_msg,
                             const moveit::core::LinkModel* ee_parent_link,
                             const moveit::core::JointModelGroup* arm_jmg,
                             const rviz_visual_tools::colors& color = rviz_visual_tools::LIME_GREEN);

  // The robot model the tools draw with; loaded from the parameters when none was given.
  // Null (with an error logged once) when it cannot be loaded.
  moveit::core::RobotModelConstPtr getRobotModel();

 private:
  moveit::core::RobotModelConstPtr robot_model_;
  planning_scene_monitor::PlanningSceneMonitorPtr psm_;
  bool load_failed_ = false;
};

typedef std::shared_ptr<MoveItVisualTools> MoveItVisualToolsPtr;
typedef std::shared_ptr<const MoveItVisualTools> MoveItVisualToolsConstPtr;

}  // namespace moveit_visual_tools
