/*
 * Reads the URDF and SRDF texts from the parameter server, builds a robot model with joint limits
 * and solvers from them, and tracks joint values from a joint state topic. The callback writes the
 * positions, the received flags and the receipt time under mutex_ and wakes waiters through cv_;
 * the waiting and copying methods read them under the same lock. The callback runs on the owner's
 * queue, so waiting has to happen on a thread which that queue does not depend on to be served.
 */
#include "ros_support.h"

#include <cstdio>

#include <velantor_platform/kinematics_loader.h>
#include <velantor_platform/model_loader.h>

namespace velantor::platform {

double secondsLeft(const ros::WallTime& deadline) {
  const double left = (deadline - ros::WallTime::now()).toSec();
  return left > 0.0 ? left : 0.0;
}

// Texts already filled in are kept, so a repeated call with the same struct looks up just what is
// still empty.
void readRobotDescription(const std::string& description, RobotDescription* found) {
  ros::NodeHandle pnh("~");
  if (found->urdf.empty() && pnh.searchParam(description, found->urdf_key)) pnh.getParam(found->urdf_key, found->urdf);
  // The semantic description belongs to the description found: it is not searched on its own.
  if (!found->urdf.empty() && found->srdf.empty()) {
    // The name as found is extended, not the name asked for: robot_description found as
    // /cell/robot_description gives /cell/robot_description_semantic.
    found->srdf_key = found->urdf_key + "_semantic";
    pnh.getParam(found->srdf_key, found->srdf);
  }
}

namespace {

// joint_limits.yaml as loaded under <description>_planning: joint_limits/<joint>/<key>.
JointLimitsOverrides readJointLimits(const std::string& urdf_key) {
  JointLimitsOverrides limits;
  ros::NodeHandle pnh("~");
  XmlRpc::XmlRpcValue all;
  const std::string ns = urdf_key + "_planning/joint_limits";
  if (!pnh.getParam(ns, all) || all.getType() != XmlRpc::XmlRpcValue::TypeStruct) return limits;
  for (auto it = all.begin(); it != all.end(); ++it) {
    if (it->second.getType() != XmlRpc::XmlRpcValue::TypeStruct) continue;  // e.g. scaling factors
    const std::string prefix = ns + "/" + it->first + "/";
    JointLimitsOverride o;
    // getParam() into a double also takes an integer, so a max_velocity of 2 arrives as 2.0. d and
    // b are used only after a successful read, and an absent key leaves its field of o as
    // constructed.
    double d;
    bool b;
    if (pnh.getParam(prefix + "max_position", d)) o.max_position = d;
    if (pnh.getParam(prefix + "min_position", d)) o.min_position = d;
    if (pnh.getParam(prefix + "max_velocity", d)) o.max_velocity = d;
    if (pnh.getParam(prefix + "has_velocity_limits", b)) o.has_velocity_limits = b;
    if (pnh.getParam(prefix + "max_acceleration", d)) o.max_acceleration = d;
    if (pnh.getParam(prefix + "has_acceleration_limits", b)) o.has_acceleration_limits = b;
    limits[it->first] = o;
  }
  return limits;
}

}  // namespace

// *error is written just on failure, and error may be null. The limits go in while the model is
// built; the solvers are attached to the finished model.
moveit::core::RobotModelPtr buildRobotModel(const RobotDescription& description, std::string* error, bool kinematics) {
  std::string why;
  moveit::core::RobotModelPtr model =
      loadRobotModelWithoutSolvers(description.urdf, description.srdf, readJointLimits(description.urdf_key), &why);
  if (!model && error) *error = "robot description in '" + description.urdf_key + "' is unusable: " + why;
  // Each group gets the solver the cell's kinematics configuration names, or none.
  if (model && kinematics) loadKinematicsSolvers(*model, readKinematicsConfig(*model, description.urdf_key));
  return model;
}

moveit::core::RobotModelPtr loadRobotModelFromParams(const std::string& description) {
  RobotDescription found;
  readRobotDescription(description, &found);
  if (found.urdf.empty()) {
    ROS_LOG(::ros::console::levels::Error, kModelLoaderLog, "Robot model parameter not found! Did you remap '%s'?",
            description.c_str());
    return nullptr;
  }
  if (found.srdf.empty()) {
    // The semantic description is looked for beside the description that was found.
    ROS_LOG(::ros::console::levels::Error, kModelLoaderLog,
            "Robot semantic description not found. Did you forget to define or remap '%s_semantic'?",
            found.urdf_key.c_str());
    return nullptr;
  }
  std::string error;
  moveit::core::RobotModelPtr model = buildRobotModel(found, &error);
  if (!model) {
    ROS_LOG(::ros::console::levels::Error, kModelLoaderLog, "Unable to parse URDF or SRDF from parameter '%s': %s",
            found.urdf_key.c_str(), error.c_str());
  }
  return model;
}

JointStateListener::JointStateListener(ros::NodeHandle nh, const std::string& topic,
                                       moveit::core::RobotModelConstPtr model, std::string queue_owner)
    : model_(std::move(model)), queue_owner_(std::move(queue_owner)), nh_(nh) {
  // The arrays are sized before subscribing, because a spinner on the queue may run onJointState()
  // as soon as the subscription exists. missing_ counts the variables not yet received and is 0
  // once a state is complete.
  positions_.assign(model_->getVariableCount(), 0.0);
  received_.assign(model_->getVariableCount(), false);
  missing_ = model_->getVariableCount();
  sub_ = nh_.subscribe<sensor_msgs::JointState>(topic, 25, &JointStateListener::onJointState, this);
  topic_ = sub_.getTopic();
}

JointStateListener::~JointStateListener() {
  // Waits for a callback that is running on the owner's spinner to finish.
  sub_.shutdown();
}

void JointStateListener::onJointState(const sensor_msgs::JointState::ConstPtr& msg) {
  // Counted ahead of the size check, so whyNoState() can tell that the queue is served even when
  // the messages are rejected.
  ++callbacks_;
  if (msg->name.size() != msg->position.size()) {
    ROS_LOG_THROTTLE(5.0, ::ros::console::levels::Warn, kStateMonitorLog,
                     "Ignoring joint state on %s with %zu names and %zu positions", topic_.c_str(), msg->name.size(),
                     msg->position.size());
    return;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  for (std::size_t k = 0; k < msg->name.size(); ++k) {
    const int index = model_->getVariableIndex(msg->name[k]);
    if (index < 0) continue;  // joints of other robots on the same topic
    positions_[index] = msg->position[k];
    // A variable is counted once however often it is sent, and several messages may complete a
    // state: of 6 variables, a message naming 4 leaves missing_ at 2, and one naming the other 2
    // brings it to 0.
    if (!received_[index]) {
      received_[index] = true;
      --missing_;
    }
  }
  // This is the time of receipt, not the message's header stamp, and it is what waitForComplete()
  // compares with its second argument.
  received_at_ = ros::Time::now();
  cv_.notify_all();
}

// Takes mutex_ itself for the later tests, so the caller must not hold it.
std::string JointStateListener::whyNoState(std::uint64_t callbacks_before) const {
  const uint32_t publishers = sub_.getNumPublishers();
  if (publishers == 0) return "nothing publishes on " + topic_ + " (is the robot driver running?)";
  const bool none_during_wait = callbacks_.load() == callbacks_before;
  auto* queue = dynamic_cast<ros::CallbackQueue*>(nh_.getCallbackQueue());
  const bool waiting_messages = queue && !queue->isEmpty();
  // With 40 callbacks before the wait and still 40 now, queued messages mean that the queue is not
  // spun, while an empty queue leads on to the tests for missing joints and age. With 0 callbacks
  // and an empty queue, nothing has arrived at all.
  if (none_during_wait && (waiting_messages || callbacks_.load() == 0)) {
    if (!waiting_messages)
      return topic_ + " has " + std::to_string(publishers) + " publisher(s) but no joint state has arrived";
    return topic_ + " has " + std::to_string(publishers) + " publisher(s) but no joint state callback ran: the " +
           "callback queue of " + queue_owner_ + " is not being spun (serve it with a ros::AsyncSpinner)";
  }
  std::lock_guard<std::mutex> lock(mutex_);
  if (missing_ != 0) {
    std::string names;
    const std::vector<std::string>& all = model_->getVariableNames();
    for (std::size_t k = 0; k < all.size(); ++k)
      if (!received_[k]) names += (names.empty() ? "" : ", ") + all[k];
    return "the joint states on " + topic_ + " lack " + names;
  }
  char age[64];
  std::snprintf(age, sizeof age, "%.2f", (ros::Time::now() - received_at_).toSec());
  return "the last joint state on " + topic_ + " is " + age + " s old (its publisher has stopped)";
}

// A zero or negative wait puts the deadline at now, and the present state is still tested once.
// Timeout (0) and shutdown (-1) both come back as false.
bool JointStateListener::waitForComplete(double wait, const ros::Time& after) {
  const ros::WallTime deadline = ros::WallTime::now() + ros::WallDuration(wait > 0.0 ? wait : 0.0);
  return waitUntil([&after](const std::vector<double>&, const ros::Time& at) { return after.isZero() || at > after; },
                   deadline) == 1;
}

// Holding the lock keeps the notice from falling between a waiter's test and its wait, where it
// would be lost.
void JointStateListener::wake() {
  std::lock_guard<std::mutex> lock(mutex_);
  cv_.notify_all();
}

// positions_ follows the model's variable order, so state must belong to the same model. It is
// left untouched when the result is false.
bool JointStateListener::copyTo(moveit::core::RobotState& state) const {
  std::lock_guard<std::mutex> lock(mutex_);
  if (missing_ != 0) return false;
  state.setVariablePositions(positions_);
  return true;
}

int JointStateListener::waitUntil(const std::function<bool(const std::vector<double>&, const ros::Time&)>& done,
                                  const ros::WallTime& deadline) {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    // done runs with mutex_ held, so it must not call copyTo(), wake() or whyNoState(), which
    // would lock it again. It is tested ahead of shutdown and deadline, so a fitting state wins
    // even when the time is up.
    if (missing_ == 0 && done(positions_, received_at_)) return 1;
    if (!ros::ok() || ros::isShuttingDown()) return -1;
    const double left = secondsLeft(deadline);
    // With 0.5 s left the wait below is cut to 0.02 s, with 0.005 s left it is 0.005 s, and after
    // either the loop tests everything again.
    if (left <= 0.0) return 0;
    // Short slices so that a shutdown is noticed even when no joint state comes.
    cv_.wait_for(lock, std::chrono::duration<double>(std::min(left, 0.02)));
  }
}

}  // namespace velantor::platform
