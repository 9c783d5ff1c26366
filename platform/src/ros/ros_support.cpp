#include "ros_support.h"

#include <velantor_platform/kinematics_loader.h>
#include <velantor_platform/model_loader.h>

namespace velantor_platform {

double secondsLeft(const ros::WallTime& deadline) {
  const double left = (deadline - ros::WallTime::now()).toSec();
  return left > 0.0 ? left : 0.0;
}

moveit::core::RobotModelPtr loadRobotModelFromParams(const std::string& description, double timeout,
                                                     std::string* error) {
  ros::NodeHandle pnh("~");
  const ros::WallTime deadline = ros::WallTime::now() + ros::WallDuration(timeout > 0.0 ? timeout : 0.0);
  std::string urdf_key, srdf_key, urdf, srdf;
  bool warned = false;
  for (;;) {
    if (urdf.empty() && pnh.searchParam(description, urdf_key)) pnh.getParam(urdf_key, urdf);
    if (srdf.empty() && pnh.searchParam(description + "_semantic", srdf_key)) pnh.getParam(srdf_key, srdf);
    if (!urdf.empty() && !srdf.empty()) break;
    if (!ros::ok() || secondsLeft(deadline) <= 0.0) {
      if (error)
        *error = "parameter '" + (urdf.empty() ? description : description + "_semantic") +
                 "' is not set" + (timeout > 0.0 ? " (waited " + std::to_string(timeout) + " s)" : "");
      return nullptr;
    }
    if (!warned) {
      ROS_INFO("Waiting up to %.1f s for the parameters '%s' and '%s_semantic'", timeout, description.c_str(),
               description.c_str());
      warned = true;
    }
    ros::WallDuration(std::min(0.1, secondsLeft(deadline))).sleep();
  }
  std::string why;
  moveit::core::RobotModelPtr model = loadRobotModel(urdf, srdf, &why);
  if (!model && error) *error = "robot description in '" + urdf_key + "' is unusable: " + why;
  // Each group gets the solver the cell's kinematics configuration names, or none.
  if (model) loadKinematicsSolvers(*model, readKinematicsConfig(*model, description));
  return model;
}

JointStateListener::JointStateListener(ros::NodeHandle nh, const std::string& topic,
                                       moveit::core::RobotModelConstPtr model)
    : model_(std::move(model)), topic_(topic), nh_(nh), spinner_(1, &queue_) {
  positions_.assign(model_->getVariableCount(), 0.0);
  received_.assign(model_->getVariableCount(), false);
  missing_ = model_->getVariableCount();
  nh_.setCallbackQueue(&queue_);
  sub_ = nh_.subscribe<sensor_msgs::JointState>(topic, 25, &JointStateListener::onJointState, this);
  spinner_.start();
}

JointStateListener::~JointStateListener() {
  spinner_.stop();
  sub_.shutdown();
  queue_.clear();
}

void JointStateListener::onJointState(const sensor_msgs::JointState::ConstPtr& msg) {
  if (msg->name.size() != msg->position.size()) {
    ROS_WARN_THROTTLE(5.0, "Ignoring joint state on %s with %zu names and %zu positions", topic_.c_str(),
                      msg->name.size(), msg->position.size());
    return;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  for (std::size_t k = 0; k < msg->name.size(); ++k) {
    const int index = model_->getVariableIndex(msg->name[k]);
    if (index < 0) continue;  // joints of other robots on the same topic
    positions_[index] = msg->position[k];
    if (!received_[index]) {
      received_[index] = true;
      --missing_;
    }
  }
  received_at_ = ros::Time::now();
  cv_.notify_all();
}

bool JointStateListener::waitForComplete(double wait, const ros::Time& after) {
  const ros::WallTime deadline = ros::WallTime::now() + ros::WallDuration(wait > 0.0 ? wait : 0.0);
  return waitUntil([&after](const std::vector<double>&, const ros::Time& at) { return after.isZero() || at > after; },
                   deadline) == 1;
}

void JointStateListener::wake() {
  std::lock_guard<std::mutex> lock(mutex_);
  cv_.notify_all();
}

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
    if (missing_ == 0 && done(positions_, received_at_)) return 1;
    if (!ros::ok() || ros::isShuttingDown()) return -1;
    const double left = secondsLeft(deadline);
    if (left <= 0.0) return 0;
    // Short slices so that a shutdown is noticed even when no joint state comes.
    cv_.wait_for(lock, std::chrono::duration<double>(std::min(left, 0.02)));
  }
}

}  // namespace velantor_platform
