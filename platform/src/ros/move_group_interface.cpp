#include <algorithm>
#include <atomic>
#include <cmath>
#include <map>
#include <sstream>
#include <stdexcept>

#include <moveit/move_group_interface/move_group_interface.h>
#include <moveit/robot_trajectory/robot_trajectory.h>
#include <moveit/trajectory_processing/iterative_time_parameterization.h>
#include <std_msgs/String.h>
#include <trajectory_msgs/JointTrajectory.h>
#include <velantor_platform/motion.h>

#include "ros_support.h"

namespace moveit {
namespace planning_interface {

namespace {
using ErrorCode = moveit::core::MoveItErrorCode;
using velantor::platform::kClientLog;
using velantor::platform::kExecutionLog;
using velantor::platform::kMoveGroupLog;
}  // namespace

// The lines of the library's client (this process on the installed stack too), and those that
// move_group and its trajectory execution write in their own process there.
#define MGI_LOG(level, ...) ROS_LOG(::ros::console::levels::level, kClientLog, __VA_ARGS__)
#define SERVER_LOG(level, ...) ROS_LOG(::ros::console::levels::level, kMoveGroupLog, __VA_ARGS__)
#define EXEC_LOG(level, ...) ROS_LOG(::ros::console::levels::level, kExecutionLog, __VA_ARGS__)

const std::string MoveGroupInterface::ROBOT_DESCRIPTION = "robot_description";

namespace {

const char* const kSettingsNs = "/velantor_motion/";
// Where move_group's trajectory execution takes its events, as the library names the topic.
const char* const kExecutionEventTopic = "trajectory_execution_event";
const double kControllerWait = 2.0;  // s, for the controller to subscribe to the command topic
// How the queue of the move group's node handle is named in the reasons of failed waits.
const char* const kQueueOwner = "the move group's node handle";

// A value's type as a log line names it.
std::string typeOf(const XmlRpc::XmlRpcValue& v) {
  switch (v.getType()) {
    case XmlRpc::XmlRpcValue::TypeBoolean: return "a boolean";
    case XmlRpc::XmlRpcValue::TypeInt: return "an integer";
    case XmlRpc::XmlRpcValue::TypeDouble: return "a floating-point number";
    case XmlRpc::XmlRpcValue::TypeString: return "a string";
    case XmlRpc::XmlRpcValue::TypeArray: return "a list";
    case XmlRpc::XmlRpcValue::TypeStruct: return "a dictionary";
    default: return "of another type";
  }
}
// wanted() and shown() are chosen by the type of the fallback in setting(), so using setting()
// with a further type needs an overload of both.
const char* wanted(const double&) { return "a number"; }
const char* wanted(const std::string&) { return "a string"; }
std::string shown(const std::string& v) { return "[" + v + "]"; }
std::string shown(double v) {
  std::ostringstream out;
  out << v;
  return out.str();
}

// The setting of /velantor_motion/ named key, or fallback when it is absent; a value of another
// type keeps fallback, with a WARN naming the setting, the type and the default.
template <typename T>
T setting(const ros::NodeHandle& nh, const std::string& key, const T& fallback) {
  const std::string name = std::string(kSettingsNs) + key;
  XmlRpc::XmlRpcValue given;
  T value = fallback;
  if (!nh.getParam(name, given) || nh.getParam(name, value)) return value;
  MGI_LOG(Warn, "Parameter [%s] is %s, not %s: the default %s is used", name.c_str(), typeOf(given).c_str(),
          wanted(fallback), shown(fallback).c_str());
  return fallback;
}

// Link names of the model carry no leading slash, while callers may still write "/base_link". One
// slash is removed, so "/" becomes the empty name, which frameTransform takes as the model frame.
std::string stripSlash(const std::string& frame) { return !frame.empty() && frame[0] == '/' ? frame.substr(1) : frame; }

Eigen::Isometry3d toEigen(const geometry_msgs::Pose& p) {
  Eigen::Isometry3d t = Eigen::Isometry3d::Identity();
  t.translation() = Eigen::Vector3d(p.position.x, p.position.y, p.position.z);
  Eigen::Quaterniond q(p.orientation.w, p.orientation.x, p.orientation.y, p.orientation.z);
  // A message built without an orientation has a quaternion of four zeros, which cannot be
  // normalised; it is read as no rotation. Other quaternions are scaled to unit length, so (0, 0,
  // 0, 2) in x, y, z, w order is also the identity.
  if (q.norm() > 1e-9) t.linear() = q.normalized().toRotationMatrix();
  return t;
}

// The way back from toEigen. A quaternion that passes through both may return with all its signs
// turned, as w = -1 comes back as w = 1; this is the same rotation, so compare poses by rotation
// and not by component.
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

// What the library's client says when its robot model cannot be built (the model loader has
// logged why before).
const char* const kNoRobotModel =
    "Unable to construct robot model. Please make sure all needed information is on the parameter server.";

// The name of move_group's first action server, the one the library's client waits for first.
const char* const kMoveAction = "move_group";

}  // namespace

struct MoveGroupInterface::Impl {
  std::string group_name;
  ros::NodeHandle nh;
  moveit::core::RobotModelConstPtr model;
  // Points into model, which owns the group, so it is valid only as long as model is held and must
  // be looked up again if model is ever replaced.
  const moveit::core::JointModelGroup* group = nullptr;
  std::string planning_frame;  // the model frame
  std::string end_effector_link;
  // Read at different moments: setPoseTarget copies it into the stored target, while Cartesian
  // waypoints and approximate joint targets use its value at the time of their call.
  std::string pose_reference_frame;
  std::unique_ptr<velantor::platform::JointStateListener> listener;

