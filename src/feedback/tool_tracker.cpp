/*
 * Keeps a robot state up to date from joint messages and gives the pose of a planning group's tip
 * link. setUp must succeed first; take then stores positions and marks them fresh, known tells
 * whether every joint has been seen and the data is recent, and pose computes the transform and
 * clears the mark.
 */
#include <cmath>
#include <memory>

#include <velantor_ros/feedback/tool_tracker.h>

namespace velantor::feedback {

bool ToolTracker::setUp(const moveit::core::RobotModelConstPtr& model, const std::string& group, std::string* error) {
  // Asked first: the library logs an ERROR of its own for a group it is asked for and lacks.
  const moveit::core::JointModelGroup* g =
      model && model->hasJointModelGroup(group) ? model->getJointModelGroup(group) : nullptr;
  if (!g) {
    *error = "the robot model has no planning group [" + group + "]";
    return false;
  }
  if (!g->isChain() || g->getLinkModelNames().empty()) {
    *error = "the planning group [" + group + "] is not a chain: it has no tip link";
    return false;
  }
  model_ = model;
  state_ = std::make_unique<moveit::core::RobotState>(model);
  state_->setToDefaultValues();
  link_ = g->getLinkModelNames().back();
  frame_ = model->getModelFrame();
  joints_ = g->getVariableNames();
  seen_.assign(joints_.size(), false);
  missing_ = joints_.size();
  return true;
}

void ToolTracker::take(const sensor_msgs::JointState& msg, double received, double now) {
  if (!state_ || msg.name.size() != msg.position.size()) return;
  // Checked before anything is stored, so one NaN or infinity rejects the whole message and does
  // not leave half of it in the state.
  for (double q : msg.position)
    if (!std::isfinite(q)) return;
  bool arm = false;
  for (std::size_t k = 0; k < msg.name.size(); ++k) {
    for (std::size_t j = 0; j < joints_.size(); ++j) {
      if (msg.name[k] != joints_[j]) continue;
      state_->setVariablePosition(joints_[j], msg.position[k]);
      // missing_ counts a joint once, so an arm reported in parts, say three joints and then the
      // other three, becomes known when the last one arrives.
      if (!seen_[j]) {
        seen_[j] = true;
        --missing_;
      }
      arm = true;
    }
  }
  if (!arm) return;  // the joints of another robot on the same topic
  received_ = received;
  stamp_ = msg.header.stamp.isZero() ? now : msg.header.stamp.toSec();
  fresh_ = true;
}

bool ToolTracker::known(double now, double timeout) const {
  return state_ && missing_ == 0 && now - received_ <= timeout;
}

ToolPose ToolTracker::pose(double* stamp) {
  fresh_ = false;
  *stamp = stamp_;
  state_->update();
  return toolPose(state_->getGlobalLinkTransform(link_));
}

}  // namespace velantor::feedback
