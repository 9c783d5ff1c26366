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
  // Without a robot model the model is read from the "robot_description" and
  // "robot_description_semantic" parameters when a drawing first needs it.
  explicit MoveItVisualTools(const std::string& base_frame,
                             const std::string& marker_topic = rviz_visual_tools::RVIZ_MARKER_TOPIC,
                             planning_scene_monitor::PlanningSceneMonitorPtr psm =
                                 planning_scene_monitor::PlanningSceneMonitorPtr());
  MoveItVisualTools(const std::string& base_frame, const std::string& marker_topic,
                    moveit::core::RobotModelConstPtr robot_model);
  ~MoveItVisualTools() override;

  // A line through the positions of the group's tip link at every point of the trajectory,
  // drawn in the base frame. False when the trajectory has no points, names joints the model
  // lacks, or no robot model can be had.
  bool publishTrajectoryLine(const moveit_msgs::RobotTrajectory& trajectory_msg,
                             const moveit::core::JointModelGroup* arm_jmg,
                             const rviz_visual_tools::colors& color = rviz_visual_tools::LIME_GREEN);
  // The same for the named tip link.
  bool publishTrajectoryLine(const moveit_msgs::RobotTrajectory& trajectory_msg,
                             const moveit::core::LinkModel* ee_parent_link, const moveit::core::JointModelGroup* arm_jmg,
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