  // Execution on the trajectory controller.
  ros::Publisher command_pub;
  // The defaults of the settings of the same names under /velantor_motion/.
  std::string command_topic = "/pos_based_pos_traj_controller/command";
  double execution_tolerance = 0.01;
  double duration_scaling = 1.2;
  double duration_margin = 0.5;
  double start_tolerance = 0.01;           // rad, 0 turns the check off
  std::atomic<unsigned> stop_requests{0};  // counts stop() calls; a change ends a running execute()
  std::atomic<int> executing{0};           // executions running
  ros::Publisher event_pub;                // the trajectory execution's events ("stop")

  // Targets and settings.
  std::map<std::string, geometry_msgs::PoseStamped> pose_targets;
  // Joint and pose targets exclude each other: setting one kind clears the other, so the last one
  // set is what plan() uses.
  std::vector<double> joint_target;  // empty: no joint target
  // getPoseTarget returns a reference, so the answer for a link without a target has to live as
  // long as this object. The constructor makes it the identity in the planning frame.
  geometry_msgs::PoseStamped no_target;
  velantor::platform::TimingLimits limits;
  // Seconds given to solvePoseTarget for inverse kinematics; the wait for a joint state and the
  // timing of the motion are not counted against it.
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
    const std::uint64_t before = listener->callbacks();
    if (!listener->waitForComplete(wait, ros::Time::now())) {
      if (ros::ok())
        MGI_LOG(Error, "Failed to fetch current robot state: no joint state of the arm within %.2f s: %s", wait,
                listener->whyNoState(before).c_str());
      return nullptr;
    }
    auto state = std::make_shared<moveit::core::RobotState>(model);
    listener->copyTo(*state);
    return state;
  }

  // The caller gets a state of its own and may change it without touching start_state. With a
  // start state set no joint state is needed, so planning works while the arm publishes nothing;
  // otherwise this can block for up to a second.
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
    // Only the model frame and links of the robot are known here. The tf buffer passed to the
    // constructor is not consulted, so a frame that exists in tf alone is reported as unknown.
    if (!model->hasLinkModel(name)) return false;
    t = state.getGlobalLinkTransform(name);
    return true;
  }

  bool toModelFrame(const geometry_msgs::Pose& pose, const std::string& frame, const moveit::core::RobotState& state,
                    geometry_msgs::Pose& out) const {
    Eigen::Isometry3d t;
    if (!frameTransform(frame, state, t)) {
      MGI_LOG(Error, "Unknown frame '%s': poses must be given in '%s' or a link of the robot", frame.c_str(),
              planning_frame.c_str());
      return false;
    }
    out = toPose(t * toEigen(pose));
    return true;
  }

