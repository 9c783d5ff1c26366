// The joint jump check of planned trajectories.
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <moveit_msgs/RobotTrajectory.h>
#include <ros/console.h>
#include <velantor_ros/velantor_utils.h>

using namespace velantor;

namespace {
// The name count is separate from the width of the points, so a case can make the two disagree;
// times, velocities and accelerations stay unset.
moveit_msgs::RobotTrajectoryPtr traj(size_t names, const std::vector<std::vector<double>>& pts) {
  moveit_msgs::RobotTrajectoryPtr t(new moveit_msgs::RobotTrajectory);
  for (size_t i = 0; i < names; ++i) t->joint_trajectory.joint_names.push_back("j" + std::to_string(i));
  for (const auto& p : pts) {
    trajectory_msgs::JointTrajectoryPoint pt;
    pt.positions = p;
    t->joint_trajectory.points.push_back(pt);
  }
  return t;
}

// Collects WARN lines of the package logger.
struct WarnCapture : ros::console::LogAppender {
  std::vector<std::string> lines;
  void log(ros::console::Level level, const char* str, const char*, const char*, int) override {
    // Other levels are dropped, so the size of lines counts warnings alone, in the order they were
    // logged.
    if (level == ros::console::levels::Warn) lines.push_back(str);
  }
};
}  // namespace

TEST(JointJumpTest, JointJumpWorkedExampleLogsEveryJoint) {
  WarnCapture cap;
  ros::console::register_appender(&cap);
  // Joint 1 moves 0.1 rad (5.73 degrees) into point 1, joint 2 moves 0.5 rad (28.65 degrees) into
  // point 2. Only the second exceeds 10, yet both are logged. Joints are numbered from 1, points
  // from 0.
  EXPECT_TRUE(checkJointJump(traj(2, {{0, 0}, {0.1, 0}, {0.1, 0.5}}), 10.0));
  // Must come before the ASSERT below, which returns on failure and would leave the logger holding
  // a pointer to a dead local.
  ros::console::deregister_appender(&cap);
  ASSERT_EQ(cap.lines.size(), 2u);
  EXPECT_EQ(cap.lines[0], "Joint[1] max jump = 5.73 at [1]");
  EXPECT_EQ(cap.lines[1], "Joint[2] max jump = 28.65 at [2]");
}

TEST(JointJumpTest, JointJumpEdgeCases) {
  // In radians, as positions are; the threshold cases pass it through rad2deg instead of writing
  // 10.0, so that rounding does not decide the equality case.
  const double deg10 = 10.0 * 3.141592653589793 / 180.0;
  struct Case {
    const char* name;
    moveit_msgs::RobotTrajectoryPtr t;
    double thresh;
    bool expect;
    // Zero when no jump is expected, otherwise one line for each joint name, even where the points
    // hold fewer positions.
    size_t warnLines;
  } cases[] = {
      {"single point", traj(2, {{1, 2}}), 0.0, false, 0},
      {"no points", traj(3, {}), 0.0, false, 0},
      {"exactly the threshold", traj(1, {{0}, {deg10}}), rad2deg(deg10), false, 0},
      {"just above", traj(1, {{0}, {deg10}}), rad2deg(deg10) - 1e-9, true, 1},
      {"negative threshold, motionless", traj(2, {{1, 1}, {1, 1}}), -1.0, true, 2},
      {"surplus positions ignored", traj(1, {{0, 0, 0}, {0, 5, 5}}), 1.0, false, 0},
      {"fewer positions than names", traj(3, {{0}, {1}}), 1.0, true, 3},
      {"no joint names at all", traj(0, {{0, 1}, {5, 9}}), -1.0, false, 0},
      {"null trajectory", nullptr, -1.0, false, 0},
  };
  for (const Case& c : cases) {
    // A new capture for each case keeps the counts from adding up.
    WarnCapture cap;
    ros::console::register_appender(&cap);
    EXPECT_EQ(checkJointJump(c.t, c.thresh), c.expect) << c.name;
    ros::console::deregister_appender(&cap);
    EXPECT_EQ(cap.lines.size(), c.warnLines) << c.name;
  }
  WarnCapture cap;
  ros::console::register_appender(&cap);
  // Two equal largest jumps: the earlier one is named; a negative threshold logs 0.00 too.
  EXPECT_TRUE(checkJointJump(traj(2, {{0, 0}, {1, 0}, {0, 0}}), -1.0));
  ros::console::deregister_appender(&cap);
  ASSERT_EQ(cap.lines.size(), 2u);
  EXPECT_EQ(cap.lines[0], "Joint[1] max jump = 57.30 at [1]");
  // A jump is reported at the point it arrives at, so [0] appears here only because joint 2 never
  // moves.
  EXPECT_EQ(cap.lines[1], "Joint[2] max jump = 0.00 at [0]");
}
