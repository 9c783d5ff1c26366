// Trajectory action goals judged as a joint trajectory controller does: which goals are
// refused and with which result code, and when a goal has arrived, is still moving or missed.
#include <cmath>
#include <string>
#include <vector>

#include <control_msgs/FollowJointTrajectoryResult.h>
#include <gtest/gtest.h>
#include <velantor_ros/sim_arm/follow_goal.h>

namespace {

using control_msgs::FollowJointTrajectoryGoal;
using control_msgs::FollowJointTrajectoryResult;
using velantor::sim::Arrival;

// The controller's joints in its own order; positions, velocities and tolerances handed to the
// checks use the same indexes.
const std::vector<std::string> kJoints = {"a", "b", "c"};

trajectory_msgs::JointTrajectoryPoint point(std::vector<double> positions, double t) {
  trajectory_msgs::JointTrajectoryPoint p;
  p.positions = std::move(positions);
  p.time_from_start = ros::Duration(t);
  return p;
}

// The tolerance lists stay empty and the goal time tolerance stays zero, which leaves a
// controller's defaults in force.
FollowJointTrajectoryGoal goal(std::vector<std::string> names,
                               std::vector<trajectory_msgs::JointTrajectoryPoint> points) {
  FollowJointTrajectoryGoal g;
  g.trajectory.joint_names = std::move(names);
  g.trajectory.points = std::move(points);
  return g;
}

TEST(SimArmGoal, RefusesGoalsAControllerRefusesWithItsResultCode) {
  // Positions and time are valid for all three joints, so the number of velocities is the only
  // thing left to refuse.
  auto with_velocities = [](std::vector<double> v) {
    trajectory_msgs::JointTrajectoryPoint p = point({1, 1, 1}, 1.0);
    p.velocities = std::move(v);
    return p;
  };
  struct Case {
    const char* what;
    FollowJointTrajectoryGoal goal;
    int32_t code;
    const char* reason_part;
  };
  // Faults in the joint names give INVALID_JOINTS, faults in the points INVALID_GOAL. Each refused
  // goal has a single fault, so the code and the reason can come from one check only. Points are
  // numbered from 0 in the reasons: of two points at 1.0 s, the second is "point 1". Times must
  // strictly rise, yet a first point at time 0 is accepted.
  const std::vector<Case> cases = {
      {"every joint, any order", goal({"c", "a", "b"}, {point({1, 2, 3}, 0.5), point({2, 3, 4}, 1.0)}),
       FollowJointTrajectoryResult::SUCCESSFUL, ""},
      {"no points: stop", goal({}, {}), FollowJointTrajectoryResult::SUCCESSFUL, ""},
      {"first point at time 0", goal(kJoints, {point({0, 0, 0}, 0.0), point({1, 1, 1}, 1.0)}),
       FollowJointTrajectoryResult::SUCCESSFUL, ""},
      {"unknown joint", goal({"a", "b", "z"}, {point({1, 1, 1}, 1.0)}), FollowJointTrajectoryResult::INVALID_JOINTS,
       "joint 'z'"},
      {"joint twice", goal({"a", "b", "b"}, {point({1, 1, 1}, 1.0)}), FollowJointTrajectoryResult::INVALID_JOINTS,
       "'b' twice"},
      {"joint left out", goal({"a", "b"}, {point({1, 1}, 1.0)}), FollowJointTrajectoryResult::INVALID_JOINTS,
       "leaves out joint 'c'"},
      {"position count", goal(kJoints, {point({1, 1}, 1.0)}), FollowJointTrajectoryResult::INVALID_GOAL,
       "2 positions for 3 joints"},
      {"velocity count", goal(kJoints, {with_velocities({0, 0})}), FollowJointTrajectoryResult::INVALID_GOAL,
       "velocities"},
      {"same time twice", goal(kJoints, {point({1, 1, 1}, 1.0), point({2, 2, 2}, 1.0)}),
       FollowJointTrajectoryResult::INVALID_GOAL, "point 1"},
      {"negative time", goal(kJoints, {point({1, 1, 1}, -0.1)}), FollowJointTrajectoryResult::INVALID_GOAL, "point 0"},
      {"not a number", goal(kJoints, {point({1, std::nan(""), 1}, 1.0)}), FollowJointTrajectoryResult::INVALID_GOAL,
       "not a number"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string why;
    EXPECT_EQ(velantor::sim::checkGoal(c.goal, kJoints, false, &why), c.code);
    // An empty reason_part is found in any string, so for accepted goals only the code is really
    // checked.
    EXPECT_NE(why.find(c.reason_part), std::string::npos) << why;
  }
  std::string why;
  // The same goal as "joint left out" above; only the flag for partial goals differs, and it turns
  // the refusal into an acceptance.
  EXPECT_EQ(velantor::sim::checkGoal(goal({"a", "b"}, {point({1, 1}, 1.0)}), kJoints, true, &why),
            FollowJointTrajectoryResult::SUCCESSFUL)
      << "a controller that allows partial goals takes one";
}

TEST(SimArmGoal, GoalToleranceReplacesRemovesOrKeepsTheDefault) {
  // Every joint starts with 0.1 for position and 0.05 for velocity, and the goal time is 0.6 s.
  const velantor::sim::GoalTolerances defaults = velantor::sim::uniformTolerances(3, 0.1, 0.05, 0.6);
  FollowJointTrajectoryGoal g = goal(kJoints, {point({1, 1, 1}, 1.0)});
  control_msgs::JointTolerance tol;
  tol.name = "a";
  tol.position = 0.02;  // replaces
  tol.velocity = -1.0;  // removes
  g.goal_tolerance.push_back(tol);
  tol.name = "c";
  tol.position = 0.0;  // keeps
  tol.velocity = 0.5;
  g.goal_tolerance.push_back(tol);
  tol.name = "elsewhere";  // not a joint of this controller
  tol.position = 9.0;
  // push_back copies, so tol is reused and carries over what is not set again. This entry matches
  // no joint and must leave the result as it is, without an error.
  g.goal_tolerance.push_back(tol);
  g.goal_time_tolerance = ros::Duration(2.0);

  const velantor::sim::GoalTolerances t = velantor::sim::goalTolerances(g, kJoints, defaults);
  // Joint a takes 0.02 from the goal, b is not mentioned and keeps 0.1, and c sent 0.0, which also
  // means the default.
  EXPECT_EQ(t.position, (std::vector<double>{0.02, 0.1, 0.1}));
  // The negative value for a is stored as 0.0, the mark for a tolerance that is not checked. A
  // zero in the message keeps the default, while a zero in the result switches the check off.
  EXPECT_EQ(t.velocity, (std::vector<double>{0.0, 0.05, 0.5}));
  EXPECT_DOUBLE_EQ(t.goal_time, 2.0);
  // A goal time of zero in the message likewise keeps the default of 0.6 s.
  EXPECT_DOUBLE_EQ(velantor::sim::goalTolerances(goal(kJoints, {}), kJoints, defaults).goal_time, 0.6);
}

TEST(SimArmGoal, ArrivesOnlyAfterTheEndWithinTolerancesAndMissesAfterTheGoalTime) {
  const velantor::sim::GoalTolerances tol = velantor::sim::uniformTolerances(3, 0.1, 0.05, 0.6);
  const std::vector<double> target = {1.0, 2.0, 3.0};
  const std::vector<double> still = {0.0, 0.0, 0.0};
  struct Case {
    const char* what;
    std::vector<double> positions;
    std::vector<double> velocities;
    // Seconds since the time of the last point; negative while the trajectory still runs.
    double since_end;
    Arrival expected;
    const char* reason_part;
  };
  // Before the end the answer is kMoving even with the arm on target. From the end on, both
  // tolerances decide: 1.09 and 2.91 are 0.09 off and pass 0.1, while 2.2 is 0.2 off and fails. A
  // failure counts as kMoving until the goal time is used up, and 0.6 s exactly is already a miss.
  // Position is not enough: in the last case c is in place but moves at 0.3 against 0.05.
  const std::vector<Case> cases = {
      {"there, before the end", target, still, -0.01, Arrival::kMoving, ""},
      {"there at the end", target, still, 0.0, Arrival::kArrived, ""},
      {"within the tolerance", {1.09, 2.0, 2.91}, still, 0.0, Arrival::kArrived, ""},
      {"off, goal time left", {1.0, 2.2, 3.0}, still, 0.5, Arrival::kMoving, ""},
      {"off after the goal time", {1.0, 2.2, 3.0}, still, 0.6, Arrival::kMissed, "b is 0.2000 rad"},
      {"still moving after the goal time", target, {0.0, 0.0, 0.3}, 0.7, Arrival::kMissed, "c still moves"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string why;
    EXPECT_EQ(velantor::sim::checkArrival(kJoints, c.positions, c.velocities, target, tol, c.since_end, &why),
              c.expected);
    EXPECT_NE(why.find(c.reason_part), std::string::npos) << why;
  }
  // A removed tolerance is not checked at all.
  velantor::sim::GoalTolerances loose = tol;
  // Joint b is 5 rad off, and 1.0 s is beyond the goal time of 0.6 s, so with its tolerance in
  // force this would be a miss.
  loose.position[1] = 0.0;
  EXPECT_EQ(velantor::sim::checkArrival(kJoints, {1.0, 7.0, 3.0}, still, target, loose, 1.0, nullptr),
            Arrival::kArrived);
}

}  // namespace