  // Setting, reading and clearing a pose target all pass the link through here, so an empty name
  // leads to the same map key in each, provided the end-effector link was not changed in between.
  std::string link(const std::string& name) const { return name.empty() ? end_effector_link : name; }

  // The cartesian path as move_group's service computes it: the path from the start state,
  // then timed at full speed (the move group's scaling factors do not apply).
  double cartesianPath(const std::vector<geometry_msgs::Pose>& waypoints, double eef_step, double jump_threshold,
                       moveit_msgs::RobotTrajectory& trajectory, moveit_msgs::MoveItErrorCodes* error_code) const {
    using moveit_msgs::MoveItErrorCodes;
    auto result = [error_code](int code, double fraction) {
      if (error_code) error_code->val = code;
      return fraction;
    };
    if (!(eef_step > 0.0)) {
      SERVER_LOG(Error,
                 "Maximum step to take between consecutive configrations along Cartesian path was not specified "
                 "(this value needs to be > 0)");
      return result(MoveItErrorCodes::FAILURE, -1.0);
    }
    moveit::core::RobotStatePtr start = startState();
    if (!start) return result(MoveItErrorCodes::UNABLE_TO_AQUIRE_SENSOR_DATA, -1.0);

    std::vector<geometry_msgs::Pose> poses;
    poses.reserve(waypoints.size());
    for (const auto& w : waypoints) {
      geometry_msgs::Pose p;
      if (!toModelFrame(w, pose_reference_frame, *start, p))
        return result(MoveItErrorCodes::FRAME_TRANSFORM_FAILURE, -1.0);
      poses.push_back(p);
    }

    velantor::platform::JointPath path;
    std::string error;
    const double fraction =
        velantor::platform::computeCartesianPath(*start, group, poses, eef_step, jump_threshold, path, &error);
    if (fraction < 0.0) {
      SERVER_LOG(Error, "computeCartesianPath: %s", error.c_str());
      return result(MoveItErrorCodes::FAILURE, -1.0);
    }
    robot_trajectory::RobotTrajectory timed(model, group);
    moveit::core::RobotState point(*start);
    for (const std::vector<double>& q : path) {
      point.setJointGroupPositions(group, q);
      timed.addSuffixWayPoint(point, 0.0);
    }
    trajectory_processing::IterativeParabolicTimeParameterization().computeTimeStamps(timed, 1.0);
    // The library's client says nothing of the fraction: it is the return value (move_group's
    // own log has it, in its process).
    timed.getRobotTrajectoryMsg(trajectory);
    return result(MoveItErrorCodes::SUCCESS, fraction);
  }

  // Holds the arm where it is: a trajectory without points to the controller.
  void holdArm() {
    trajectory_msgs::JointTrajectory jt;
    jt.header.stamp = ros::Time::now();
    jt.joint_names = group->getVariableNames();
    command_pub.publish(jt);
  }

  // A complete joint state received after now, as move_group's trajectory execution waits for
  // one to validate the start before it sends anything: up to 1 s, then (when validating) the
  // WARN it gives, and the stand-in's reason in an ERROR.
  bool currentState(bool validating) const {
    const std::uint64_t before = listener->callbacks();
    if (listener->waitForComplete(1.0, ros::Time::now())) return true;
    if (!ros::ok()) return false;
    if (validating)
      EXEC_LOG(Warn, "Failed to validate trajectory: couldn't receive full current joint state within 1s");
    EXEC_LOG(Error, "No current joint state of the arm: %s", listener->whyNoState(before).c_str());
    return false;
  }

