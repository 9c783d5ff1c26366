// Cartesian paths, joint-space motion, trajectories and their time parameterisations on the UR10
// cell description.
#include <algorithm>
#include <cmath>

#include <gtest/gtest.h>
#include <moveit/robot_state/robot_state.h>
#include <moveit/robot_trajectory/robot_trajectory.h>
#include <moveit/trajectory_processing/iterative_time_parameterization.h>
#include <ros/time.h>
#include <velantor_platform/motion.h>

#include "test_kinematics_fixture.h"

using moveit::core::RobotState;
using velantor::platform::JointPath;
using namespace velantor::test;

namespace {

struct Arm {
  moveit::core::RobotModelPtr model;
  const moveit::core::JointModelGroup* group;
  explicit Arm(moveit::core::RobotModelPtr m) : model(std::move(m)), group(model->getJointModelGroup("manipulator")) {}

  // A state of the arm at the given group values.
  RobotState at(const std::vector<double>& q) const {
    RobotState s(model);
    s.setJointGroupPositions(group, q);
    return s;
  }
  // A state with the tool down at p, solved from the home configuration.
  RobotState toolDown(const Eigen::Vector3d& p) const {
    RobotState s = at(kHome);
    if (!s.setFromIK(group, toolDownAt(p), 0.1)) throw std::runtime_error("fixture pose out of reach");
    return s;
  }
  Eigen::Isometry3d tip(const std::vector<double>& q) const {
    RobotState s = at(q);
    return s.getGlobalLinkTransform("ee_link");
  }
};

double largestJointStep(const JointPath& path, std::size_t* where = nullptr) {
  double worst = 0.0;
  for (std::size_t i = 1; i < path.size(); ++i)
    for (std::size_t j = 0; j < path[i].size(); ++j)
      if (std::fabs(path[i][j] - path[i - 1][j]) > worst) {
        worst = std::fabs(path[i][j] - path[i - 1][j]);
        if (where) *where = i;
      }
  return worst;
}

double angleBetween(const Eigen::Isometry3d& a, const Eigen::Isometry3d& b) {
  return Eigen::Quaterniond(a.linear()).angularDistance(Eigen::Quaterniond(b.linear()));
}

}  // namespace

// Points the path takes towards a waypoint d metres away: floor(d / eef_step) + 1.
std::size_t stepsFor(double d, double eef_step) { return static_cast<std::size_t>(std::floor(d / eef_step)) + 1; }

TEST(CartesianPath, StartStateFirstThenFloorPlusOneStepsPerWaypoint) {
  Arm arm(ur10Model());
  // Distances of 0.374 m and 0.314 m: well away from a whole number of steps.
  const Eigen::Vector3d a(0.7, 0.2, 0.5), b(0.5, 0.5, 0.4), c(0.3, 0.72, 0.5);
  const RobotState start = arm.toolDown(a);
  Eigen::Isometry3d turned = toolDownAt(c);
  turned.linear() = Eigen::AngleAxisd(0.4, Eigen::Vector3d::UnitZ()) * turned.linear();
  // The first waypoint is the start pose itself, as callers often pass it: one step to the same
  // place, so the start point appears twice.
  const std::vector<geometry_msgs::Pose> waypoints = {toPose(toolDownAt(a)), toPose(toolDownAt(b)), toPose(turned)};
  const double eef_step = 0.01;
  JointPath path;
  std::string error;
  const double fraction =
      velantor::platform::computeCartesianPath(start, arm.group, waypoints, eef_step, 0.0, path, &error);
  ASSERT_DOUBLE_EQ(fraction, 1.0) << error;
  ASSERT_EQ(path.size(),
            1 + stepsFor(0.0, eef_step) + stepsFor((b - a).norm(), eef_step) + stepsFor((c - b).norm(), eef_step));
  std::vector<double> first;
  start.copyJointGroupPositions(arm.group, first);
  EXPECT_EQ(path[0], first);
  EXPECT_EQ(path[1], first) << "a waypoint at the start pose keeps the joints";
  // Equal steps of at most eef_step; the orientation turns with them and adds no steps.
  for (std::size_t i = 1; i < path.size(); ++i) {
    const Eigen::Isometry3d p = arm.tip(path[i - 1]), q = arm.tip(path[i]);
    ASSERT_LE((q.translation() - p.translation()).norm(), eef_step + 1e-9) << "step " << i;
  }
  EXPECT_GT(angleBetween(arm.tip(path[path.size() - 2]), turned), eef_step) << "the turn is spread over the steps";
  EXPECT_TRUE(velantor::platform::posesAgree(arm.tip(path.back()), turned));
  EXPECT_LT(largestJointStep(path), 0.1);
  // The middle waypoint is on the path: straight segments, not a blend.
  EXPECT_TRUE(
      velantor::platform::posesAgree(arm.tip(path[1 + 1 + stepsFor((b - a).norm(), eef_step) - 1]), toolDownAt(b)));
}

