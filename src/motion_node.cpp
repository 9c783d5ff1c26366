#include <velantor_ros/motion_node.h>

#include <signal.h>

#include <exception>

namespace velantor {

namespace {
void onTerminate(int) { ros::requestShutdown(); }
}  // namespace

void endOnSigterm() { signal(SIGTERM, onTerminate); }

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
    move_group_ = std::make_unique<MoveGroupInterface>(
        MoveGroupInterface::Options(group, MoveGroupInterface::ROBOT_DESCRIPTION, nh_),
        std::shared_ptr<tf2_ros::Buffer>(), ros::WallDuration(timeout));
  } catch (const std::exception& e) {
    if (error) *error = e.what();
    return false;
  }
  return true;
}

}  // namespace velantor