  // The trajectory executed as move_group executes it on the controller: checked, sent, and
  // followed on the joint states until the arm is at the final point, the execution takes too
  // long or stop() is called. Its result is one of those the execution action gives: SUCCESS,
  // PREEMPTED, TIMED_OUT or CONTROL_FAILED.
  ErrorCode executeTrajectory(const moveit_msgs::RobotTrajectory& trajectory) {
    using moveit_msgs::MoveItErrorCodes;
    const ErrorCode failed(MoveItErrorCodes::CONTROL_FAILED);
    struct Running {  // stop() acts on the controller while an execution runs
      std::atomic<int>& count;
      explicit Running(std::atomic<int>& c) : count(c) { ++count; }
      ~Running() { --count; }
    } running(executing);
    const unsigned stops = stop_requests.load();
    auto stopped = [this, stops] { return stop_requests.load() != stops; };

    trajectory_msgs::JointTrajectory jt = trajectory.joint_trajectory;
    if (jt.points.empty()) {
      // Nothing to send; the start is validated all the same (unless the check is off).
      if (start_tolerance > 0.0 && !currentState(true)) return failed;
      return ErrorCode(MoveItErrorCodes::SUCCESS);
    }
    std::vector<int> index;
    for (const std::string& name : jt.joint_names) {
      const int k = model->getVariableIndex(name);
      if (k < 0) {
        EXEC_LOG(Error, "execute: the trajectory names joint '%s', which the robot does not have", name.c_str());
        return failed;
      }
      index.push_back(k);
    }
    for (const auto* point : {&jt.points.front(), &jt.points.back()}) {
      if (point->positions.size() != index.size()) {
        EXEC_LOG(Error, "Wrong trajectory: #joints: %zu != #positions: %zu", index.size(), point->positions.size());
        return failed;
      }
    }
    const auto& last = jt.points.back();
    const double duration = std::max(0.0, last.time_from_start.toSec());

    // The controller must be listening, or the command would be lost.
    const ros::WallTime connect_deadline = ros::WallTime::now() + ros::WallDuration(kControllerWait);
    while (command_pub.getNumSubscribers() == 0) {
      if (!ros::ok() || stopped()) return ErrorCode(MoveItErrorCodes::PREEMPTED);
      if (velantor::platform::secondsLeft(connect_deadline) <= 0.0) {
        EXEC_LOG(Error, "execute: no trajectory controller listens on %s", command_topic.c_str());
        return failed;
      }
      ros::WallDuration(0.01).sleep();
    }
    // The arm's state is needed to follow the motion even where the start check is off.
    if (!currentState(start_tolerance > 0.0)) return ros::ok() ? failed : ErrorCode(MoveItErrorCodes::PREEMPTED);

    // A trajectory that does not begin where the arm is would make it jump to the first point.
    if (start_tolerance > 0.0) {
      moveit::core::RobotState now(model);
      listener->copyTo(now);
      const auto& first = jt.points.front();
      for (std::size_t j = 0; j < index.size(); ++j) {
        const double current = now.getVariablePosition(index[j]);
        if (std::fabs(current - first.positions[j]) > start_tolerance) {
          EXEC_LOG(Error,
                   "Invalid Trajectory: start point deviates from current robot state more than %g\njoint '%s': "
                   "expected: %g, current: %g",
                   start_tolerance, jt.joint_names[j].c_str(), first.positions[j], current);
          return failed;
        }
      }
    }
    if (stopped()) return ErrorCode(MoveItErrorCodes::PREEMPTED);

    const ros::Time sent = ros::Time::now();
    jt.header.stamp = sent;
    command_pub.publish(jt);

    // Done once a joint state taken after the trajectory's end has every joint at the final point.
    const ros::Time end = sent + ros::Duration(duration);
    const double tolerance = execution_tolerance;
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
    const double allowed = duration * duration_scaling + duration_margin;
    const std::uint64_t sent_callbacks = listener->callbacks();
    const int outcome = listener->waitUntil(reached, ros::WallTime::now() + ros::WallDuration(allowed));
    if (outcome == 1 && was_stopped) {
      // The stop may have gone out before the trajectory did: hold the arm once more.
      holdArm();
      EXEC_LOG(Info, "Stopped trajectory execution.");
      return ErrorCode(MoveItErrorCodes::PREEMPTED);
    }
    if (outcome == 1) return ErrorCode(MoveItErrorCodes::SUCCESS);
    if (outcome < 0) {
      EXEC_LOG(Warn, "execute: interrupted by shutdown");
      return ErrorCode(MoveItErrorCodes::PREEMPTED);
    }
    // No joint state during the motion: the arm may have arrived unseen.
    if (listener->callbacks() == sent_callbacks) {
      EXEC_LOG(Error, "execute: no joint state of the arm during the %.2f s of the motion: %s", allowed,
               listener->whyNoState(sent_callbacks).c_str());
      return ErrorCode(MoveItErrorCodes::TIMED_OUT);
    }
    EXEC_LOG(Error,
             "execute: the arm did not reach the final point within %.2f s (largest joint error %.4f rad, "
             "tolerance %.4f rad)",
             allowed, worst, tolerance);
    return ErrorCode(MoveItErrorCodes::TIMED_OUT);
  }

