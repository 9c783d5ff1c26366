// Planning scene monitor: the robot model of a description parameter and a joint state
// monitor of the arm. The cell has no collision objects, so the scene itself is the robot.
#pragma once

#include <memory>
#include <string>

#include <moveit/robot_model/robot_model.h>
#include <moveit/robot_state/robot_state.h>
#include <ros/ros.h>

namespace tf2_ros {
class Buffer;
}

namespace planning_scene_monitor {

class PlanningSceneMonitor {
 public:
  static const std::string DEFAULT_JOINT_STATES_TOPIC;
  static const std::string DEFAULT_ATTACHED_COLLISION_OBJECT_TOPIC;
  static const std::string DEFAULT_COLLISION_OBJECT_TOPIC;
  static const std::string DEFAULT_PLANNING_SCENE_TOPIC;
  static const std::string DEFAULT_PLANNING_SCENE_SERVICE;
  static const std::string MONITORED_PLANNING_SCENE_TOPIC;

  // robot_description names the parameter holding the URDF; the SRDF is read from the same
  // name with "_semantic" appended. When the parameter is missing the monitor still works,
  // without a robot model (getRobotModel() returns null); construction never waits.
  explicit PlanningSceneMonitor(const std::string& robot_description,
                                const std::shared_ptr<tf2_ros::Buffer>& tf_buffer = std::shared_ptr<tf2_ros::Buffer>(),
                                const std::string& name = "");
  PlanningSceneMonitor(const moveit::core::RobotModelConstPtr& robot_model,
                       const std::shared_ptr<tf2_ros::Buffer>& tf_buffer = std::shared_ptr<tf2_ros::Buffer>(),
                       const std::string& name = "");
  ~PlanningSceneMonitor();
  PlanningSceneMonitor(const PlanningSceneMonitor&) = delete;
  PlanningSceneMonitor& operator=(const PlanningSceneMonitor&) = delete;

  const std::string& getName() const;
  const std::string& getRobotDescription() const;
  const moveit::core::RobotModelConstPtr& getRobotModel() const;

  // Listens for scene updates on scene_topic.
  void startSceneMonitor(const std::string& scene_topic = DEFAULT_PLANNING_SCENE_TOPIC);
  void stopSceneMonitor();
  bool isSceneMonitorRunning() const;

  // Keeps the robot's joint values from joint_states_topic, on a spinner of its own.
  void startStateMonitor(const std::string& joint_states_topic = DEFAULT_JOINT_STATES_TOPIC,
                         const std::string& attached_objects_topic = DEFAULT_ATTACHED_COLLISION_OBJECT_TOPIC);
  void stopStateMonitor();
  bool isStateMonitorRunning() const;
  // Waits up to wait_time seconds for a complete joint state of the model.
  bool waitForCurrentRobotState(const ros::Time& t, double wait_time = 1.0);
  // The latest monitored state; null without a model or before the first complete joint state.
  moveit::core::RobotStatePtr getStateMonitorState() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

typedef std::shared_ptr<PlanningSceneMonitor> PlanningSceneMonitorPtr;
typedef std::shared_ptr<const PlanningSceneMonitor> PlanningSceneMonitorConstPtr;

}  // namespace planning_scene_monitor