// The fraction counts waypoints: each one reached is 1 / waypoints, the one where the path stops
// the part of its own steps that was solved.
TEST(CartesianPath, FractionIsCountedPerWaypoint) {
  Arm arm(ur10Model());
  const Eigen::Vector3d a(0.7, 0.2, 0.5), reachable(0.7, 0.505, 0.5), far(0.7, 2.0, 0.5);
  const RobotState start = arm.toolDown(a);
  const std::vector<geometry_msgs::Pose> waypoints = {toPose(toolDownAt(reachable)), toPose(toolDownAt(far))};
  JointPath path;
  const double fraction = velantor::platform::computeCartesianPath(start, arm.group, waypoints, 0.01, 0.0, path);
  const std::size_t first = stepsFor((reachable - a).norm(), 0.01), second = stepsFor((far - reachable).norm(), 0.01);
  ASSERT_GT(path.size(), 1 + first);
  ASSERT_LT(path.size(), 1 + first + second);
  const std::size_t solved = path.size() - 1 - first;
  EXPECT_NEAR(fraction, 0.5 + 0.5 * static_cast<double>(solved) / second, 1e-12);
  // Weighted by path length instead, the same stop would read lower.
  EXPECT_GT(fraction, (0.305 + 1.495 * static_cast<double>(solved) / second) / 1.8 + 0.1);
  // The reachable part is all there and the path stops where the arm runs out of reach.
  const Eigen::Vector3d last = arm.tip(path.back()).translation();
  EXPECT_GT(last.y(), 0.5);
  EXPECT_LT(last.y(), 2.0);
  EXPECT_LT(largestJointStep(path), 0.2);

  // A first waypoint out of reach: the start alone, nothing achieved.
  JointPath none;
  EXPECT_DOUBLE_EQ(
      velantor::platform::computeCartesianPath(start, arm.group, {toPose(toolDownAt(far))}, 5.0, 0.0, none), 0.0);
  EXPECT_EQ(none.size(), 1u);
}

// Wrist 2 limited to [0.05, pi]: a straight path from wrist angle +0.3 to -0.3 must switch to the
// flipped wrist (joints 4 and 6 turn by about pi) where the direct continuation leaves the limit.
TEST(CartesianPath, PositiveJumpThresholdCutsAtABranchChange) {
  const std::string urdf = replaceOnce(
      readText(robotFile("ur10.urdf")),
      "<limit lower=\"-6.283185307179586\" upper=\"6.283185307179586\" effort=\"54.0\" velocity=\"3.2\"/>\n  </joint>\n"
      "  <link name=\"wrist_2_link\">",
      "<limit lower=\"0.05\" upper=\"3.141592653589793\" effort=\"54.0\" velocity=\"3.2\"/>\n  </joint>\n"
      "  <link name=\"wrist_2_link\">");
  Arm arm(modelFrom(urdf));
  const std::vector<double> qa = {0.3, -1.2, 1.5, -0.8, 0.3, 0.4};
  std::vector<double> qb = qa;
  qb[4] = -0.3;
  const RobotState start = arm.at(qa);
  const std::vector<geometry_msgs::Pose> waypoints = {toPose(arm.tip(qb))};

  JointPath unchecked;
  EXPECT_DOUBLE_EQ(velantor::platform::computeCartesianPath(start, arm.group, waypoints, 0.005, 0.0, unchecked), 1.0);
  std::size_t jump_at = 0;
  ASSERT_GT(largestJointStep(unchecked, &jump_at), 2.0);  // the branch change is in the path

  JointPath cut;
  const double fraction = velantor::platform::computeCartesianPath(start, arm.group, waypoints, 0.005, 5.0, cut);
  EXPECT_LT(fraction, 1.0);
  EXPECT_EQ(cut.size(), jump_at);  // everything before the jump, nothing after it
  EXPECT_LT(largestJointStep(cut), 0.2);
  EXPECT_NEAR(fraction, static_cast<double>(cut.size()) / unchecked.size(), 1e-12);
}