  // Writes all variables of the model and not just the group's. Names and positions both follow
  // the model's variable order and so match by index; is_diff is false because nothing is left to
  // be filled in from another state.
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
  // As the library's client: the model first, at once and without waiting; then the group.
  d.model = opt.robot_model_ ? opt.robot_model_ : velantor::platform::loadRobotModelFromParams(opt.robot_description_);
  if (!d.model) {
    MGI_LOG(Fatal, "%s", kNoRobotModel);
    throw std::runtime_error(kNoRobotModel);
  }
  d.group = d.model->getJointModelGroup(d.group_name);
  if (!d.group) {
    const std::string error = "Group '" + d.group_name + "' was not found.";
    MGI_LOG(Fatal, "%s", error.c_str());
    throw std::runtime_error(error);
  }
  // The client then waits for move_group's action servers. Here the planning and execution run
  // in this process and are there at once; only a node that is already shut down cannot reach
  // them, and is told so as the client tells it.
  if (!d.nh.ok()) {
    std::ostringstream error;
    error << "Unable to connect to move_group action server '" << kMoveAction << "' within allotted time ("
          << wait_for_servers.toSec() << "s)";
    throw std::runtime_error(error.str());
  }
  d.planning_frame = d.model->getModelFrame();
  d.pose_reference_frame = d.planning_frame;
  d.end_effector_link = d.group->getLinkModelNames().back();
  d.link_names = d.group->getLinkModelNames();
  d.no_target.header.frame_id = d.planning_frame;
  d.no_target.pose.orientation.w = 1.0;

  d.command_topic = setting(d.nh, "controller_command_topic", d.command_topic);
  d.execution_tolerance = setting(d.nh, "execution_goal_tolerance", d.execution_tolerance);
  d.duration_scaling = setting(d.nh, "allowed_execution_duration_scaling", d.duration_scaling);
  d.duration_margin = setting(d.nh, "allowed_goal_duration_margin", d.duration_margin);
  d.start_tolerance = setting(d.nh, "allowed_start_tolerance", d.start_tolerance);
  // Until the caller sets them, plans use the scaling of the cell's joint_limits.yaml, a tenth
  // of the arm's speed and acceleration when it gives none.
  double velocity_scaling = 0.1, acceleration_scaling = 0.1;
  d.nh.param("robot_description_planning/default_velocity_scaling_factor", velocity_scaling, velocity_scaling);
  d.nh.param("robot_description_planning/default_acceleration_scaling_factor", acceleration_scaling,
             acceleration_scaling);
  setMaxVelocityScalingFactor(velocity_scaling);
  setMaxAccelerationScalingFactor(acceleration_scaling);
  d.command_pub = d.nh.advertise<trajectory_msgs::JointTrajectory>(d.command_topic, 10);

  d.event_pub = d.nh.advertise<std_msgs::String>(kExecutionEventTopic, 1, false);

  d.listener.reset(new velantor::platform::JointStateListener(d.nh, "joint_states", d.model, kQueueOwner));
  MGI_LOG(Info, "Ready to take commands for planning group %s.", d.group_name.c_str());
}

MoveGroupInterface::~MoveGroupInterface() = default;

const std::string& MoveGroupInterface::getName() const { return impl_->group_name; }
moveit::core::RobotModelConstPtr MoveGroupInterface::getRobotModel() const { return impl_->model; }
const std::vector<std::string>& MoveGroupInterface::getJointModelGroupNames() const {
  return impl_->model->getJointModelGroupNames();
}
// Variable names stand in for joint names: fixed joints do not appear, and a joint with several
// variables would appear once for each. This is also the order in which joint targets are given.
const std::vector<std::string>& MoveGroupInterface::getJointNames() const { return impl_->group->getVariableNames(); }
const std::vector<std::string>& MoveGroupInterface::getVariableNames() const {
  return impl_->group->getVariableNames();
}
unsigned int MoveGroupInterface::getVariableCount() const { return impl_->group->getVariableCount(); }
const std::vector<std::string>& MoveGroupInterface::getLinkNames() const { return impl_->link_names; }
ros::NodeHandle& MoveGroupInterface::getNodeHandle() { return impl_->nh; }

