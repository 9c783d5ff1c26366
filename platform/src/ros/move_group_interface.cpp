#include <moveit/move_group_interface/move_group_interface.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <map>
#include <stdexcept>

#include <trajectory_msgs/JointTrajectory.h>
#include <velantor_platform/motion.h>

#include "ros_support.h"

namespace moveit {
namespace planning_interface {

const std::string MoveGroupInterface::ROBOT_DESCRIPTION = "robot_description";

namespace {

const char* const kSettingsNs = "/velantor_motion/";
const double kDefaultDescriptionWait = 10.0;  // s
const double kControllerWait = 2.0;           // s, for the controller to subscribe to the command topic

template <typename T>
T setting(const ros::NodeHandle& nh, const std::string& key, const T& fallback) {
  T value = fallback;
  nh.param(std::string(kSettingsNs) + key, value, fallback);
  return value;
}

std::string stripSlash(const std::string& frame) { return !frame.empty() && frame[0] == '/' ? frame.substr(1) : frame; }

Eigen::Isometry3d toEigen(const geometry_msgs::Pose& p) {
  Eigen::Isometry3d t = Eigen::Isometry3d::Identity();
  t.translation() = Eigen::Vector3d(p.position.x, p.position.y, p.position.z);
  Eigen::Quaterniond q(p.orientation.w, p.orientation.x, p.orientation.y, p.orientation.z);
  if (q.norm() > 1e-9) t.linear() = q.normalized().toRotationMatrix();
  return t;
}

geometry_msgs::Pose toPose(const Eigen::Isometry3d& t) {
  geometry_msgs::Pose p;
  p.position.x = t.translation().x();
  p.position.y = t.translation().y();
  p.position.z = t.translation().z();
  const Eigen::Quaterniond q(t.rotation());
  p.orientation.x = q.x();
  p.orientation.y = q.y();
  p.orientation.z = q.z();
  p.orientation.w = q.w();
  return p;
}

}  // namespace

struct MoveGroupInterface::Impl {
  std::string group_name;
  ros::NodeHandle nh;
  moveit::core::RobotModelConstPtr model;
  const moveit::core::JointModelGroup* group = nullptr;
  std::string planning_frame;  // "/" + model frame
  std::string end_effector_link;
  std::string pose_reference_frame;
  std::unique_ptr<velantor_platform::JointStateListener> listener;

  // Execution on the trajectory controller.
  ros::Publisher command_pub;
  std::string command_topic;
  double execution_tolerance = 0.01;
  double duration_scaling = 1.2;
  double duration_margin = 0.5;
  double start_tolerance = 0.01;  // rad, 0 turns the check off
  std::atomic<unsigned> stop_requests{0};  // counts stop() calls; a change ends a running execute()

  // Targets and settings.
  std::map<std::string, geometry_msgs::PoseStamped> pose_targets;
  std::vector<double> joint_target;  // empty: no joint target
  geometry_msgs::PoseStamped no_target;
  velantor_platform::TimingLimits limits;
  double planning_time = 5.0;
  unsigned int planning_attempts = 1;
  double goal_joint_tolerance = 1e-4;
  double goal_position_tolerance = 1e-4;
  double goal_orientation_tolerance = 1e-3;
  std::unique_ptr<moveit::core::RobotState> start_state;  // null: the current state

  std::vector<std::string> link_names;

  // Current state of the arm: a complete joint state received after this call, waiting up to
  // wait seconds for it; null when none came (an arm that stopped publishing is not current).
  moveit::core::RobotStatePtr current(double wait) const {
    if (!listener->waitForComplete(wait, ros::Time::now())) {
      ROS_ERROR("No current joint state of the arm on %s within %.2f s", listener->topic().c_str(), wait);
      return nullptr;
    }
    auto state = std::make_shared<moveit::core::RobotState>(model);
    listener->copyTo(*state);
    return state;
  }

  moveit::core::RobotStatePtr startState() const {
    if (start_state) return std::make_shared<moveit::core::RobotState>(*start_state);
    return current(1.0);
  }

