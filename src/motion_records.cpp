#include <algorithm>
#include <cmath>
#include <cstdint>

#include <ros/console.h>
#include <velantor_ros/motion_records.h>

namespace velantor {

namespace {
struct jjump {
  double first = 0.0;   // position in the point examined last
  double second = 0.0;  // largest change between consecutive points so far
  uint32_t pnum = 0;    // index of the later point where that change was first reached
};
}  // namespace

// The trajectory comes as a shared pointer by value, as the nodes hand their plans over.
bool checkJointJump(moveit_msgs::RobotTrajectoryPtr traj,  // NOLINT(performance-unnecessary-value-param)
                    double thresh) {
  if (!traj) return false;
  const trajectory_msgs::JointTrajectory& jt = traj->joint_trajectory;
  std::vector<jjump> table(jt.joint_names.size());
  uint32_t index = 0;
  bool first_point = true;
  for (const auto& pt : jt.points) {
    // Positions beyond the joint names have no record and are ignored.
    const size_t n = std::min(pt.positions.size(), table.size());
    for (size_t k = 0; k < n; ++k) {
      jjump& r = table[k];
      const double p = pt.positions[k];
      if (first_point) r.first = p;
      const double change = std::fabs(r.first - p);
      if (change > r.second) {
        r.second = change;
        r.pnum = index;
      }
      r.first = p;
    }
    first_point = false;
    ++index;
  }
  bool jump = false;
  for (const auto& r : table) {
    if (rad2deg(r.second) > thresh) jump = true;
  }
  // With no joint names there is nothing to compare: a negative threshold cannot flag it.
  if (jump) {
    for (size_t k = 0; k < table.size(); ++k) {
      ROS_WARN("Joint[%d] max jump = %4.2f at [%d]", static_cast<int>(k + 1), rad2deg(table[k].second),
               static_cast<int>(table[k].pnum));
    }
  }
  return jump;
}

}  // namespace velantor