const std::string& MoveGroupInterface::getPlanningFrame() const { return impl_->planning_frame; }
const std::string& MoveGroupInterface::getEndEffectorLink() const { return impl_->end_effector_link; }
bool MoveGroupInterface::setEndEffectorLink(const std::string& end_effector_link) {
  if (!impl_->group->hasLinkModel(end_effector_link)) {
    MGI_LOG(Error, "Link '%s' is not part of group '%s'", end_effector_link.c_str(), impl_->group_name.c_str());
    return false;
  }
  impl_->end_effector_link = end_effector_link;
  return true;
}
const std::string& MoveGroupInterface::getPoseReferenceFrame() const { return impl_->pose_reference_frame; }
void MoveGroupInterface::setPoseReferenceFrame(const std::string& frame) { impl_->pose_reference_frame = frame; }

bool MoveGroupInterface::startStateMonitor(double wait) {
  // As the library's client: the wait for a complete state is not reported.
  impl_->listener->waitForComplete(wait);
  return true;
}

moveit::core::RobotStatePtr MoveGroupInterface::getCurrentState(double wait) { return impl_->current(wait); }

std::vector<double> MoveGroupInterface::getCurrentJointValues() const {
  std::vector<double> values;
  moveit::core::RobotStatePtr state = impl_->current(1.0);
  // An empty result means that no complete joint state came within a second, so check the size
  // before indexing.
  if (state) state->copyJointGroupPositions(impl_->group, values);
  return values;
}

geometry_msgs::PoseStamped MoveGroupInterface::getCurrentPose(const std::string& end_effector_link) const {
  // Without a current state the pose stays the identity, in the planning frame.
  Eigen::Isometry3d pose = Eigen::Isometry3d::Identity();
  const std::string link = impl_->link(end_effector_link);
  if (!impl_->model->hasLinkModel(link)) {
    MGI_LOG(Error, "No link '%s' to take the pose of", link.c_str());
  } else if (moveit::core::RobotStatePtr state = impl_->current(1.0)) {
    pose = state->getGlobalLinkTransform(link);
  }
  geometry_msgs::PoseStamped stamped;
  stamped.header.stamp = ros::Time::now();
  stamped.header.frame_id = impl_->planning_frame;
  stamped.pose = toPose(pose);
  return stamped;
}