TEST(CartesianPath, BadArgumentsAreRefused) {
  Arm arm(ur10Model());
  const RobotState start = arm.at(kHome);
  geometry_msgs::Pose nan_pose = toPose(toolDownAt({0.5, 0.5, 0.5}));
  nan_pose.position.z = std::nan("");
  geometry_msgs::Pose no_rotation = toPose(toolDownAt({0.5, 0.5, 0.5}));
  no_rotation.orientation = geometry_msgs::Quaternion();
  no_rotation.orientation.w = 0.0;
  struct Case {
    const char* what;
    const moveit::core::JointModelGroup* group;
    double eef_step;
    std::vector<geometry_msgs::Pose> waypoints;
  };
  const std::vector<Case> cases = {
      {"null group", nullptr, 0.01, {}},
      {"zero step", arm.group, 0.0, {}},
      {"negative step", arm.group, -0.01, {}},
      {"nan step", arm.group, std::nan(""), {}},
      {"nan waypoint", arm.group, 0.01, {nan_pose}},
      {"zero quaternion", arm.group, 0.01, {no_rotation}},
  };
  for (const auto& c : cases) {
    JointPath path;
    std::string error;
    EXPECT_EQ(velantor::platform::computeCartesianPath(start, c.group, c.waypoints, c.eef_step, 0.0, path, &error),
              -1.0)
        << c.what;
    EXPECT_FALSE(error.empty()) << c.what;
  }
  // No waypoints: nothing achieved and no path, as the planning library answers.
  JointPath path;
  EXPECT_DOUBLE_EQ(velantor::platform::computeCartesianPath(start, arm.group, {}, 0.01, 0.0, path), 0.0);
  EXPECT_TRUE(path.empty());
}

// Checks a timed trajectory: starts at 0 and at rest, strictly increasing times, every joint
// within its velocity limit times the scaling (reported velocities and the motion between points).
void expectTimedWithinLimits(const Arm& arm, const JointPath& path, const trajectory_msgs::JointTrajectory& traj,
                             double scaling) {
  ASSERT_EQ(traj.points.size(), path.size());
  EXPECT_EQ(traj.joint_names, arm.group->getVariableNames());
  EXPECT_EQ(traj.points.front().time_from_start.toSec(), 0.0);
  const auto& joints = arm.group->getActiveJointModels();
  for (std::size_t i = 0; i < traj.points.size(); ++i) {
    const auto& pt = traj.points[i];
    ASSERT_EQ(pt.positions, path[i]);
    ASSERT_EQ(pt.velocities.size(), 6u);
    for (std::size_t j = 0; j < 6; ++j) {
      const double vmax = joints[j]->getVariableBounds()[0].max_velocity_ * scaling;
      ASSERT_LE(std::fabs(pt.velocities[j]), vmax + 1e-9) << "point " << i << " joint " << j;
      if (i > 0) {
        const double dt = (pt.time_from_start - traj.points[i - 1].time_from_start).toSec();
        ASSERT_GT(dt, 0.0) << "point " << i;
        ASSERT_LE(std::fabs(pt.positions[j] - traj.points[i - 1].positions[j]) / dt, vmax + 1e-6)
            << "point " << i << " joint " << j;
      }
    }
  }
  for (double v : traj.points.front().velocities) EXPECT_EQ(v, 0.0);
  for (double v : traj.points.back().velocities) EXPECT_EQ(v, 0.0);
}

