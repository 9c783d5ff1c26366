// Joint trajectory messages of the follower.
#include <velantor_ros/follower/follower.h>

#include <cstdint>

#include <ros/time.h>

namespace velantor {
namespace follower {

const std::vector<std::string>& armJointNames() {
  static const std::vector<std::string> names = {"shoulder_pan_joint", "shoulder_lift_joint", "elbow_joint",
                                                 "wrist_1_joint",      "wrist_2_joint",       "wrist_3_joint"};
  return names;
}

trajectory_msgs::JointTrajectory composeTrjMessage(std::vector<double> jtpos) {
  // Only the sequence counter lives across calls.
  static uint32_t seq = 0;
  trajectory_msgs::JointTrajectory trj;
  trj.header.seq = ++seq;
  trj.header.stamp = ros::Time::now();
  trj.joint_names = armJointNames();
  trj.points.resize(1);
  trj.points[0].positions = std::move(jtpos);
  trj.points[0].time_from_start = ros::Duration(0.5);
  return trj;
}

}  // namespace follower
}  // namespace velantor
