// velantor_arm_pose: prints the arm's current end-effector position in the planning frame,
// "x y z" in metres, then exits. Used by the demo to compare the arm with its last target.
//
// Only the pose goes to stdout: whatever else is written there (log lines of any level a console
// configuration enables, output of the libraries) goes to stderr; informational log lines are
// held back unless a console configuration asks for them. It waits for move_group up to the
// private parameter ~move_group_timeout (s) and ends with an ERROR and status 1 when
// nothing answers, when the planning group (first argument, default "manipulator") is unknown,
// or when the arm's state is not known.
#include <cstdio>
#include <exception>
#include <memory>
#include <string>
#include <unistd.h>

#include <moveit/move_group_interface/move_group_interface.h>
#include <ros/console.h>
#include <ros/ros.h>
#include <velantor_ros/node_config.h>
#include <velantor_ros/program_help.h>

int main(int argc, char** argv) {
  if (velantor::answerHelp(argc, argv,
                           {"velantor_arm_pose",
                            "[GROUP]",
                            "Prints the arm's current end-effector position \"x y z\" (GROUP: manipulator) and exits.",
                            {}}))
    return 0;
  // The pose is written to the stdout the program was given; from here on anything else that
  // writes to stdout writes to stderr.
  const int pose_out = dup(STDOUT_FILENO);
  if (pose_out >= 0) dup2(STDERR_FILENO, STDOUT_FILENO);
  ros::init(argc, argv, "velantor_arm_pose", ros::init_options::AnonymousName);
  // Informational lines of every logger (the move group's too) are only noise here.
  if (ros::console::set_logger_level(ROSCONSOLE_ROOT_LOGGER_NAME, ros::console::levels::Warn))
    ros::console::notifyLoggerLevelsChanged();
  ros::NodeHandle nh;
  ros::AsyncSpinner spinner(1);
  spinner.start();
  std::string group = "manipulator";
  if (argc > 1) group = argv[1];
  double timeout = 0.0;
  if (!velantor::readMoveGroupTimeout(&timeout)) return 1;

  std::unique_ptr<moveit::planning_interface::MoveGroupInterface> move_group;
  try {
    move_group = std::make_unique<moveit::planning_interface::MoveGroupInterface>(
        group, std::shared_ptr<tf2_ros::Buffer>(), ros::WallDuration(timeout));
  } catch (const std::exception& e) {
    if (!ros::ok()) return 1;  // interrupted while waiting: no pose to print
    ROS_ERROR("Cannot create the move group [%s]: %s", group.c_str(), e.what());
    return 1;
  }
  const geometry_msgs::PoseStamped p = move_group->getCurrentPose();
  // Without a current state the pose comes back as the identity at the origin (where the arm's
  // tool can never be).
  const geometry_msgs::Point& at = p.pose.position;
  if (p.header.stamp.isZero() || (at.x == 0 && at.y == 0 && at.z == 0)) {
    ROS_ERROR("No current pose of the arm (no joint states?)");
    return 1;
  }
  std::fflush(stdout);
  if (pose_out >= 0)
    dprintf(pose_out, "%.6f %.6f %.6f\n", p.pose.position.x, p.pose.position.y, p.pose.position.z);
  else
    std::printf("%.6f %.6f %.6f\n", p.pose.position.x, p.pose.position.y, p.pose.position.z);
  return 0;
}