// Largest change of a reported joint velocity between two points, per second.
double largestAcceleration(const trajectory_msgs::JointTrajectory& traj) {
  double worst = 0.0;
  for (std::size_t i = 1; i < traj.points.size(); ++i) {
    const double dt = (traj.points[i].time_from_start - traj.points[i - 1].time_from_start).toSec();
    for (std::size_t j = 0; j < traj.points[i].velocities.size(); ++j)
      worst = std::max(worst, std::fabs(traj.points[i].velocities[j] - traj.points[i - 1].velocities[j]) / dt);
  }
  return worst;
}

TEST(TimeParameterization, CartesianPathKeepsVelocityLimitsTimesScaling) {
  Arm arm(ur10Model());
  const RobotState start = arm.toolDown({0.7, 0.2, 0.5});
  JointPath path;
  ASSERT_DOUBLE_EQ(velantor::platform::computeCartesianPath(start, arm.group, {toPose(toolDownAt({0.1, 0.9, 0.3}))},
                                                            0.01, 0.0, path),
                   1.0);
  double previous_duration = 0.0;
  for (double scaling : {1.0, 0.5, 0.1}) {
    velantor::platform::TimingLimits limits;
    limits.velocity_scaling = scaling;
    limits.default_acceleration = 4.0;  // quick enough for the speed limit to tell
    trajectory_msgs::JointTrajectory traj;
    std::string error;
    ASSERT_TRUE(velantor::platform::timeParameterize(arm.group, path, limits, traj, &error)) << error;
    expectTimedWithinLimits(arm, path, traj, scaling);
    const double duration = traj.points.back().time_from_start.toSec();
    EXPECT_GT(duration, previous_duration) << "scaling " << scaling;
    previous_duration = duration;
  }
}

// The motion test's square path: sharp corners in cartesian and in joint space. Between two
// points, the change of the reported joint velocities stays within the acceleration limit (the
// corners are slowed down, not taken at full speed).
TEST(TimeParameterization, CornersAreTakenWithinTheAccelerationLimit) {
  Arm arm(ur10Model());
  const Eigen::Vector3d p0(0.6, 0.2, 0.4);
  const RobotState start = arm.toolDown(p0);
  std::vector<geometry_msgs::Pose> waypoints;
  for (const Eigen::Vector3d& d : {Eigen::Vector3d(0.25, 0, 0), Eigen::Vector3d(0.25, 0.5, 0),
                                   Eigen::Vector3d(0, 0.5, -0.25), Eigen::Vector3d(-0.25, 0.5, 0)})
    waypoints.push_back(toPose(toolDownAt(p0 + d)));
  JointPath path;
  ASSERT_DOUBLE_EQ(velantor::platform::computeCartesianPath(start, arm.group, waypoints, 0.01, 0.0, path), 1.0);
  velantor::platform::TimingLimits limits;  // full speed, default acceleration
  trajectory_msgs::JointTrajectory traj;
  ASSERT_TRUE(velantor::platform::timeParameterize(arm.group, path, limits, traj));
  expectTimedWithinLimits(arm, path, traj, 1.0);
  EXPECT_LE(largestAcceleration(traj), limits.default_acceleration * (1.0 + 1e-6));
}

TEST(TimeParameterization, JointMotionReachesTheGoalWithinLimits) {
  Arm arm(ur10Model());
  const RobotState start = arm.at(kHome);
  const std::vector<double> goal = {0.3, -1.2, 1.5, -0.8, 1.1, 0.4};
  trajectory_msgs::JointTrajectory traj;
  std::string error;
  velantor::platform::TimingLimits limits;
  limits.velocity_scaling = 0.3;
  ASSERT_TRUE(velantor::platform::planJointMotion(start, arm.group, goal, limits, traj, &error)) << error;
  EXPECT_EQ(traj.points.back().positions, goal);
  std::vector<double> home = kHome;
  expectTimedWithinLimits(arm, velantor::platform::interpolateJointMotion(arm.group, home, goal), traj, 0.3);
  EXPECT_LE(largestAcceleration(traj), limits.default_acceleration * (1.0 + 1e-6));
  // The largest move (shoulder pan, 1.27 rad at 0.648 rad/s) sets the pace.
  EXPECT_GT(traj.points.back().time_from_start.toSec(), (M_PI / 2 - 0.3) / (2.16 * 0.3));

  // Already at the goal: a trajectory that stays there.
  ASSERT_TRUE(velantor::platform::planJointMotion(arm.at(goal), arm.group, goal, limits, traj, &error));
  EXPECT_EQ(traj.points.back().positions, goal);
}

