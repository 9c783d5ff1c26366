// The move group interface against the simulated arm: current state, plans, cartesian paths
// and execution that ends at the final point.
#include <atomic>
#include <cmath>
#include <memory>
#include <thread>

#include <gtest/gtest.h>
#include <moveit/move_group_interface/move_group_interface.h>
#include <moveit/planning_scene_interface/planning_scene_interface.h>
#include <moveit/planning_scene_monitor/planning_scene_monitor.h>
#include <ros/ros.h>
#include <sensor_msgs/JointState.h>
#include <std_msgs/String.h>
#include <trajectory_msgs/JointTrajectory.h>

#include "velantor_log_capture.h"
#include "velantor_test_support.h"

namespace {

using moveit::core::MoveItErrorCode;
using moveit::planning_interface::MoveGroupInterface;
using moveit_msgs::MoveItErrorCodes;

const std::vector<double> kStart = {M_PI / 2, -3 * M_PI / 4, 3 * M_PI / 4, -M_PI / 2, -M_PI / 2, 0.0};

std::unique_ptr<MoveGroupInterface> group;

using Capture = velantor::test::SharedLogCapture;
const ros::console::Level kInfo = ros::console::levels::Info;

void expectJointsNear(const std::vector<double>& actual, const std::vector<double>& expected, double tol) {
  ASSERT_EQ(actual.size(), expected.size());
  for (size_t j = 0; j < expected.size(); ++j) EXPECT_NEAR(actual[j], expected[j], tol) << "joint " << j;
}

double distance(const geometry_msgs::Pose& a, const geometry_msgs::Pose& b) {
  return std::sqrt(std::pow(a.position.x - b.position.x, 2) + std::pow(a.position.y - b.position.y, 2) +
                   std::pow(a.position.z - b.position.z, 2));
}

// A timed joint trajectory from the current values to goal over `seconds`.
moveit_msgs::RobotTrajectory straightTo(const std::vector<double>& goal, double seconds) {
  moveit_msgs::RobotTrajectory t;
  t.joint_trajectory.joint_names = group->getVariableNames();
  const std::vector<double> from = group->getCurrentJointValues();
  for (int k = 0; k <= 10; ++k) {
    trajectory_msgs::JointTrajectoryPoint p;
    for (size_t j = 0; j < goal.size(); ++j) p.positions.push_back(from[j] + (goal[j] - from[j]) * k / 10.0);
    p.time_from_start = ros::Duration(seconds * k / 10.0);
    t.joint_trajectory.points.push_back(p);
  }
  return t;
}

TEST(MoveGroup, ModelFramesAndTheSimulatedArmsStartState) {
  EXPECT_EQ(group->getPlanningFrame(), "world");
  EXPECT_EQ(group->getEndEffectorLink(), "ee_link");
  EXPECT_EQ(group->getRobotModel()->getModelFrame(), "world");
  moveit::core::RobotStatePtr state = group->getCurrentState(1.0);
  ASSERT_TRUE(state);
  const auto* jmg = state->getJointModelGroup("manipulator");
  ASSERT_TRUE(jmg);
  EXPECT_EQ(jmg->getJointModelNames().size(), 7u);  // six joints and the fixed flange joint
  std::vector<double> values;
  state->copyJointGroupPositions(jmg, values);
  expectJointsNear(values, kStart, 1e-6);
  expectJointsNear(group->getCurrentJointValues(), kStart, 1e-6);
  const geometry_msgs::PoseStamped pose = group->getCurrentPose();
  EXPECT_EQ(pose.header.frame_id, "world");
  const Eigen::Vector3d tip = state->getGlobalLinkTransform("ee_link").translation();
  EXPECT_NEAR(pose.pose.position.x, tip.x(), 1e-9);
  EXPECT_NEAR(pose.pose.position.z, tip.z(), 1e-9);
}

TEST(MoveGroup, ExecuteEndsAtTheFinalPointNotBefore) {
  std::vector<double> goal = kStart;
  goal[0] += 0.3;
  goal[3] -= 0.2;
  const moveit_msgs::RobotTrajectory t = straightTo(goal, 1.0);
  const ros::WallTime started = ros::WallTime::now();
  const MoveItErrorCode result = group->execute(t);
  EXPECT_EQ(result.val, MoveItErrorCodes::SUCCESS);
  EXPECT_GE((ros::WallTime::now() - started).toSec(), 0.95) << "execute returned before the motion could end";
  expectJointsNear(group->getCurrentJointValues(), goal, 0.01);
  // Nothing to do, with the arm's state known: done.
  EXPECT_EQ(group->execute(moveit_msgs::RobotTrajectory()).val, MoveItErrorCodes::SUCCESS);
  // Back to the start through a Plan.
  MoveGroupInterface::Plan back;
  back.trajectory_ = straightTo(kStart, 0.5);
  EXPECT_TRUE(static_cast<bool>(group->execute(back)));
  expectJointsNear(group->getCurrentJointValues(), kStart, 0.01);

  // Out and back: the arm is at the final point when the motion begins, which is not its end.
  moveit_msgs::RobotTrajectory round_trip = straightTo(goal, 0.5);
  const auto out = round_trip.joint_trajectory.points;
  for (size_t k = 1; k < out.size(); ++k) {
    trajectory_msgs::JointTrajectoryPoint p = out[out.size() - 1 - k];
    p.time_from_start = out[k].time_from_start + ros::Duration(0.5);
    round_trip.joint_trajectory.points.push_back(p);
  }
  const ros::WallTime round_started = ros::WallTime::now();
  EXPECT_EQ(group->execute(round_trip).val, MoveItErrorCodes::SUCCESS);
  EXPECT_GE((ros::WallTime::now() - round_started).toSec(), 0.95) << "execute returned before the round trip ended";
  expectJointsNear(group->getCurrentJointValues(), kStart, 0.01);
}

TEST(MoveGroup, PlanAndMoveToAPoseTargetTakeTheNearestSolution) {
  group->setStartStateToCurrentState();
  const std::vector<double> before = group->getCurrentJointValues();
  geometry_msgs::PoseStamped target = group->getCurrentPose();
  target.pose.position.y += 0.1;
  target.pose.position.z -= 0.1;
  ASSERT_TRUE(group->setPoseTarget(target));
  EXPECT_NEAR(distance(group->getPoseTarget().pose, target.pose), 0.0, 1e-12);

  MoveGroupInterface::Plan plan;
  ASSERT_EQ(group->plan(plan).val, MoveItErrorCodes::SUCCESS);
  const auto& points = plan.trajectory_.joint_trajectory.points;
  ASSERT_GE(points.size(), 2u);
  expectJointsNear(points.front().positions, before, 1e-6);
  for (size_t j = 0; j < before.size(); ++j)
    EXPECT_LT(std::fabs(points.back().positions[j] - before[j]), 0.6) << "joint " << j << " took a far branch";
  EXPECT_EQ(plan.start_state_.joint_state.name.size(), 6u);

  ASSERT_EQ(group->move().val, MoveItErrorCodes::SUCCESS);
  const geometry_msgs::PoseStamped now = group->getCurrentPose();
  EXPECT_LT(distance(now.pose, target.pose), 2e-3);
  group->clearPoseTargets();
}

TEST(MoveGroup, CartesianPathIsExecutedToTheLastWaypoint) {
  group->setStartStateToCurrentState();
  group->setMaxVelocityScalingFactor(1.0);
  const geometry_msgs::Pose start = group->getCurrentPose().pose;
  std::vector<geometry_msgs::Pose> wp(3, start);
  wp[1].position.x += 0.1;
  wp[2].position.x += 0.1;
  wp[2].position.y += 0.1;
  moveit_msgs::RobotTrajectory traj;
  moveit_msgs::MoveItErrorCodes ec;
  // The client prints nothing of a path, whole or in part: the fraction is its return value.
  Capture cap;
  const double fraction = group->computeCartesianPath(wp, 0.01, traj, false, &ec);
  EXPECT_EQ(ec.val, MoveItErrorCodes::SUCCESS);
  EXPECT_DOUBLE_EQ(fraction, 1.0);
  EXPECT_GE(traj.joint_trajectory.points.size(), 20u);  // 0.2 m in steps of at most 1 cm
  ASSERT_EQ(group->execute(traj).val, MoveItErrorCodes::SUCCESS);
  EXPECT_LT(distance(group->getCurrentPose().pose, wp.back()), 2e-3);

  // An unreachable second waypoint: part of the path, still a valid answer. The fraction counts
  // per waypoint: the first one, reached, is half of it.
  const geometry_msgs::Pose here = group->getCurrentPose().pose;
  std::vector<geometry_msgs::Pose> far = {here, here};
  far[0].position.x -= 0.1;
  far[1].position.x += 5.0;
  const double partial = group->computeCartesianPath(far, 0.01, traj, false, &ec);
  EXPECT_EQ(ec.val, MoveItErrorCodes::SUCCESS);
  EXPECT_GT(partial, 0.5);
  EXPECT_LT(partial, 1.0);
  for (const auto& line : cap.lines())
    EXPECT_EQ(line.second.find("followed"), std::string::npos) << "a cartesian path was reported: " << line.second;
}

// The move group times a cartesian path at full speed whatever its scaling factor says (that
// applies to plans and moves): the fastest joint runs at its limit, and the path begins with
// the arm's state, twice when the first waypoint is the current pose.
TEST(MoveGroup, CartesianPathIsTimedAtFullSpeedWhateverTheScaling) {
  group->setStartStateToCurrentState();
  const std::vector<double> now = group->getCurrentJointValues();
  const geometry_msgs::Pose start = group->getCurrentPose().pose;
  std::vector<geometry_msgs::Pose> wp = {start, start};
  wp[1].position.y += 0.3;
  const moveit::core::RobotModelConstPtr model = group->getRobotModel();

  std::vector<double> times[2];
  const double scalings[2] = {0.1, 1.0};
  for (int k = 0; k < 2; ++k) {
    SCOPED_TRACE(scalings[k]);
    group->setMaxVelocityScalingFactor(scalings[k]);
    moveit_msgs::RobotTrajectory traj;
    moveit_msgs::MoveItErrorCodes ec;
    ASSERT_DOUBLE_EQ(group->computeCartesianPath(wp, 0.01, traj, false, &ec), 1.0);
    const auto& jt = traj.joint_trajectory;
    ASSERT_GE(jt.points.size(), 30u);
    expectJointsNear(jt.points[0].positions, now, 1e-9);
    expectJointsNear(jt.points[1].positions, now, 1e-6);  // the waypoint at the current pose
    EXPECT_EQ(jt.points[1].time_from_start, jt.points[0].time_from_start);
    double fastest = 0.0;  // largest joint speed between two points, as a fraction of its limit
    double hardest = 0.0;  // largest joint acceleration at a point
    for (std::size_t i = 1; i < jt.points.size(); ++i) {
      const double dt = (jt.points[i].time_from_start - jt.points[i - 1].time_from_start).toSec();
      times[k].push_back(jt.points[i].time_from_start.toSec());
      if (dt <= 0.0) continue;
      for (std::size_t j = 0; j < jt.joint_names.size(); ++j) {
        const double limit = model->getVariableBounds(jt.joint_names[j]).max_velocity_;
        fastest = std::max(fastest, std::fabs(jt.points[i].positions[j] - jt.points[i - 1].positions[j]) / dt / limit);
        hardest = std::max(hardest, std::fabs(jt.points[i].accelerations[j]));
      }
    }
    EXPECT_LE(fastest, 1.0 + 1e-6);
    // A scaling of 0.1 would keep every joint at a tenth of its limit. This path is short for the
    // arm's accelerations, so it does not reach the limit itself.
    EXPECT_GT(fastest, 0.3) << "not timed at full speed";
    // The acceleration limits of the cell's joint_limits.yaml (5 rad/s^2), not the default 1.
    EXPECT_LE(hardest, 5.0 + 0.02);
    EXPECT_GT(hardest, 2.0);
  }
  EXPECT_EQ(times[0], times[1]);
  group->setMaxVelocityScalingFactor(1.0);
}

// Sent as it is, the arm would jump to the first point.
TEST(MoveGroup, ExecuteRefusesATrajectoryThatStartsElsewhere) {
  const std::vector<double> from = group->getCurrentJointValues();
  moveit_msgs::RobotTrajectory t = straightTo(from, 1.0);
  for (auto& p : t.joint_trajectory.points) p.positions[1] += 0.3;
  Capture cap;
  EXPECT_EQ(group->execute(t).val, MoveItErrorCodes::CONTROL_FAILED);
  EXPECT_TRUE(cap.has(ros::console::levels::Error,
                      "Invalid Trajectory: start point deviates from current robot state more than 0.01\njoint "
                      "'shoulder_lift_joint'"))
      << cap.transcript();
  EXPECT_TRUE(cap.has(kInfo, "ABORTED: Solution found but controller failed during execution")) << cap.transcript();
  expectJointsNear(group->getCurrentJointValues(), from, 1e-6);
}

// Another command taking over the arm mid-motion: the final point is never reached.
TEST(MoveGroup, ExecuteReportsTimeoutWhenTheArmGoesElsewhere) {
  ros::NodeHandle nh;
  ros::Publisher other = nh.advertise<trajectory_msgs::JointTrajectory>("/pos_joint_traj_controller/command", 1);
  velantor::test::pollUntil([&other] { return other.getNumSubscribers() > 0; }, 5.0, 0.01);
  ASSERT_GT(other.getNumSubscribers(), 0u) << "the simulated arm does not listen on the follower's topic";
  const std::vector<double> from = group->getCurrentJointValues();
  std::vector<double> goal = from;
  goal[0] += 0.5;
  const moveit_msgs::RobotTrajectory t = straightTo(goal, 1.0);

  std::atomic<bool> done{false};
  std::thread intruder([&] {
    const ros::WallTime deadline = ros::WallTime::now() + ros::WallDuration(10.0);
    // Take over once the arm is on its way.
    while (!done && ros::WallTime::now() < deadline) {
      auto msg = ros::topic::waitForMessage<sensor_msgs::JointState>("/joint_states", ros::Duration(1.0));
      if (msg && !msg->position.empty() && std::fabs(msg->position[0] - from[0]) > 0.05) break;
    }
    trajectory_msgs::JointTrajectory hold;
    hold.joint_names = t.joint_trajectory.joint_names;
    trajectory_msgs::JointTrajectoryPoint p;
    p.positions = from;
    p.time_from_start = ros::Duration(0.2);
    hold.points.push_back(p);
    other.publish(hold);
  });
  Capture cap;
  const ros::WallTime started = ros::WallTime::now();
  const MoveItErrorCode result = group->execute(t);
  done = true;
  intruder.join();
  EXPECT_EQ(result.val, MoveItErrorCodes::TIMED_OUT);
  EXPECT_TRUE(cap.has(kInfo, "ABORTED: Timeout reached")) << cap.transcript();
  EXPECT_LT((ros::WallTime::now() - started).toSec(), 5.0);
  expectJointsNear(group->getCurrentJointValues(), from, 0.01);
}

// stop() from another thread ends a running execute at once and leaves the arm where it is. Each
// stop() publishes the execution's "stop" event, as the library's client does; without an
// execution running it sends nothing to the arm (another node may be moving it).
TEST(MoveGroup, StopEndsARunningExecute) {
  ros::NodeHandle nh;
  std::atomic<int> events{0}, commands{0};
  ros::Subscriber eventSub =
      nh.subscribe<std_msgs::String>("/trajectory_execution_event", 10,
                                     [&events](const std_msgs::String::ConstPtr& m) { events += m->data == "stop"; });
  ros::Subscriber commandSub = nh.subscribe<trajectory_msgs::JointTrajectory>(
      "/pos_based_pos_traj_controller/command", 10,
      [&commands](const trajectory_msgs::JointTrajectory::ConstPtr&) { ++commands; });
  ASSERT_TRUE(velantor::test::pollUntil(
      [&] { return eventSub.getNumPublishers() > 0 && commandSub.getNumPublishers() > 0; }, 5.0, 0.01));
  group->stop();
  ASSERT_TRUE(velantor::test::pollUntil([&] { return events.load() == 1; }, 5.0, 0.01)) << "no stop event";
  EXPECT_EQ(commands.load(), 0) << "stop() without an execution sent something to the arm";

  const std::vector<double> from = group->getCurrentJointValues();
  std::vector<double> goal = from;
  goal[0] -= 1.0;
  const moveit_msgs::RobotTrajectory t = straightTo(goal, 20.0);
  std::thread stopper([&from] {
    const ros::WallTime deadline = ros::WallTime::now() + ros::WallDuration(10.0);
    while (ros::WallTime::now() < deadline) {
      auto msg = ros::topic::waitForMessage<sensor_msgs::JointState>("/joint_states", ros::Duration(1.0));
      if (msg && !msg->position.empty() && std::fabs(msg->position[0] - from[0]) > 0.02) break;
    }
    group->stop();
  });
  Capture cap;
  const ros::WallTime started = ros::WallTime::now();
  const MoveItErrorCode result = group->execute(t);
  const double took = (ros::WallTime::now() - started).toSec();
  stopper.join();
  EXPECT_EQ(result.val, MoveItErrorCodes::PREEMPTED);
  EXPECT_LT(took, 10.0) << "execute went on after stop()";
  EXPECT_TRUE(cap.has(kInfo, "PREEMPTED: Preempted")) << cap.transcript();
  EXPECT_TRUE(velantor::test::pollUntil([&] { return events.load() == 2; }, 5.0, 0.01)) << "no stop event";
  // The arm comes to rest short of the goal.
  const ros::WallTime deadline = ros::WallTime::now() + ros::WallDuration(5.0);
  sensor_msgs::JointState::ConstPtr rest;
  while (ros::WallTime::now() < deadline) {
    rest = ros::topic::waitForMessage<sensor_msgs::JointState>("/joint_states", ros::Duration(1.0));
    if (rest && !rest->velocity.empty() && rest->velocity[0] == 0.0) break;
  }
  ASSERT_TRUE(rest);
  ASSERT_FALSE(rest->velocity.empty());
  EXPECT_EQ(rest->velocity[0], 0.0) << "the arm still moves after stop()";
  EXPECT_GT(std::fabs(rest->position[0] - goal[0]), 0.5);
  // Back to the start for the tests after this one.
  EXPECT_TRUE(static_cast<bool>(group->execute(straightTo(from, 0.5))));
}

// The scene objects the motion test program creates. A monitor whose description parameter does
// not exist (the group name) works without a model and says so as the library's does.
TEST(MoveGroup, SceneObjectsOfTheMotionTestDoNotFailOrHang) {
  const ros::WallTime started = ros::WallTime::now();
  moveit::planning_interface::PlanningSceneInterface scene;
  Capture cap;
  planning_scene_monitor::PlanningSceneMonitor smon("manipulator");
  EXPECT_EQ(cap.atLeast(ros::console::levels::Error),
            (std::vector<std::string>{"Robot model parameter not found! Did you remap 'manipulator'?",
                                      "Robot model not loaded"}));
  smon.startSceneMonitor(planning_scene_monitor::PlanningSceneMonitor::DEFAULT_PLANNING_SCENE_TOPIC);
  EXPECT_TRUE(smon.isSceneMonitorRunning());
  EXPECT_FALSE(smon.getRobotModel());  // no such description parameter
  smon.stopStateMonitor();
  smon.stopSceneMonitor();
  EXPECT_FALSE(smon.isSceneMonitorRunning());
  EXPECT_TRUE(scene.getKnownObjectNames().empty());
  EXPECT_LT((ros::WallTime::now() - started).toSec(), 3.0);  // no wait for the missing parameter

  cap.clear();
  planning_scene_monitor::PlanningSceneMonitor real("robot_description");
  ASSERT_TRUE(real.getRobotModel());
  EXPECT_TRUE(cap.atLeast(ros::console::levels::Warn).empty()) << cap.transcript();
  real.startStateMonitor();
  ASSERT_TRUE(real.waitForCurrentRobotState(ros::Time::now(), 2.0));
  std::vector<double> values;
  real.getStateMonitorState()->copyJointGroupPositions("manipulator", values);
  expectJointsNear(values, group->getCurrentJointValues(), 0.01);
}

TEST(ShutdownDuringExecute, ReturnsPromptly) {
  std::vector<double> goal = group->getCurrentJointValues();
  ASSERT_EQ(goal.size(), 6u);
  goal[5] += 1.0;
  const moveit_msgs::RobotTrajectory t = straightTo(goal, 20.0);
  std::thread stopper([] {
    // Shut down once the arm has begun to move.
    const std::vector<double> from = group->getCurrentJointValues();
    const ros::WallTime deadline = ros::WallTime::now() + ros::WallDuration(10.0);
    while (ros::WallTime::now() < deadline) {
      auto msg = ros::topic::waitForMessage<sensor_msgs::JointState>("/joint_states", ros::Duration(1.0));
      if (msg && msg->position.size() == 6 && std::fabs(msg->position[5] - from[5]) > 0.01) break;
    }
    ros::shutdown();
  });
  const ros::WallTime started = ros::WallTime::now();
  const MoveItErrorCode result = group->execute(t);
  const double took = (ros::WallTime::now() - started).toSec();
  stopper.join();
  EXPECT_EQ(result.val, MoveItErrorCodes::PREEMPTED);
  EXPECT_LT(took, 10.0) << "execute waited for the whole trajectory";
}

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  ros::init(argc, argv, "motion_execute_probe");
  ros::NodeHandle nh;
  ros::AsyncSpinner spinner(1);  // serves ros::topic::waitForMessage in the helper threads
  spinner.start();
  group = std::make_unique<MoveGroupInterface>("manipulator");
  // The simulated arm may still be starting.
  if (!group->getCurrentState(20.0)) {
    ADD_FAILURE() << "no joint states from the simulated arm";
  }
  const int rc = RUN_ALL_TESTS();
  group.reset();
  return rc;
}
