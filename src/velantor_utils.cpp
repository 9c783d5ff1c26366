#include <cmath>

#include <ros/console.h>
#include <ros/time.h>
#include <tf/LinearMath/Quaternion.h>
#include <velantor_ros/payload.h>
#include <velantor_ros/velantor_utils.h>

namespace velantor {

namespace {
const double kPi = 3.141592653589793;
}

// The JSON value is taken by value: the conversion works on its own copy of the payload member.
geometry_msgs::TwistStamped jstr2Twist(nlohmann::json cval,  // NOLINT(performance-unnecessary-value-param)
                                       ConversionCounters* counters) {
  geometry_msgs::TwistStamped twt;
  twt.header.stamp = ros::Time::now();
  twt.header.seq = counters->twist++;
  // Each value is stored as soon as it is read, so a failing member leaves the earlier ones.
  twt.twist.linear.x = velantor::memberNumber(cval, "x");
  twt.twist.linear.y = velantor::memberNumber(cval, "y");
  twt.twist.linear.z = velantor::memberNumber(cval, "z");
  twt.twist.angular.x = velantor::memberNumber(cval, "rx");
  twt.twist.angular.y = velantor::memberNumber(cval, "ry");
  twt.twist.angular.z = velantor::memberNumber(cval, "rz");
  return twt;
}

trajectory_msgs::JointTrajectory jstr2Joint(nlohmann::json cval,  // NOLINT(performance-unnecessary-value-param)
                                            ConversionCounters* counters) {
  trajectory_msgs::JointTrajectory traj;
  trajectory_msgs::JointTrajectoryPoint pt;
  traj.header.stamp = ros::Time::now();
  traj.header.seq = counters->joint++;
  static const char* const kKeys[6] = {"J1", "J2", "J3", "J4", "J5", "J6"};
  pt.positions.reserve(6);
  for (const char* k : kKeys) pt.positions.push_back(velantor::memberNumber(cval, k));
  traj.points.push_back(pt);
  return traj;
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

geometry_msgs::TwistStamped lockTwistPose(geometry_msgs::TwistStamped twtNew, const geometry_msgs::TwistStamped& twtMem,
                                          const positionData& pos) {
  if (pos.lockX) twtNew.twist.linear.x = twtMem.twist.linear.x;
  if (pos.lockY) twtNew.twist.linear.y = twtMem.twist.linear.y;
  if (pos.lockZ) twtNew.twist.linear.z = twtMem.twist.linear.z;
  if (pos.lockRX) twtNew.twist.angular.x = twtMem.twist.angular.x;
  if (pos.lockRY) twtNew.twist.angular.y = twtMem.twist.angular.y;
  if (pos.lockRZ) twtNew.twist.angular.z = twtMem.twist.angular.z;
  return twtNew;
}

geometry_msgs::PoseStamped twist2Pose(const geometry_msgs::TwistStamped& twt) {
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

double e3dist(const geometry_msgs::Twist& p1, const geometry_msgs::Twist& p2) {
  const double dx = p1.linear.x - p2.linear.x;
  const double dy = p1.linear.y - p2.linear.y;
  const double dz = p1.linear.z - p2.linear.z;
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

double rad2deg(double ang) { return 180.0 * ang / kPi; }

}  // namespace velantor