TEST(TimeParameterization, BadInputIsRefused) {
  Arm arm(ur10Model());
  const JointPath path = {kHome, {0.3, -1.2, 1.5, -0.8, 1.1, 0.4}};
  struct Case {
    const char* what;
    JointPath path;
    double velocity_scaling, acceleration_scaling;
  };
  const std::vector<Case> cases = {
      {"empty path", {}, 1.0, 1.0},
      {"short point", {kHome, {0.1, 0.2}}, 1.0, 1.0},
      {"zero scaling", path, 0.0, 1.0},
      {"scaling above one", path, 1.5, 1.0},
      {"nan scaling", path, std::nan(""), 1.0},
      {"zero acceleration scaling", path, 1.0, 0.0},
  };
  for (const auto& c : cases) {
    velantor::platform::TimingLimits limits;
    limits.velocity_scaling = c.velocity_scaling;
    limits.acceleration_scaling = c.acceleration_scaling;
    trajectory_msgs::JointTrajectory traj;
    std::string error;
    EXPECT_FALSE(velantor::platform::timeParameterize(arm.group, c.path, limits, traj, &error)) << c.what;
    EXPECT_FALSE(error.empty()) << c.what;
  }
  trajectory_msgs::JointTrajectory traj;
  std::vector<double> bad_goal = {0.0, 0.0, std::nan(""), 0.0, 0.0, 0.0};
  EXPECT_FALSE(velantor::platform::planJointMotion(arm.at(kHome), arm.group, bad_goal, {}, traj));
  EXPECT_FALSE(velantor::platform::planJointMotion(arm.at(kHome), arm.group, {0.0}, {}, traj));
}

// A trajectory of the group's states along path, all at time 0.
robot_trajectory::RobotTrajectory untimed(const Arm& arm, const JointPath& path) {
  robot_trajectory::RobotTrajectory t(arm.model, arm.group);
  RobotState s(arm.model);
  for (const auto& q : path) {
    s.setJointGroupPositions(arm.group, q);
    t.addSuffixWayPoint(s, 0.0);
  }
  return t;
}

TEST(RobotTrajectory, MessageRoundTripKeepsPointsTimesAndVelocities) {
  Arm arm(ur10Model());
  const std::vector<std::string> group_order = arm.group->getVariableNames();
  trajectory_msgs::JointTrajectory in;
  in.joint_names.assign(group_order.rbegin(), group_order.rend());  // any order of names
  const double times[] = {0.0, 0.5, 1.25};
  for (int i = 0; i < 3; ++i) {
    trajectory_msgs::JointTrajectoryPoint p;
    for (int j = 0; j < 6; ++j) {
      p.positions.push_back(0.1 * i + 0.01 * j);
      p.velocities.push_back(0.2 * i - 0.03 * j);
    }
    p.time_from_start = ros::Duration(times[i]);
    in.points.push_back(p);
  }
  robot_trajectory::RobotTrajectory t(arm.model, "manipulator");
  t.setRobotTrajectoryMsg(RobotState(arm.model), in);
  ASSERT_EQ(t.getWayPointCount(), 3u);
  EXPECT_DOUBLE_EQ(t.getDuration(), 1.25);
  EXPECT_DOUBLE_EQ(t.getWayPointDurationFromPrevious(2), 0.75);
  EXPECT_DOUBLE_EQ(t.getWayPoint(1).getVariablePosition(in.joint_names[0]), in.points[1].positions[0]);

  moveit_msgs::RobotTrajectory out;
  t.getRobotTrajectoryMsg(out);
  const auto& jt = out.joint_trajectory;
  EXPECT_EQ(jt.header.frame_id, "world");
  ASSERT_EQ(jt.joint_names, group_order);
  ASSERT_EQ(jt.points.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_DOUBLE_EQ(jt.points[i].time_from_start.toSec(), times[i]);
    ASSERT_EQ(jt.points[i].velocities.size(), 6u);
    EXPECT_TRUE(jt.points[i].accelerations.empty()) << "none were given";
    for (int j = 0; j < 6; ++j) {
      EXPECT_DOUBLE_EQ(jt.points[i].positions[j], in.points[i].positions[5 - j]);
      EXPECT_DOUBLE_EQ(jt.points[i].velocities[j], in.points[i].velocities[5 - j]);
    }
  }
  in.joint_names[2] = "no_such_joint";
  EXPECT_THROW(t.setRobotTrajectoryMsg(RobotState(arm.model), in), std::out_of_range);
}

