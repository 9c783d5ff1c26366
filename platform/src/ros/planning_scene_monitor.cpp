#include <moveit/planning_scene_monitor/planning_scene_monitor.h>
#include <ros/callback_queue.h>

#include "ros_support.h"

#define PSM_LOG(level, ...) ROS_LOG(::ros::console::levels::level, velantor::platform::kSceneMonitorLog, __VA_ARGS__)

namespace planning_scene_monitor {

const std::string PlanningSceneMonitor::DEFAULT_JOINT_STATES_TOPIC = "joint_states";
const std::string PlanningSceneMonitor::DEFAULT_ATTACHED_COLLISION_OBJECT_TOPIC = "attached_collision_object";
const std::string PlanningSceneMonitor::DEFAULT_COLLISION_OBJECT_TOPIC = "collision_object";
const std::string PlanningSceneMonitor::DEFAULT_PLANNING_SCENE_TOPIC = "planning_scene";
const std::string PlanningSceneMonitor::DEFAULT_PLANNING_SCENE_SERVICE = "get_planning_scene";
const std::string PlanningSceneMonitor::MONITORED_PLANNING_SCENE_TOPIC = "monitored_planning_scene";

// As in the planning library, the monitor's subscriptions run on a callback queue of its own,
// served by its own spinner thread: it keeps its state whether or not the node spins.
struct PlanningSceneMonitor::Impl {
  std::string name;
  std::string description;
  moveit::core::RobotModelConstPtr model;
  std::string scene_topic;  // empty while the scene monitor is stopped
  // Declared before the node handle, spinner and listener, which all refer to it: members are
  // destroyed in reverse order, so the queue goes after them.
  ros::CallbackQueue queue;
  ros::NodeHandle root_nh;
  std::unique_ptr<ros::AsyncSpinner> spinner;
  std::unique_ptr<velantor::platform::JointStateListener> state_listener;

  Impl() {
    // Has to happen before a listener is made from this handle, because a subscription takes the
    // queue its handle has at that moment. Set later, joint states would go to the node's global
    // queue and depend on the node spinning.
    root_nh.setCallbackQueue(&queue);
    // One thread, so the callbacks on this queue run one after another.
    spinner.reset(new ros::AsyncSpinner(1, &queue));
    spinner->start();
  }
  ~Impl() {
    // The subscription ends first, then the spinner stops, and only then is the queue destroyed,
    // so no callback can reach a listener that is gone.
    state_listener.reset();
    spinner->stop();
  }
};

PlanningSceneMonitor::PlanningSceneMonitor(const std::string& robot_description,
                                           const std::shared_ptr<tf2_ros::Buffer>& /*tf_buffer*/,
                                           const std::string& name)
    : impl_(new Impl) {
  impl_->name = name;
  impl_->description = robot_description;
  // As the library's monitor: a missing description is logged by the model loader ("Robot model
  // parameter not found! Did you remap '<name>'?"), then by the monitor itself.
  impl_->model = velantor::platform::loadRobotModelFromParams(robot_description);
  if (!impl_->model) PSM_LOG(Error, "Robot model not loaded");
}

PlanningSceneMonitor::PlanningSceneMonitor(const moveit::core::RobotModelConstPtr& robot_model,
                                           const std::shared_ptr<tf2_ros::Buffer>& /*tf_buffer*/,
                                           const std::string& name)
    : impl_(new Impl) {
  impl_->name = name;
  // The description stays empty on this route, so getRobotDescription() returns an empty string.
  impl_->model = robot_model;
}

PlanningSceneMonitor::~PlanningSceneMonitor() {
  stopStateMonitor();
  stopSceneMonitor();
}

const std::string& PlanningSceneMonitor::getName() const { return impl_->name; }
const std::string& PlanningSceneMonitor::getRobotDescription() const { return impl_->description; }
const moveit::core::RobotModelConstPtr& PlanningSceneMonitor::getRobotModel() const { return impl_->model; }

void PlanningSceneMonitor::startSceneMonitor(const std::string& scene_topic) {
  // The cell has no world geometry to follow: the scene is the robot alone, whose joint
  // values come from the state monitor.
  impl_->scene_topic = scene_topic;
  PSM_LOG(Debug, "Planning scene monitor '%s' started on '%s'", impl_->name.c_str(), scene_topic.c_str());
}

void PlanningSceneMonitor::stopSceneMonitor() {
  if (!impl_->scene_topic.empty()) PSM_LOG(Debug, "Planning scene monitor '%s' stopped", impl_->name.c_str());
  impl_->scene_topic.clear();
}

// Starting with an empty topic name therefore still reads as not running.
bool PlanningSceneMonitor::isSceneMonitorRunning() const { return !impl_->scene_topic.empty(); }

void PlanningSceneMonitor::startStateMonitor(const std::string& joint_states_topic,
                                             const std::string& /*attached_objects_topic*/) {
  if (!impl_->model) {
    PSM_LOG(Error, "Planning scene monitor '%s': no robot model, so no state monitor", impl_->name.c_str());
    return;
  }
  if (!impl_->state_listener)
    impl_->state_listener.reset(new velantor::platform::JointStateListener(impl_->root_nh, joint_states_topic,
                                                                           impl_->model, "the planning scene monitor"));
}

// Received values go with the listener; after a restart, every variable has to arrive again before
// a state is available.
void PlanningSceneMonitor::stopStateMonitor() { impl_->state_listener.reset(); }

bool PlanningSceneMonitor::isStateMonitorRunning() const { return impl_->state_listener != nullptr; }

bool PlanningSceneMonitor::waitForCurrentRobotState(const ros::Time& t, double wait_time) {
  if (!impl_->state_listener) return false;
  // Blocks the calling thread for up to wait_time seconds of wall time. The listener's callbacks
  // run on the monitor's own spinner thread, so they go on meanwhile.
  return impl_->state_listener->waitForComplete(wait_time, t);
}

moveit::core::RobotStatePtr PlanningSceneMonitor::getStateMonitorState() const {
  if (!impl_->state_listener) return nullptr;
  // A new state for each call, so the caller's copy does not change as further messages arrive.
  // The result is null until each model variable has been received at least once.
  auto state = std::make_shared<moveit::core::RobotState>(impl_->model);
  if (!impl_->state_listener->copyTo(*state)) return nullptr;
  return state;
}

}  // namespace planning_scene_monitor
