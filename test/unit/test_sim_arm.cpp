// Trajectory following of the simulated arm, driven with explicit times.
#include <gtest/gtest.h>
#include <velantor_ros/sim_arm/sim_arm.h>

namespace {

using velantor::sim::SimArm;

// Order matters: start vectors, expected vectors and the results of update() and velocities() all
// follow it, so index 0 is joint "a".
const std::vector<std::string> kJoints = {"a", "b", "c"};

// Leaves velocities, accelerations and effort empty, so the arm has only positions and times to
// follow.
trajectory_msgs::JointTrajectoryPoint point(std::vector<double> positions, double t) {
  trajectory_msgs::JointTrajectoryPoint p;
  p.positions = std::move(positions);
  p.time_from_start = ros::Duration(t);
  return p;
}

trajectory_msgs::JointTrajectory traj(std::vector<std::string> names,
                                      std::vector<trajectory_msgs::JointTrajectoryPoint> points) {
  trajectory_msgs::JointTrajectory t;
  t.joint_names = std::move(names);
  t.points = std::move(points);
  return t;
}

// Test times count from 100 s, so at(1.5) is 101.5 s and no test runs at ros::Time zero, which ROS
// uses for an unset time.
ros::Time at(double s) { return ros::Time(100.0 + s); }

// A failed size check returns from this helper only, before the loop could index past the end; the
// calling test goes on.
void expectPositions(const std::vector<double>& actual, const std::vector<double>& expected) {
  ASSERT_EQ(actual.size(), expected.size());
  for (size_t j = 0; j < expected.size(); ++j) EXPECT_NEAR(actual[j], expected[j], 1e-9) << "joint " << j;
}

TEST(SimArm, FollowsPointsByTimeFromStartThenHoldsTheLast) {
  SimArm arm(kJoints, {0.0, 0.0, 0.0});
  std::string error;
  ASSERT_TRUE(arm.command(traj(kJoints, {point({1.0, 2.0, 3.0}, 1.0), point({1.0, 0.0, 3.0}, 3.0)}), at(0), &error))
      << error;
  struct Case {
    double t;
    std::vector<double> expected;
  };
  // Positions run linearly between points, and the first stretch starts from where the arm was at
  // the command. Time 0.5 is half of the way to {1, 2, 3}; time 2.0 is halfway between the points
  // at 1 s and 3 s, so b is (2 + 0) / 2 = 1. One arm serves all cases, so their times must rise.
  for (const Case& c : std::vector<Case>{{0.0, {0.0, 0.0, 0.0}},
                                         {0.5, {0.5, 1.0, 1.5}},
                                         {1.0, {1.0, 2.0, 3.0}},
                                         {2.0, {1.0, 1.0, 3.0}},
                                         {3.0, {1.0, 0.0, 3.0}},
                                         {9.0, {1.0, 0.0, 3.0}}}) {
    SCOPED_TRACE(c.t);
    expectPositions(arm.update(at(c.t)), c.expected);
  }
  EXPECT_FALSE(arm.moving());
  expectPositions(arm.velocities(), {0.0, 0.0, 0.0});
}

TEST(SimArm, OnePointTrajectoryMovesThereInItsTime) {
  SimArm arm(kJoints, {0.0, 0.0, 0.0});
  ASSERT_TRUE(arm.command(traj(kJoints, {point({2.0, -2.0, 0.5}, 0.5)}), at(0), nullptr));
  expectPositions(arm.update(at(0.25)), {1.0, -1.0, 0.25});
  // The speed is the slope of the current stretch, distance over duration: 2.0 / 0.5 = 4, -2.0 /
  // 0.5 = -4 and 0.5 / 0.5 = 1. velocities() takes no time, so it answers for the update just
  // before it.
  expectPositions(arm.velocities(), {4.0, -4.0, 1.0});
  expectPositions(arm.update(at(0.5)), {2.0, -2.0, 0.5});
  // A point at time 0 is taken at once.
  ASSERT_TRUE(arm.command(traj(kJoints, {point({0.0, 0.0, 0.0}, 0.0)}), at(1), nullptr));
  expectPositions(arm.update(at(1)), {0.0, 0.0, 0.0});
}

TEST(SimArm, NewTrajectoryReplacesTheOneInProgressFromWhereTheArmIs) {
  SimArm arm(kJoints, {0.0, 0.0, 0.0});
  ASSERT_TRUE(arm.command(traj(kJoints, {point({4.0, 0.0, 0.0}, 4.0)}), at(0), nullptr));
  expectPositions(arm.update(at(1.0)), {1.0, 0.0, 0.0});
  // Half a second later a new command arrives: it starts at 1.5, not at 1.0 nor at the old goal.
  ASSERT_TRUE(arm.command(traj(kJoints, {point({-0.5, 0.0, 0.0}, 2.0)}), at(1.5), nullptr));
  // From 1.5 to -0.5 in 2 s is -1 per second, which gives 0.5 after one second. No update ran at
  // 1.5, so command() itself has to work out the position at its own time; starting from the last
  // updated 1.0 would give 0.25 here.
  expectPositions(arm.update(at(2.5)), {0.5, 0.0, 0.0});
  expectPositions(arm.update(at(3.5)), {-0.5, 0.0, 0.0});
}

TEST(SimArm, MapsJointsByNameAndKeepsUnnamedJoints) {
  SimArm arm(kJoints, {0.1, 0.2, 0.3});
  // Positions go with the names of the message, not with the arm's order: c gets 3.0, a gets 1.0,
  // and b keeps its 0.2.
  ASSERT_TRUE(arm.command(traj({"c", "a"}, {point({3.0, 1.0}, 1.0)}), at(0), nullptr));
  expectPositions(arm.update(at(1.0)), {1.0, 0.2, 3.0});
}

TEST(SimArm, RejectsBadCommandsAndKeepsTheMotionInProgress) {
  struct Case {
    const char* what;
    trajectory_msgs::JointTrajectory msg;
    const char* error_part;
  };
  const std::vector<Case> cases = {
      {"unknown joint", traj({"a", "z"}, {point({1.0, 1.0}, 1.0)}), "unknown joint 'z'"},
      {"joint twice", traj({"a", "a"}, {point({1.0, 1.0}, 1.0)}), "named twice"},
      {"position count", traj(kJoints, {point({1.0, 1.0}, 1.0)}), "has 2 positions for 3 joints"},
      {"time goes back", traj(kJoints, {point({1.0, 1.0, 1.0}, 2.0), point({0.0, 0.0, 0.0}, 1.0)}),
       "before the previous"},
      {"before the start", traj(kJoints, {point({1.0, 1.0, 1.0}, -0.5)}), "before the start"},
      {"not a number", traj(kJoints, {point({1.0, std::nan(""), 1.0}, 1.0)}), "not a number"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SimArm arm(kJoints, {0.0, 0.0, 0.0});
    // Each case has a fresh arm under way at 1 per second. The bad command comes halfway, and
    // reaching 2.0 on time shows that it changed neither goal nor timing.
    ASSERT_TRUE(arm.command(traj(kJoints, {point({2.0, 2.0, 2.0}, 2.0)}), at(0), nullptr));
    std::string error;
    EXPECT_FALSE(arm.command(c.msg, at(1.0), &error));
    EXPECT_NE(error.find(c.error_part), std::string::npos) << error;
    expectPositions(arm.update(at(2.0)), {2.0, 2.0, 2.0});
  }
}

TEST(SimArm, EmptyTrajectoryStopsWhereTheArmIs) {
  SimArm arm(kJoints, {0.0, 0.0, 0.0});
  ASSERT_TRUE(arm.command(traj(kJoints, {point({2.0, 2.0, 2.0}, 2.0)}), at(0), nullptr));
  // Joint names without points are a valid stop command. The arm is halfway at 1.0 s, so it
  // freezes at 1.0 and is still there four seconds later.
  ASSERT_TRUE(arm.command(traj(kJoints, {}), at(1.0), nullptr));
  expectPositions(arm.update(at(5.0)), {1.0, 1.0, 1.0});
  EXPECT_FALSE(arm.moving());
}

}  // namespace
