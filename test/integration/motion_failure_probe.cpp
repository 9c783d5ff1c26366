// The move group interface where the cell is incomplete: every wait is bounded and every
// failure is reported to the caller.
#include <sys/wait.h>

#include <cstdlib>
#include <memory>

#include <gtest/gtest.h>
#include <moveit/move_group_interface/move_group_interface.h>
#include <ros/ros.h>
#include <sensor_msgs/JointState.h>
#include <trajectory_msgs/JointTrajectory.h>

namespace {

using moveit::planning_interface::MoveGroupInterface;
using moveit_msgs::MoveItErrorCodes;

double since(const ros::WallTime& t) { return (ros::WallTime::now() - t).toSec(); }

void installDescription() {
  std::string urdf, srdf;
  ASSERT_TRUE(ros::param::get("/stash/robot_description", urdf));
  ASSERT_TRUE(ros::param::get("/stash/robot_description_semantic", srdf));
  ros::param::set("/robot_description", urdf);
  ros::param::set("/robot_description_semantic", srdf);
}

moveit_msgs::RobotTrajectory smallMove() {
  moveit_msgs::RobotTrajectory t;
  t.joint_trajectory.joint_names = {"shoulder_pan_joint", "shoulder_lift_joint", "elbow_joint",
                                    "wrist_1_joint",      "wrist_2_joint",       "wrist_3_joint"};
  trajectory_msgs::JointTrajectoryPoint p;
  p.positions = {0.1, -1.5, 1.5, -1.5, -1.5, 0.0};
  p.time_from_start = ros::Duration(0.5);
  t.joint_trajectory.points.push_back(p);
  return t;
}

// Must run first: the description is installed by the tests after it.
TEST(Construction, WithoutRobotDescriptionThrowsAfterTheConfiguredWait) {
  ros::param::del("/robot_description");
  const ros::WallTime started = ros::WallTime::now();
  EXPECT_THROW(MoveGroupInterface("manipulator"), std::runtime_error);
  EXPECT_GE(since(started), 0.45);
  EXPECT_LT(since(started), 3.0);
}

TEST(Construction, UnknownGroupThrows) {
  installDescription();
  EXPECT_THROW(MoveGroupInterface("no_such_group"), std::runtime_error);
}

TEST(NoArm, StateQueriesAndPlanningReportTheMissingJointStates) {
  installDescription();
  MoveGroupInterface group("manipulator");
  ros::WallTime started = ros::WallTime::now();
  EXPECT_FALSE(group.getCurrentState(0.3));
  EXPECT_GE(since(started), 0.25);
  EXPECT_LT(since(started), 2.0);
  EXPECT_TRUE(group.getCurrentJointValues().empty());
  EXPECT_TRUE(group.getCurrentPose().header.frame_id.empty());

  moveit_msgs::RobotTrajectory traj;
  moveit_msgs::MoveItErrorCodes ec;
  std::vector<geometry_msgs::Pose> wp(2);
  wp[0].orientation.w = wp[1].orientation.w = 1.0;
  EXPECT_DOUBLE_EQ(group.computeCartesianPath(wp, 0.01, 0.0, traj, false, &ec), -1.0);
  EXPECT_EQ(ec.val, MoveItErrorCodes::UNABLE_TO_AQUIRE_SENSOR_DATA);

  MoveGroupInterface::Plan plan;
  group.setPoseTarget(wp[1]);
  EXPECT_EQ(group.plan(plan).val, MoveItErrorCodes::UNABLE_TO_AQUIRE_SENSOR_DATA);
  EXPECT_FALSE(static_cast<bool>(group.move()));
}

TEST(NoArm, ThePoseToolFailsInsteadOfPrintingAPose) {
  installDescription();
  const int status = std::system(VELANTOR_ARM_POSE " >/dev/null 2>&1");
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
}

TEST(NoArm, ExecuteWithoutControllerFailsWithinTheConnectWait) {
  installDescription();
  MoveGroupInterface group("manipulator");
  const ros::WallTime started = ros::WallTime::now();
  EXPECT_EQ(group.execute(smallMove()).val, MoveItErrorCodes::CONTROL_FAILED);
  EXPECT_LT(since(started), 5.0);
}

TEST(NoArm, ExecuteWithAControllerButNoJointStates) {
  installDescription();
  ros::NodeHandle nh;
  std::vector<trajectory_msgs::JointTrajectory> received;
  ros::Subscriber controller = nh.subscribe<trajectory_msgs::JointTrajectory>(
      "/pos_based_pos_traj_controller/command", 10,
      [&received](const trajectory_msgs::JointTrajectory::ConstPtr& m) { received.push_back(*m); });
  MoveGroupInterface group("manipulator");
  EXPECT_EQ(group.execute(smallMove()).val, MoveItErrorCodes::UNABLE_TO_AQUIRE_SENSOR_DATA);
  ros::spinOnce();
  EXPECT_TRUE(received.empty()) << "a command went out without knowing where the arm is";
}

TEST(NoArm, BadTrajectoriesAreRefusedBeforeAnythingIsSent) {
  installDescription();
  MoveGroupInterface group("manipulator");
  moveit_msgs::RobotTrajectory unknown = smallMove();
  unknown.joint_trajectory.joint_names[0] = "no_such_joint";
  EXPECT_EQ(group.execute(unknown).val, MoveItErrorCodes::INVALID_MOTION_PLAN);
  moveit_msgs::RobotTrajectory short_point = smallMove();
  short_point.joint_trajectory.points[0].positions.pop_back();
  EXPECT_EQ(group.execute(short_point).val, MoveItErrorCodes::INVALID_MOTION_PLAN);
  // Nothing to do is done at once.
  EXPECT_EQ(group.execute(moveit_msgs::RobotTrajectory()).val, MoveItErrorCodes::SUCCESS);
}

// One joint state and then silence: the arm has stopped, its last state is not current.
TEST(NoArm, PlanWithoutTargetIsRefusedAndAStaleStateIsNotCurrent) {
  installDescription();
  ros::NodeHandle nh;
  ros::Publisher js = nh.advertise<sensor_msgs::JointState>("/joint_states", 1, true);
  sensor_msgs::JointState s;
  s.name = smallMove().joint_trajectory.joint_names;
  s.position = smallMove().joint_trajectory.points[0].positions;
  s.header.stamp = ros::Time::now();
  js.publish(s);
  MoveGroupInterface group("manipulator");
  ASSERT_TRUE(group.startStateMonitor(5.0));
  MoveGroupInterface::Plan plan;
  EXPECT_EQ(group.plan(plan).val, MoveItErrorCodes::INVALID_GOAL_CONSTRAINTS);
  EXPECT_FALSE(group.getCurrentState(0.3));
  EXPECT_TRUE(group.getCurrentJointValues().empty());
}

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  ros::init(argc, argv, "motion_failure_probe");
  ros::NodeHandle nh;
  return RUN_ALL_TESTS();
}
