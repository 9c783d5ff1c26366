#include <atomic>
#include <csignal>
#include <exception>
#include <memory>
#include <string>

#include <moveit/robot_state/robot_state.h>
#include <velantor_ros/motion_node.h>

namespace velantor {

namespace {
std::atomic<bool> g_end{false};  // a signal has asked the node to end
std::atomic<int> g_moving{0};    // motions under way

static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<int>::is_always_lock_free,
              "the signal handlers need lock-free flags");

// Signal context: only lock-free atomics and ros::requestShutdown (which sets a flag).
void onEndSignal(int) {
  if (g_end.exchange(true) || g_moving.load() == 0) ros::requestShutdown();
}
}  // namespace

void endOnSignals() {
  struct sigaction sa {};
  sa.sa_handler = onEndSignal;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
}

bool endRequested() { return g_end.load(); }

MotionInProgress::MotionInProgress() {
  // Marked before the end is tested: a signal either sees the motion or is seen here.
  ++g_moving;
  may_move_ = !g_end.load();
}

MotionInProgress::~MotionInProgress() { --g_moving; }

MoveGroupConnection::MoveGroupConnection() : spinner_(1, &queue_) {
  nh_.setCallbackQueue(&queue_);
  spinner_.start();
}

MoveGroupConnection::~MoveGroupConnection() {
  // No callback of the move group may run while it is taken down.
  spinner_.stop();
  move_group_.reset();
  queue_.clear();
}

bool MoveGroupConnection::connect(const std::string& group, double timeout, std::string* error) {
  using moveit::planning_interface::MoveGroupInterface;
  try {
    // If the constructor throws, the assignment is not reached and move_group_ keeps its former
    // value. A timeout of zero would mean waiting without limit.
    move_group_ = std::make_unique<MoveGroupInterface>(
        MoveGroupInterface::Options(group, MoveGroupInterface::ROBOT_DESCRIPTION, nh_),
        std::shared_ptr<tf2_ros::Buffer>(), ros::WallDuration(timeout));
  } catch (const std::exception& e) {
    if (error) *error = e.what();
    return false;
  }
  return true;
}

bool connectMotion(MoveGroupConnection* motion, robotData* robot, double timeout, const char* failure) {
  const std::string& group = robot->move_group_name;
  std::string error;
  if (!motion->connect(group, timeout, &error)) {
    ROS_ERROR("%s [%s]: %s", failure, group.c_str(), error.c_str());
    return false;
  }
  robot->kine_model = motion->moveGroup().getRobotModel();
  // setUpRobotState dereferences this pointer without a test, so a missing model has to stop the
  // start here.
  if (!robot->kine_model) {
    ROS_ERROR("%s [%s]: no robot model", failure, group.c_str());
    return false;
  }
  return true;
}

void setUpRobotState(moveit::planning_interface::MoveGroupInterface& move_group, robotData* robot) {
  robot->kine_state = std::make_shared<moveit::core::RobotState>(robot->kine_model);
  // A new state's values are unset in the motion library.
  robot->kine_state->setToDefaultValues();
  // The group belongs to the model that kine_model keeps alive. It is null for an unknown name,
  // and joint_names then stays as it was.
  robot->joint_modelGroup = robot->kine_state->getJointModelGroup(robot->move_group_name);
  if (robot->joint_modelGroup) robot->joint_names = robot->joint_modelGroup->getVariableNames();
  ROS_INFO("Planning in Frame: %s for link: %s", move_group.getPlanningFrame().c_str(),
           move_group.getEndEffectorLink().c_str());
  ROS_INFO("IK calc in Frame: %s", robot->kine_model->getModelFrame().c_str());
}

}  // namespace velantor