  // Pose of frame `frame` of the model in the model frame, using state for link frames.
  bool frameTransform(const std::string& frame, const moveit::core::RobotState& state, Eigen::Isometry3d& t) const {
    const std::string name = stripSlash(frame);
    if (name.empty() || name == model->getModelFrame()) {
      t = Eigen::Isometry3d::Identity();
      return true;
    }
    if (!model->hasLinkModel(name)) return false;
    t = state.getGlobalLinkTransform(name);
    return true;
  }

  bool toModelFrame(const geometry_msgs::Pose& pose, const std::string& frame, const moveit::core::RobotState& state,
                    geometry_msgs::Pose& out) const {
    Eigen::Isometry3d t;
    if (!frameTransform(frame, state, t)) {
      ROS_ERROR("Unknown frame '%s': poses must be given in '%s' or a link of the robot", frame.c_str(),
                planning_frame.c_str());
      return false;
    }
    out = toPose(t * toEigen(pose));
    return true;
  }

  std::string link(const std::string& name) const { return name.empty() ? end_effector_link : name; }

  void fillStartState(const moveit::core::RobotState& state, moveit_msgs::RobotState& msg) const {
    msg.joint_state.header.frame_id = planning_frame;
    msg.joint_state.name = model->getVariableNames();
    msg.joint_state.position.assign(state.getVariablePositions(),
                                    state.getVariablePositions() + state.getVariableCount());
    msg.is_diff = false;
  }
};

MoveGroupInterface::MoveGroupInterface(const std::string& group, const std::shared_ptr<tf2_ros::Buffer>& tf_buffer,
                                       const ros::WallDuration& wait_for_servers)
    : MoveGroupInterface(Options(group), tf_buffer, wait_for_servers) {}

MoveGroupInterface::MoveGroupInterface(const Options& opt, const std::shared_ptr<tf2_ros::Buffer>& /*tf_buffer*/,
                                       const ros::WallDuration& wait_for_servers)
    : impl_(new Impl) {
  Impl& d = *impl_;
  d.group_name = opt.group_name_;
  d.nh = opt.node_handle_;
  d.model = opt.robot_model_;
  if (!d.model) {
    const double wait = wait_for_servers.isZero()
                            ? setting(d.nh, "robot_description_timeout", kDefaultDescriptionWait)
                            : wait_for_servers.toSec();
    std::string error;
    d.model = velantor_platform::loadRobotModelFromParams(opt.robot_description_, wait, &error);
    if (!d.model) {
      ROS_ERROR("Unable to construct robot model: %s", error.c_str());
      throw std::runtime_error("No robot model for the move group interface: " + error);
    }
  }
  d.group = d.model->getJointModelGroup(d.group_name);
  if (!d.group) {
    ROS_ERROR("The robot model has no planning group '%s'", d.group_name.c_str());
    throw std::runtime_error("The robot model has no planning group '" + d.group_name + "'");
  }
  d.planning_frame = "/" + stripSlash(d.model->getModelFrame());
  d.pose_reference_frame = d.planning_frame;
  d.end_effector_link = d.group->getLinkModelNames().back();
  d.link_names = d.group->getLinkModelNames();
  d.no_target.header.frame_id = d.planning_frame;
  d.no_target.pose.orientation.w = 1.0;

  d.command_topic = setting<std::string>(d.nh, "controller_command_topic", "/pos_based_pos_traj_controller/command");
  d.execution_tolerance = setting(d.nh, "execution_goal_tolerance", 0.01);
  d.duration_scaling = setting(d.nh, "allowed_execution_duration_scaling", 1.2);
  d.duration_margin = setting(d.nh, "allowed_goal_duration_margin", 0.5);
  d.start_tolerance = setting(d.nh, "allowed_start_tolerance", 0.01);
  // Until the caller sets them, motions use a tenth of the arm's speed and acceleration.
  setMaxVelocityScalingFactor(setting(d.nh, "default_velocity_scaling_factor", 0.1));
  setMaxAccelerationScalingFactor(setting(d.nh, "default_acceleration_scaling_factor", 0.1));
  d.command_pub = d.nh.advertise<trajectory_msgs::JointTrajectory>(d.command_topic, 10);

  d.listener.reset(new velantor_platform::JointStateListener(d.nh, "joint_states", d.model));
  ROS_INFO("Move group interface of group %s ready (commands on %s)", d.group_name.c_str(), d.command_topic.c_str());
}

MoveGroupInterface::~MoveGroupInterface() = default;

const std::string& MoveGroupInterface::getName() const { return impl_->group_name; }
moveit::core::RobotModelConstPtr MoveGroupInterface::getRobotModel() const { return impl_->model; }
const std::vector<std::string>& MoveGroupInterface::getJointModelGroupNames() const {
  return impl_->model->getJointModelGroupNames();
}
const std::vector<std::string>& MoveGroupInterface::getJointNames() const { return impl_->group->getVariableNames(); }
const std::vector<std::string>& MoveGroupInterface::getVariableNames() const { return impl_->group->getVariableNames(); }
unsigned int MoveGroupInterface::getVariableCount() const { return impl_->group->getVariableCount(); }
const std::vector<std::string>& MoveGroupInterface::getLinkNames() const { return impl_->link_names; }
ros::NodeHandle& MoveGroupInterface::getNodeHandle() { return impl_->nh; }

const std::string& MoveGroupInterface::getPlanningFrame() const { return impl_->planning_frame; }
const std::string& MoveGroupInterface::getEndEffectorLink() const { return impl_->end_effector_link; }
bool MoveGroupInterface::setEndEffectorLink(const std::string& end_effector_link) {
  if (!impl_->group->hasLinkModel(end_effector_link)) {
    ROS_ERROR("Link '%s' is not part of group '%s'", end_effector_link.c_str(), impl_->group_name.c_str());
    return false;
  }
  impl_->end_effector_link = end_effector_link;
  return true;
}
const std::string& MoveGroupInterface::getPoseReferenceFrame() const { return impl_->pose_reference_frame; }
void MoveGroupInterface::setPoseReferenceFrame(const std::string& frame) { impl_->pose_reference_frame = frame; }

bool MoveGroupInterface::startStateMonitor(double wait) { return impl_->listener->waitForComplete(wait); }

moveit::core::RobotStatePtr MoveGroupInterface::getCurrentState(double wait) {
  moveit::core::RobotStatePtr state = impl_->current(wait);
  if (!state) ROS_ERROR("The current state of the arm is not known");
  return state;
}

std::vector<double> MoveGroupInterface::getCurrentJointValues() const {
  std::vector<double> values;
  moveit::core::RobotStatePtr state = impl_->current(1.0);
  if (state) state->copyJointGroupPositions(impl_->group, values);
  return values;
}

geometry_msgs::PoseStamped MoveGroupInterface::getCurrentPose(const std::string& end_effector_link) const {
  geometry_msgs::PoseStamped pose;
  pose.pose.orientation.w = 1.0;
  const std::string link = impl_->link(end_effector_link);
  if (!impl_->model->hasLinkModel(link)) {
    ROS_ERROR("No link '%s' to take the pose of", link.c_str());
    return pose;
  }
  moveit::core::RobotStatePtr state = impl_->current(1.0);
  if (!state) return pose;
  pose.pose = toPose(state->getGlobalLinkTransform(link));
  pose.header.frame_id = impl_->planning_frame;
  pose.header.stamp = ros::Time::now();
  return pose;
}

bool MoveGroupInterface::setPoseTarget(const geometry_msgs::PoseStamped& target, const std::string& end_effector_link) {
  const std::string link = impl_->link(end_effector_link);
  if (link.empty()) {
    ROS_ERROR("No end-effector link to set a pose target for");
    return false;
  }
  geometry_msgs::PoseStamped t = target;
  if (t.header.frame_id.empty()) t.header.frame_id = impl_->pose_reference_frame;
  impl_->pose_targets[link] = t;
  impl_->joint_target.clear();
  return true;
}

bool MoveGroupInterface::setPoseTarget(const geometry_msgs::Pose& target, const std::string& end_effector_link) {
  geometry_msgs::PoseStamped t;
  t.pose = target;
  t.header.frame_id = impl_->pose_reference_frame;
  return setPoseTarget(t, end_effector_link);
}

bool MoveGroupInterface::setPoseTarget(const Eigen::Isometry3d& target, const std::string& end_effector_link) {
  return setPoseTarget(toPose(target), end_effector_link);
}

const geometry_msgs::PoseStamped& MoveGroupInterface::getPoseTarget(const std::string& end_effector_link) const {
  auto it = impl_->pose_targets.find(impl_->link(end_effector_link));
  if (it != impl_->pose_targets.end()) return it->second;
  ROS_ERROR("No pose target is set for link '%s'", impl_->link(end_effector_link).c_str());
  return impl_->no_target;
}

void MoveGroupInterface::clearPoseTarget(const std::string& end_effector_link) {
  impl_->pose_targets.erase(impl_->link(end_effector_link));
}
void MoveGroupInterface::clearPoseTargets() { impl_->pose_targets.clear(); }

bool MoveGroupInterface::setJointValueTarget(const std::vector<double>& values) {
  if (values.size() != impl_->group->getVariableCount()) {
    ROS_ERROR("Joint target of %zu values for group '%s' of %u variables", values.size(), impl_->group_name.c_str(),
              impl_->group->getVariableCount());
    return false;
  }
  for (double v : values)
    if (!std::isfinite(v)) {
      ROS_ERROR("Joint target holds a value that is not a number");
      return false;
    }
  impl_->joint_target = values;
  impl_->pose_targets.clear();
  return true;
}

bool MoveGroupInterface::setJointValueTarget(const moveit::core::RobotState& robot_state) {
  std::vector<double> values;
  robot_state.copyJointGroupPositions(impl_->group, values);
  return setJointValueTarget(values);
}

bool MoveGroupInterface::setApproximateJointValueTarget(const geometry_msgs::Pose& eef_pose,
                                                        const std::string& end_effector_link) {
  moveit::core::RobotStatePtr start = impl_->startState();
  if (!start) return false;
  geometry_msgs::Pose pose;
  if (!impl_->toModelFrame(eef_pose, impl_->pose_reference_frame, *start, pose)) return false;
  if (impl_->link(end_effector_link) != impl_->group->getLinkModelNames().back()) {
    ROS_ERROR("Inverse kinematics is solved for the group's tip link '%s' only",
              impl_->group->getLinkModelNames().back().c_str());
    return false;
  }
  std::vector<double> solution;
  if (!velantor_platform::solvePoseTarget(*start, impl_->group, pose, solution, impl_->planning_time)) return false;
  return setJointValueTarget(solution);
}

void MoveGroupInterface::setMaxVelocityScalingFactor(double f) {
  if (!(f > 0.0 && f <= 1.0)) {
    ROS_WARN("Max velocity scaling factor %f is outside (0, 1]: using 1.0", f);
    f = 1.0;
  }
  impl_->limits.velocity_scaling = f;
}
void MoveGroupInterface::setMaxAccelerationScalingFactor(double f) {
  if (!(f > 0.0 && f <= 1.0)) {
    ROS_WARN("Max acceleration scaling factor %f is outside (0, 1]: using 1.0", f);
    f = 1.0;
  }
  impl_->limits.acceleration_scaling = f;
}
void MoveGroupInterface::setPlanningTime(double seconds) {
  if (seconds > 0.0) impl_->planning_time = seconds;
  else ROS_ERROR("Planning time must be positive, not %f", seconds);
}
double MoveGroupInterface::getPlanningTime() const { return impl_->planning_time; }
void MoveGroupInterface::setNumPlanningAttempts(unsigned int n) { impl_->planning_attempts = n == 0 ? 1 : n; }
void MoveGroupInterface::setGoalTolerance(double t) {
  impl_->goal_joint_tolerance = impl_->goal_position_tolerance = impl_->goal_orientation_tolerance = t;
}
void MoveGroupInterface::setGoalJointTolerance(double t) { impl_->goal_joint_tolerance = t; }
void MoveGroupInterface::setGoalPositionTolerance(double t) { impl_->goal_position_tolerance = t; }
void MoveGroupInterface::setGoalOrientationTolerance(double t) { impl_->goal_orientation_tolerance = t; }
double MoveGroupInterface::getGoalJointTolerance() const { return impl_->goal_joint_tolerance; }
double MoveGroupInterface::getGoalPositionTolerance() const { return impl_->goal_position_tolerance; }
double MoveGroupInterface::getGoalOrientationTolerance() const { return impl_->goal_orientation_tolerance; }

void MoveGroupInterface::setStartState(const moveit_msgs::RobotState& start_state) {
  // Values the message does not name come from the current state (or the defaults).
  std::unique_ptr<moveit::core::RobotState> state(new moveit::core::RobotState(impl_->model));
  state->setToDefaultValues();
  impl_->listener->copyTo(*state);
  const auto& js = start_state.joint_state;
  for (std::size_t k = 0; k < js.name.size() && k < js.position.size(); ++k) {
    const int index = impl_->model->getVariableIndex(js.name[k]);
    if (index >= 0) state->setVariablePosition(index, js.position[k]);
  }
  impl_->start_state = std::move(state);
}
void MoveGroupInterface::setStartState(const moveit::core::RobotState& start_state) {
  impl_->start_state.reset(new moveit::core::RobotState(start_state));
}
void MoveGroupInterface::setStartStateToCurrentState() { impl_->start_state.reset(); }

MoveItErrorCode MoveGroupInterface::plan(Plan& plan) {
  Impl& d = *impl_;
  const ros::WallTime started = ros::WallTime::now();
  std::vector<double> goal = d.joint_target;
  const std::string tip = d.group->getLinkModelNames().back();
  if (goal.empty()) {
    if (d.pose_targets.empty()) {
      ROS_ERROR("plan: no pose or joint target is set for group '%s'", d.group_name.c_str());
      return MoveItErrorCode(moveit_msgs::MoveItErrorCodes::INVALID_GOAL_CONSTRAINTS);
    }
    if (d.pose_targets.count(tip) == 0 || d.pose_targets.size() > 1) {
      ROS_ERROR("plan: pose targets are solved for the group's tip link '%s' only", tip.c_str());
      return MoveItErrorCode(moveit_msgs::MoveItErrorCodes::INVALID_LINK_NAME);
    }
  }
  moveit::core::RobotStatePtr start = d.startState();
  if (!start) return MoveItErrorCode(moveit_msgs::MoveItErrorCodes::UNABLE_TO_AQUIRE_SENSOR_DATA);

  if (goal.empty()) {
    auto it = d.pose_targets.find(tip);
    geometry_msgs::Pose pose;
    if (!d.toModelFrame(it->second.pose, it->second.header.frame_id, *start, pose))
      return MoveItErrorCode(moveit_msgs::MoveItErrorCodes::FRAME_TRANSFORM_FAILURE);
    if (!velantor_platform::solvePoseTarget(*start, d.group, pose, goal, d.planning_time)) {
      ROS_ERROR("plan: no inverse kinematics solution for the pose target of '%s'", tip.c_str());
      return MoveItErrorCode(moveit_msgs::MoveItErrorCodes::NO_IK_SOLUTION);
    }
  }

  plan.trajectory_ = moveit_msgs::RobotTrajectory();
  std::string error;
  if (!velantor_platform::planJointMotion(*start, d.group, goal, d.limits, plan.trajectory_.joint_trajectory, &error)) {
    ROS_ERROR("plan: %s", error.c_str());
    return MoveItErrorCode(moveit_msgs::MoveItErrorCodes::PLANNING_FAILED);
  }
  plan.trajectory_.joint_trajectory.header.frame_id = d.planning_frame;
  d.fillStartState(*start, plan.start_state_);
  plan.planning_time_ = (ros::WallTime::now() - started).toSec();
  return MoveItErrorCode(moveit_msgs::MoveItErrorCodes::SUCCESS);
}

MoveItErrorCode MoveGroupInterface::move() {
  Plan p;
  MoveItErrorCode result = plan(p);
  if (!result) return result;
  return execute(p.trajectory_);
}

MoveItErrorCode MoveGroupInterface::execute(const Plan& plan) { return execute(plan.trajectory_); }

MoveItErrorCode MoveGroupInterface::execute(const moveit_msgs::RobotTrajectory& trajectory) {
  using moveit_msgs::MoveItErrorCodes;
  Impl& d = *impl_;
  trajectory_msgs::JointTrajectory jt = trajectory.joint_trajectory;
  if (jt.points.empty()) {
    ROS_DEBUG("execute: empty trajectory, nothing to do");
    return MoveItErrorCode(MoveItErrorCodes::SUCCESS);
  }
  std::vector<int> index;
  for (const std::string& name : jt.joint_names) {
    const int k = d.model->getVariableIndex(name);
    if (k < 0) {
      ROS_ERROR("execute: the trajectory names joint '%s', which the robot does not have", name.c_str());
      return MoveItErrorCode(MoveItErrorCodes::INVALID_MOTION_PLAN);
    }
    index.push_back(k);
  }
  const auto& last = jt.points.back();
  if (last.positions.size() != index.size()) {
    ROS_ERROR("execute: the final point has %zu positions for %zu joints", last.positions.size(), index.size());
    return MoveItErrorCode(MoveItErrorCodes::INVALID_MOTION_PLAN);
  }
  const double duration = std::max(0.0, last.time_from_start.toSec());
  const unsigned stops = d.stop_requests.load();
  auto stopped = [&d, stops] { return d.stop_requests.load() != stops; };

  // The controller must be listening, or the command would be lost.
  const ros::WallTime connect_deadline = ros::WallTime::now() + ros::WallDuration(kControllerWait);
  while (d.command_pub.getNumSubscribers() == 0) {
    if (!ros::ok() || stopped()) return MoveItErrorCode(MoveItErrorCodes::PREEMPTED);
    if (velantor_platform::secondsLeft(connect_deadline) <= 0.0) {
      ROS_ERROR("execute: no trajectory controller listens on %s", d.command_topic.c_str());
      return MoveItErrorCode(MoveItErrorCodes::CONTROL_FAILED);
    }
    ros::WallDuration(0.01).sleep();
  }
  if (!d.listener->waitForComplete(1.0, ros::Time::now())) {
    ROS_ERROR("execute: no current joint state of the arm on %s", d.listener->topic().c_str());
    return MoveItErrorCode(MoveItErrorCodes::UNABLE_TO_AQUIRE_SENSOR_DATA);
  }

  // A trajectory that does not begin where the arm is would make it jump to the first point.
  if (d.start_tolerance > 0.0) {
    moveit::core::RobotState now(d.model);
    d.listener->copyTo(now);
    const auto& first = jt.points.front();
    if (first.positions.size() != index.size()) {
      ROS_ERROR("execute: the first point has %zu positions for %zu joints", first.positions.size(), index.size());
      return MoveItErrorCode(MoveItErrorCodes::INVALID_MOTION_PLAN);
    }
    for (std::size_t j = 0; j < index.size(); ++j) {
      const double off = std::fabs(now.getVariablePosition(index[j]) - first.positions[j]);
      if (off > d.start_tolerance) {
        ROS_ERROR("execute: the trajectory starts %.4f rad away from the arm's %s (allowed %.4f rad): not sent",
                  off, jt.joint_names[j].c_str(), d.start_tolerance);
        return MoveItErrorCode(MoveItErrorCodes::CONTROL_FAILED);
      }
    }
  }

  const ros::Time sent = ros::Time::now();
  jt.header.stamp = sent;
  d.command_pub.publish(jt);

  // Done once a joint state taken after the trajectory's end has every joint at the final point.
  const ros::Time end = sent + ros::Duration(duration);
  const double tolerance = d.execution_tolerance;
  double worst = 0.0;
  bool was_stopped = false;
  auto reached = [&](const std::vector<double>& positions, const ros::Time& at) {
    if (stopped()) {
      was_stopped = true;
      return true;
    }
    if (at < end) return false;
    worst = 0.0;
    for (std::size_t j = 0; j < index.size(); ++j)
      worst = std::max(worst, std::fabs(positions[index[j]] - last.positions[j]));
    return worst <= tolerance;
  };
  const double allowed = duration * d.duration_scaling + d.duration_margin;
  const int outcome = d.listener->waitUntil(reached, ros::WallTime::now() + ros::WallDuration(allowed));
  if (outcome == 1 && was_stopped) {
    // The stop may have gone out before the trajectory did: stop the arm once more.
    stop();
    ROS_INFO("execute: stopped before the end of the trajectory");
    return MoveItErrorCode(MoveItErrorCodes::PREEMPTED);
  }
  if (outcome == 1) return MoveItErrorCode(MoveItErrorCodes::SUCCESS);
  if (outcome < 0) {
    ROS_WARN("execute: interrupted by shutdown");
    return MoveItErrorCode(MoveItErrorCodes::PREEMPTED);
  }
  ROS_ERROR("execute: the arm did not reach the final point within %.2f s (largest joint error %.4f rad, "
            "tolerance %.4f rad)",
            allowed, worst, tolerance);
  return MoveItErrorCode(MoveItErrorCodes::TIMED_OUT);
}

void MoveGroupInterface::stop() {
  trajectory_msgs::JointTrajectory jt;  // no points: the controller holds the arm where it is
  jt.header.stamp = ros::Time::now();
  jt.joint_names = impl_->group->getVariableNames();
  impl_->command_pub.publish(jt);
  ++impl_->stop_requests;
  impl_->listener->wake();
}

double MoveGroupInterface::computeCartesianPath(const std::vector<geometry_msgs::Pose>& waypoints, double eef_step,
                                                double jump_threshold, moveit_msgs::RobotTrajectory& trajectory,
                                                bool /*avoid_collisions*/, moveit_msgs::MoveItErrorCodes* error_code) {
  using moveit_msgs::MoveItErrorCodes;
  Impl& d = *impl_;
  auto result = [error_code](int code, double fraction) {
    if (error_code) error_code->val = code;
    return fraction;
  };
  moveit::core::RobotStatePtr start = d.startState();
  if (!start) return result(MoveItErrorCodes::UNABLE_TO_AQUIRE_SENSOR_DATA, -1.0);

  std::vector<geometry_msgs::Pose> poses;
  poses.reserve(waypoints.size());
  for (const auto& w : waypoints) {
    geometry_msgs::Pose p;
    if (!d.toModelFrame(w, d.pose_reference_frame, *start, p))
      return result(MoveItErrorCodes::FRAME_TRANSFORM_FAILURE, -1.0);
    poses.push_back(p);
  }

  velantor_platform::JointPath path;
  std::string error;
  const double fraction =
      velantor_platform::computeCartesianPath(*start, d.group, poses, eef_step, jump_threshold, path, &error);
  if (fraction < 0.0) {
    ROS_ERROR("computeCartesianPath: %s", error.c_str());
    return result(MoveItErrorCodes::INVALID_MOTION_PLAN, -1.0);
  }
  trajectory = moveit_msgs::RobotTrajectory();
  if (!velantor_platform::timeParameterize(d.group, path, d.limits, trajectory.joint_trajectory, &error)) {
    ROS_ERROR("computeCartesianPath: %s", error.c_str());
    return result(MoveItErrorCodes::FAILURE, -1.0);
  }
  trajectory.joint_trajectory.header.frame_id = d.planning_frame;
  if (fraction < 1.0)
    ROS_INFO("Computed cartesian path: %.2f%% of the path achieved", fraction * 100.0);
  return result(MoveItErrorCodes::SUCCESS, fraction);
}

}  // namespace planning_interface
}  // namespace moveit
