#include <algorithm>
#include <cmath>
#include <cstdint>

#include <moveit_msgs/RobotTrajectory.h>
#include <ros/console.h>
#include <ros/time.h>
#include <tf/LinearMath/Quaternion.h>
#include <velantor_ros/payload.h>
#include <velantor_ros/velantor_utils.h>

namespace velantor {

namespace {
const double kPi = 3.141592653589793;

// The conversions proper: seq is the counter to number the message by; it advances before the
// members are read, so a failing read has used its number too.
geometry_msgs::TwistStamped twistFromJson(const nlohmann::json& cval, uint32_t* seq) {
  geometry_msgs::TwistStamped twt;
  twt.header.stamp = ros::Time::now();
  twt.header.seq = (*seq)++;
  // Each value is stored as soon as it is read, so a failing member leaves the earlier ones.
  twt.twist.linear.x = velantor::memberNumber(cval, "x");
  twt.twist.linear.y = velantor::memberNumber(cval, "y");
  twt.twist.linear.z = velantor::memberNumber(cval, "z");
  twt.twist.angular.x = velantor::memberNumber(cval, "rx");
  twt.twist.angular.y = velantor::memberNumber(cval, "ry");
  twt.twist.angular.z = velantor::memberNumber(cval, "rz");
  return twt;
}

trajectory_msgs::JointTrajectory jointFromJson(const nlohmann::json& cval, uint32_t* seq) {
  trajectory_msgs::JointTrajectory traj;
  trajectory_msgs::JointTrajectoryPoint pt;
  traj.header.stamp = ros::Time::now();
  traj.header.seq = (*seq)++;
  static const char* const kKeys[6] = {"J1", "J2", "J3", "J4", "J5", "J6"};
  pt.positions.reserve(6);
  for (const char* k : kKeys) pt.positions.push_back(velantor::memberNumber(cval, k));
  traj.points.push_back(pt);
  return traj;
}

// One record per joint of the jump check.
struct jjump {
  double first = 0.0;   // position in the point examined last
  double second = 0.0;  // largest change between consecutive points so far
  uint32_t pnum = 0;    // index of the later point where that change was first reached
};
}  // namespace

// The JSON values are taken by value: each conversion works on its own copy of the payload
// member. The counters of the one-argument forms live for the process; the nodes are
// single-threaded, so they need no lock.
geometry_msgs::TwistStamped jstr2Twist(nlohmann::json cval) {  // NOLINT(performance-unnecessary-value-param)
  static uint32_t seq = 0;
  return twistFromJson(cval, &seq);
}

trajectory_msgs::JointTrajectory jstr2Joint(nlohmann::json cval) {  // NOLINT(performance-unnecessary-value-param)
  static uint32_t seq = 0;
  return jointFromJson(cval, &seq);
}

geometry_msgs::TwistStamped jstr2Twist(nlohmann::json cval,  // NOLINT(performance-unnecessary-value-param)
                                       ConversionCounters* counters) {
  return twistFromJson(cval, &counters->twist);
}

trajectory_msgs::JointTrajectory jstr2Joint(nlohmann::json cval,  // NOLINT(performance-unnecessary-value-param)
                                            ConversionCounters* counters) {
  return jointFromJson(cval, &counters->joint);
}

// The lock object is taken by value, like the payload members of the conversions.
void getLockInfo(positionData* pos, nlohmann::json lock) {  // NOLINT(performance-unnecessary-value-param)
  pos->lockX = velantor::memberBool(lock, "lx");
  pos->lockY = velantor::memberBool(lock, "ly");
  pos->lockZ = velantor::memberBool(lock, "lz");
  pos->lockRX = velantor::memberBool(lock, "lrx");
  pos->lockRY = velantor::memberBool(lock, "lry");
  pos->lockRZ = velantor::memberBool(lock, "lrz");
}

// The memory and the flags are taken by value, like the new twist: the result is built from
// copies, whatever the caller does with its records afterwards.
geometry_msgs::TwistStamped lockTwistPose(
    geometry_msgs::TwistStamped twtNew,
    geometry_msgs::TwistStamped twtMem,  // NOLINT(performance-unnecessary-value-param)
    positionData pos) {                  // NOLINT(performance-unnecessary-value-param)
  if (pos.lockX) twtNew.twist.linear.x = twtMem.twist.linear.x;
  if (pos.lockY) twtNew.twist.linear.y = twtMem.twist.linear.y;
  if (pos.lockZ) twtNew.twist.linear.z = twtMem.twist.linear.z;
  if (pos.lockRX) twtNew.twist.angular.x = twtMem.twist.angular.x;
  if (pos.lockRY) twtNew.twist.angular.y = twtMem.twist.angular.y;
  if (pos.lockRZ) twtNew.twist.angular.z = twtMem.twist.angular.z;
  return twtNew;
}

geometry_msgs::PoseStamped twist2Pose(geometry_msgs::TwistStamped twt) {  // NOLINT(performance-unnecessary-value-param)
  geometry_msgs::PoseStamped pose;
  pose.header = twt.header;
  pose.pose.position.x = twt.twist.linear.x;
  pose.pose.position.y = twt.twist.linear.y;
  pose.pose.position.z = twt.twist.linear.z;
  // Every target has the same tool orientation: roll 0, pitch pi/2, yaw pi/2 (tool down),
  // computed once.
  static const geometry_msgs::Quaternion kToolDown = [] {
    tf::Quaternion q;
    q.setRPY(0.0, kPi / 2.0, kPi / 2.0);
    geometry_msgs::Quaternion o;
    o.x = q.x();
    o.y = q.y();
    o.z = q.z();
    o.w = q.w();
    return o;
  }();
  pose.pose.orientation = kToolDown;
  return pose;
}

double e3dist(geometry_msgs::Twist p1, geometry_msgs::Twist p2) {  // NOLINT(performance-unnecessary-value-param)
  const double dx = p1.linear.x - p2.linear.x;
  const double dy = p1.linear.y - p2.linear.y;
  const double dz = p1.linear.z - p2.linear.z;
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

double rad2deg(double ang) { return 180.0 * ang / kPi; }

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