// The arm's joint limits times the scaling: no joint faster than its velocity limit between two
// points, none accelerating harder than its limit at a point, at rest at both ends, slower at a
// smaller scaling.
void expectWithinLimits(const Arm& arm, const trajectory_msgs::JointTrajectory& jt, double scaling,
                        double acceleration_limit, double* fastest) {
  // acceleration_limit: already scaled
  const auto& joints = arm.group->getActiveJointModels();
  EXPECT_EQ(jt.points.front().time_from_start.toSec(), 0.0);
  *fastest = 0.0;
  for (std::size_t i = 0; i < jt.points.size(); ++i) {
    for (std::size_t j = 0; j < 6; ++j) {
      EXPECT_LE(std::fabs(jt.points[i].accelerations[j]), acceleration_limit + 0.011) << i << "/" << j;
      if (i == 0) continue;
      const double dt = (jt.points[i].time_from_start - jt.points[i - 1].time_from_start).toSec();
      ASSERT_GT(dt, 0.0) << "point " << i;
      const double speed = std::fabs(jt.points[i].positions[j] - jt.points[i - 1].positions[j]) / dt;
      const double vmax = joints[j]->getVariableBounds()[0].max_velocity_ * scaling;
      EXPECT_LE(speed, vmax * (1.0 + 1e-6)) << i << "/" << j;  // times in whole nanoseconds
      *fastest = std::max(*fastest, speed / vmax);
    }
  }
  for (double v : jt.points.front().velocities) EXPECT_EQ(v, 0.0);
  for (double v : jt.points.back().velocities) EXPECT_EQ(v, 0.0);
}

