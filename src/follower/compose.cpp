// Joint trajectory messages of the follower.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include <ros/time.h>
#include <velantor_ros/follower/intake.h>

namespace velantor {
namespace follower {

// The order matters: composeTrjMessage() pairs these names with the positions by index.
const std::vector<std::string>& armJointNames() {
  static const std::vector<std::string> kNames = {"shoulder_pan_joint", "shoulder_lift_joint", "elbow_joint",
                                                  "wrist_1_joint",      "wrist_2_joint",       "wrist_3_joint"};
  return kNames;
}

// The slowest joint decides: moves of 0.5 and 0.2 at limits of 1.0 and 0.1 need 0.5 and 2.0, so
// the result is 2.0 unless kStepTime is longer. Joints whose limit is not positive are passed
// over.
double stepDuration(const std::vector<double>& from, const std::vector<double>& to,
                    const std::vector<double>& velocity_limits) {
  double t = kStepTime;
  for (size_t k = 0; k < from.size() && k < to.size() && k < velocity_limits.size(); ++k)
    if (velocity_limits[k] > 0.0) t = std::max(t, std::fabs(to[k] - from[k]) / velocity_limits[k]);
  return t;
}

int farthestJoint(const std::vector<double>& from, const std::vector<double>& to, double* distance) {
  int joint = -1;
  *distance = 0.0;
  // Vectors of different size give -1 with distance 0, as do two empty ones.
  if (from.size() != to.size()) return joint;
  for (size_t k = 0; k < from.size(); ++k) {
    const double d = std::fabs(to[k] - from[k]);
    // The test for joint < 0 makes identical vectors give joint 0 rather than -1; on a tie the
    // lower index stays.
    if (joint < 0 || d > *distance) {
      joint = static_cast<int>(k);
      *distance = d;
    }
  }
  return joint;
}

trajectory_msgs::JointTrajectory composeTrjMessage(std::vector<double> jtpos, uint32_t* seq) {
  return composeTrjMessage(std::move(jtpos), kStepTime, seq);
}

trajectory_msgs::JointTrajectory composeTrjMessage(std::vector<double> jtpos, double time_from_start, uint32_t* seq) {
  trajectory_msgs::JointTrajectory trj;
  // Counts up before use, so a caller's counter at 0 gives the first message number 1.
  trj.header.seq = ++*seq;
  trj.header.stamp = ros::Time::now();
  trj.joint_names = armJointNames();
  trj.points.resize(1);
  trj.points[0].positions = std::move(jtpos);
  trj.points[0].time_from_start = ros::Duration(time_from_start);
  return trj;
}

}  // namespace follower
}  // namespace velantor