bool MoveGroupInterface::setPoseTarget(const geometry_msgs::PoseStamped& target, const std::string& end_effector_link) {
  const std::string link = impl_->link(end_effector_link);
  if (link.empty()) {
    MGI_LOG(Error, "No end-effector link to set a pose target for");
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

// The three overloads lead into the one for stamped poses, which alone applies the rules on link,
// frame and joint target.
bool MoveGroupInterface::setPoseTarget(const Eigen::Isometry3d& target, const std::string& end_effector_link) {
  return setPoseTarget(toPose(target), end_effector_link);
}

const geometry_msgs::PoseStamped& MoveGroupInterface::getPoseTarget(const std::string& end_effector_link) const {
  auto it = impl_->pose_targets.find(impl_->link(end_effector_link));
  if (it != impl_->pose_targets.end()) return it->second;
  MGI_LOG(Error, "No pose target is set for link '%s'", impl_->link(end_effector_link).c_str());
  return impl_->no_target;
}

void MoveGroupInterface::clearPoseTarget(const std::string& end_effector_link) {
  impl_->pose_targets.erase(impl_->link(end_effector_link));
}
// A joint target is not affected. If none is set either, the next plan() returns
// INVALID_GOAL_CONSTRAINTS.
void MoveGroupInterface::clearPoseTargets() { impl_->pose_targets.clear(); }

bool MoveGroupInterface::setJointValueTarget(const std::vector<double>& values) {
  if (values.size() != impl_->group->getVariableCount()) {
    MGI_LOG(Error, "Joint target of %zu values for group '%s' of %u variables", values.size(),
            impl_->group_name.c_str(), impl_->group->getVariableCount());
    return false;
  }
  for (double v : values)
    if (!std::isfinite(v)) {
      MGI_LOG(Error, "Joint target holds a value that is not a number");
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
    MGI_LOG(Error, "Inverse kinematics is solved for the group's tip link '%s' only",
            impl_->group->getLinkModelNames().back().c_str());
    return false;
  }
  std::vector<double> solution;
  if (!velantor::platform::solvePoseTarget(*start, impl_->group, pose, solution, impl_->planning_time)) return false;
  return setJointValueTarget(solution);
}

void MoveGroupInterface::setMaxVelocityScalingFactor(double f) {
  if (!(f > 0.0 && f <= 1.0)) {
    MGI_LOG(Warn, "Max velocity scaling factor %f is outside (0, 1]: using 1.0", f);
    f = 1.0;
  }
  impl_->limits.velocity_scaling = f;
}
void MoveGroupInterface::setMaxAccelerationScalingFactor(double f) {
  if (!(f > 0.0 && f <= 1.0)) {
    MGI_LOG(Warn, "Max acceleration scaling factor %f is outside (0, 1]: using 1.0", f);
    f = 1.0;
  }
  impl_->limits.acceleration_scaling = f;
}
void MoveGroupInterface::setPlanningTime(double seconds) {
  if (seconds > 0.0)
    impl_->planning_time = seconds;
  else
    MGI_LOG(Error, "Planning time must be positive, not %f", seconds);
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
  // Three layers, each overriding the one before: the model's defaults, the joint values the
  // listener holds now, then the values of the message. Nothing is waited for, so the middle layer
  // may be missing shortly after construction.
  state->setToDefaultValues();
  impl_->listener->copyTo(*state);
  const auto& js = start_state.joint_state;
  // Stops at the shorter list: six names with five positions set the first five joints, and the
  // sixth keeps its value from the layers below. A negative index marks a name the model lacks and
  // is skipped.
  for (std::size_t k = 0; k < js.name.size() && k < js.position.size(); ++k) {
    const int index = impl_->model->getVariableIndex(js.name[k]);
    if (index >= 0) state->setVariablePosition(index, js.position[k]);
  }
  impl_->start_state = std::move(state);
}
void MoveGroupInterface::setStartState(const moveit::core::RobotState& start_state) {
  // A copy, so later changes to the caller's state have no effect. It stays in force for each
  // following plan until it is replaced or setStartStateToCurrentState drops it.
  impl_->start_state.reset(new moveit::core::RobotState(start_state));
}
void MoveGroupInterface::setStartStateToCurrentState() { impl_->start_state.reset(); }

ErrorCode MoveGroupInterface::plan(Plan& plan) {
  Impl& d = *impl_;
  const ros::WallTime started = ros::WallTime::now();
  std::vector<double> goal = d.joint_target;
  const std::string tip = d.group->getLinkModelNames().back();
  if (goal.empty()) {
    if (d.pose_targets.empty()) {
      SERVER_LOG(Error, "plan: no pose or joint target is set for group '%s'", d.group_name.c_str());
      return ErrorCode(moveit_msgs::MoveItErrorCodes::INVALID_GOAL_CONSTRAINTS);
    }
    if (d.pose_targets.count(tip) == 0 || d.pose_targets.size() > 1) {
      SERVER_LOG(Error, "plan: pose targets are solved for the group's tip link '%s' only", tip.c_str());
      return ErrorCode(moveit_msgs::MoveItErrorCodes::INVALID_LINK_NAME);
    }
  }
  moveit::core::RobotStatePtr start = d.startState();
  if (!start) return ErrorCode(moveit_msgs::MoveItErrorCodes::UNABLE_TO_AQUIRE_SENSOR_DATA);

  if (goal.empty()) {
    auto it = d.pose_targets.find(tip);
    geometry_msgs::Pose pose;
    if (!d.toModelFrame(it->second.pose, it->second.header.frame_id, *start, pose))
      return ErrorCode(moveit_msgs::MoveItErrorCodes::FRAME_TRANSFORM_FAILURE);
    if (!velantor::platform::solvePoseTarget(*start, d.group, pose, goal, d.planning_time)) {
      SERVER_LOG(Error, "plan: no inverse kinematics solution for the pose target of '%s'", tip.c_str());
      return ErrorCode(moveit_msgs::MoveItErrorCodes::NO_IK_SOLUTION);
    }
  }

  for (const moveit::core::JointModel* j : d.group->getActiveJointModels())
    if (!j->getVariableBounds()[0].acceleration_bounded_)
      ROS_LOG_ONCE(::ros::console::levels::Warn, kMoveGroupLog,
                   "Joint acceleration limits are not defined. Using the default %g rad/s^2. You can define "
                   "acceleration limits in the URDF or joint_limits.yaml.",
                   d.limits.default_acceleration);
  plan.trajectory_ = moveit_msgs::RobotTrajectory();
  std::string error;
  if (!velantor::platform::planJointMotion(*start, d.group, goal, d.limits, plan.trajectory_.joint_trajectory,
                                           &error)) {
    SERVER_LOG(Error, "plan: %s", error.c_str());
    return ErrorCode(moveit_msgs::MoveItErrorCodes::PLANNING_FAILED);
  }
  plan.trajectory_.joint_trajectory.header.frame_id = d.planning_frame;
  d.fillStartState(*start, plan.start_state_);
  plan.planning_time_ = (ros::WallTime::now() - started).toSec();
  return ErrorCode(moveit_msgs::MoveItErrorCodes::SUCCESS);
}

ErrorCode MoveGroupInterface::move() {
  Plan p;
  ErrorCode result = plan(p);
  if (!result) return result;
  // If a start state was set that differs from where the arm really is, planning succeeds but
  // execute() refuses the trajectory by its start tolerance.
  return execute(p.trajectory_);
}

// plan.start_state_ is not used: the arm is compared with the first point of the trajectory
// instead.
ErrorCode MoveGroupInterface::execute(const Plan& plan) { return execute(plan.trajectory_); }

ErrorCode MoveGroupInterface::execute(const moveit_msgs::RobotTrajectory& trajectory) {
  using moveit_msgs::MoveItErrorCodes;
  const ErrorCode result = impl_->executeTrajectory(trajectory);
  // The execution action ends SUCCEEDED, PREEMPTED or ABORTED; the client names the state and
  // move_group's text for the result of every end but success.
  switch (result.val) {
    case MoveItErrorCodes::SUCCESS: break;
    case MoveItErrorCodes::PREEMPTED: MGI_LOG(Info, "PREEMPTED: Preempted"); break;
    case MoveItErrorCodes::TIMED_OUT: MGI_LOG(Info, "ABORTED: Timeout reached"); break;
    default: MGI_LOG(Info, "ABORTED: Solution found but controller failed during execution"); break;
  }
  return result;
}

void MoveGroupInterface::stop() {
  // As the library's client: the event on which move_group's trajectory execution stops.
  std_msgs::String event;
  event.data = "stop";
  impl_->event_pub.publish(event);
  // The execution then cancels what its controller does, and does nothing while it executes
  // nothing: an arm that another node moves is left alone.
  ++impl_->stop_requests;
  if (impl_->executing.load() > 0) impl_->holdArm();
  impl_->listener->wake();
}

double MoveGroupInterface::computeCartesianPath(const std::vector<geometry_msgs::Pose>& waypoints, double eef_step,
                                                moveit_msgs::RobotTrajectory& trajectory, bool /*avoid_collisions*/,
                                                moveit_msgs::MoveItErrorCodes* error_code) {
  // Uses a jump threshold of 0.0. In both overloads the collision flag is not passed on, so true
  // and false give the same path.
  return impl_->cartesianPath(waypoints, eef_step, 0.0, trajectory, error_code);
}

double MoveGroupInterface::computeCartesianPath(const std::vector<geometry_msgs::Pose>& waypoints, double eef_step,
                                                double jump_threshold, moveit_msgs::RobotTrajectory& trajectory,
                                                bool /*avoid_collisions*/, moveit_msgs::MoveItErrorCodes* error_code) {
  return impl_->cartesianPath(waypoints, eef_step, jump_threshold, trajectory, error_code);
}

}  // namespace planning_interface
}  // namespace moveit
