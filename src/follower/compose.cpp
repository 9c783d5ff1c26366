// Joint trajectory messages of the follower.
#include <velantor_ros/follower/follower.h>

#include <ros/time.h>

namespace velantor {
namespace follower {

const std::vector<std::string>& armJointNames() {
  static const std::vector<std::string> names = {"shoulder_pan_joint", "shoulder_lift_joint", "elbow_joint",
                                                 "wrist_1_joint",      "wrist_2_joint",       "wrist_3_joint"};
  return names;
}

trajectory_msgs::JointTrajectory composeTrjMessage(std::vector<double> jtpos) {
  // Kept across calls: its header carries the sequence counter.
  static trajectory_msgs::JointTrajectory trj;
  ++trj.header.seq;
  trj.header.stamp = ros::Time::now();
  trj.points.clear();
  trj.joint_names = armJointNames();
  trajectory_msgs::JointTrajectoryPoint pt;
  pt.positions = std::move(jtpos);
  pt.time_from_start = ros::Duration(0.5);
  trj.points.push_back(std::move(pt));
  return trj;
}

}  // namespace follower
}  // namespace velantor
