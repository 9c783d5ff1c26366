// velantor_arm_pose: prints the arm's current end-effector position in the planning frame,
// "x y z" in metres, then exits. Used by the demo to compare the arm with its last target.
#include <cstdio>

#include <moveit/move_group_interface/move_group_interface.h>
#include <ros/ros.h>

int main(int argc, char** argv) {
  ros::init(argc, argv, "velantor_arm_pose", ros::init_options::AnonymousName);
  ros::NodeHandle nh;
  ros::AsyncSpinner spinner(1);
  spinner.start();
  std::string group = "manipulator";
  if (argc > 1) group = argv[1];
  moveit::planning_interface::MoveGroupInterface move_group(group);
  const geometry_msgs::PoseStamped p = move_group.getCurrentPose();
  // Without a current state the pose comes back unstamped, or as the identity at the origin
  // (where the arm's tool can never be).
  const geometry_msgs::Point& at = p.pose.position;
  if (p.header.stamp.isZero() || (at.x == 0 && at.y == 0 && at.z == 0)) {
    std::fprintf(stderr, "velantor_arm_pose: no current pose (no joint states?)\n");
    return 1;
  }
  std::printf("%.6f %.6f %.6f\n", p.pose.position.x, p.pose.position.y, p.pose.position.z);
  return 0;
}