TEST(IterativeParabolicTimeParameterization, KeepsTheScaledLimitsOfTheModel) {
  // Without joint_limits.yaml the joints have no acceleration limit: 1 rad/s^2 is used, and the
  // scaling does not apply to it. With the file, its limit times the scaling.
  velantor::platform::JointLimitsOverrides five;
  for (const char* j :
       {"shoulder_pan_joint", "shoulder_lift_joint", "elbow_joint", "wrist_1_joint", "wrist_2_joint", "wrist_3_joint"})
    five[j].max_acceleration = 5.0;
  struct Case {
    const char* what;
    velantor::platform::JointLimitsOverrides limits;
    double acceleration;
    bool scaled;
  };
  const std::vector<Case> cases = {{"default acceleration", {}, 1.0, false}, {"joint_limits.yaml", five, 5.0, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string error;
    Arm arm(velantor::platform::loadRobotModel(readText(robotFile("ur10.urdf")), readText(robotFile("ur10.srdf")),
                                               c.limits, &error));
    const RobotState start = arm.toolDown({0.8, -0.3, 0.4});
    JointPath path;
    ASSERT_DOUBLE_EQ(velantor::platform::computeCartesianPath(start, arm.group, {toPose(toolDownAt({0.3, 0.7, 0.4}))},
                                                              0.01, 0.0, path),
                     1.0);
    double duration[2] = {0.0, 0.0};
    const double scalings[2] = {1.0, 0.1};
    for (int k = 0; k < 2; ++k) {
      SCOPED_TRACE(scalings[k]);
      robot_trajectory::RobotTrajectory t = untimed(arm, path);
      ASSERT_TRUE(trajectory_processing::IterativeParabolicTimeParameterization().computeTimeStamps(t, scalings[k],
                                                                                                    scalings[k]));
      moveit_msgs::RobotTrajectory msg;
      t.getRobotTrajectoryMsg(msg);
      ASSERT_EQ(msg.joint_trajectory.points.size(), path.size());
      for (std::size_t i = 0; i < path.size(); ++i) ASSERT_EQ(msg.joint_trajectory.points[i].positions, path[i]);
      double fastest = 0.0;
      expectWithinLimits(arm, msg.joint_trajectory, scalings[k], c.acceleration * (c.scaled ? scalings[k] : 1.0),
                         &fastest);
      EXPECT_GT(fastest, 0.3) << "much slower than the limits allow";
      duration[k] = t.getDuration();
      EXPECT_NEAR(duration[k], msg.joint_trajectory.points.back().time_from_start.toSec(), 1e-9);
    }
    // Both limits scaled by a tenth: between sqrt(10) (all accelerating) and 10 (all cruising);
    // the velocity alone: at most 10.
    EXPECT_GT(duration[1], (c.scaled ? 3.0 : 1.5) * duration[0]);
    EXPECT_LT(duration[1], 10.5 * duration[0]);
  }
}

// A path that repeats its start point (a first waypoint at the arm's pose) gives the repetition
// no time; nothing else of the trajectory changes, and nothing is undefined.
TEST(IterativeParabolicTimeParameterization, RepeatedStartPointAndEdgeCases) {
  Arm arm(ur10Model());
  const RobotState start = arm.toolDown({0.7, 0.0, 0.4});
  const geometry_msgs::Pose here = toPose(toolDownAt({0.7, 0.0, 0.4}));
  JointPath path;
  ASSERT_DOUBLE_EQ(velantor::platform::computeCartesianPath(
                       start, arm.group, {here, toPose(toolDownAt({0.7, 0.2, 0.4}))}, 0.01, 0.0, path),
                   1.0);
  ASSERT_EQ(path[0], path[1]);
  robot_trajectory::RobotTrajectory t = untimed(arm, path);
  ASSERT_TRUE(trajectory_processing::IterativeParabolicTimeParameterization().computeTimeStamps(t, 1.0));
  moveit_msgs::RobotTrajectory msg;
  t.getRobotTrajectoryMsg(msg);
  const auto& pts = msg.joint_trajectory.points;
  EXPECT_EQ(pts[1].time_from_start.toSec(), 0.0);
  for (std::size_t i = 2; i < pts.size(); ++i) EXPECT_GT(pts[i].time_from_start, pts[i - 1].time_from_start) << i;
  for (const auto& p : pts)
    for (double v : p.velocities) ASSERT_TRUE(std::isfinite(v));

  robot_trajectory::RobotTrajectory empty(arm.model, arm.group);
  EXPECT_TRUE(trajectory_processing::IterativeParabolicTimeParameterization().computeTimeStamps(empty));
  robot_trajectory::RobotTrajectory one = untimed(arm, {kHome});
  EXPECT_TRUE(trajectory_processing::IterativeParabolicTimeParameterization().computeTimeStamps(one));
  EXPECT_EQ(one.getDuration(), 0.0);
  robot_trajectory::RobotTrajectory groupless(arm.model, std::string());
  groupless.addSuffixWayPoint(RobotState(arm.model), 0.0);
  EXPECT_FALSE(trajectory_processing::IterativeParabolicTimeParameterization().computeTimeStamps(groupless));

  // A joint_limits.yaml that gives an acceleration limit of zero cannot time anything; it must
  // not stretch the trajectory for ever.
  velantor::platform::JointLimitsOverrides zero;
  zero["elbow_joint"].max_acceleration = 0.0;
  Arm stuck(
      velantor::platform::loadRobotModel(readText(robotFile("ur10.urdf")), readText(robotFile("ur10.srdf")), zero));
  robot_trajectory::RobotTrajectory blocked = untimed(stuck, path);
  EXPECT_FALSE(trajectory_processing::IterativeParabolicTimeParameterization().computeTimeStamps(blocked));
}
