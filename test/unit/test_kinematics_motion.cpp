// Cartesian paths, joint-space motion and time parameterisation on the UR10 cell description.
#include <algorithm>
#include <cmath>

#include <gtest/gtest.h>
#include <moveit/robot_state/robot_state.h>
#include <velantor_platform/motion.h>

#include "test_kinematics_fixture.h"

using moveit::core::RobotState;
using velantor_platform::JointPath;
using namespace velantor_test;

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

TEST(CartesianPath, StepsStayWithinEefStepAndEndAtTheLastWaypoint) {
  Arm arm(ur10Model());
  const RobotState start = arm.toolDown({0.7, 0.2, 0.5});
  Eigen::Isometry3d turned = toolDownAt({0.3, 0.7, 0.5});
  turned.linear() = Eigen::AngleAxisd(0.4, Eigen::Vector3d::UnitZ()) * turned.linear();
  // The first waypoint is the start pose itself, as callers often pass it.
  const std::vector<geometry_msgs::Pose> waypoints = {toPose(toolDownAt({0.7, 0.2, 0.5})),
                                                      toPose(toolDownAt({0.5, 0.5, 0.4})), toPose(turned)};
  const double eef_step = 0.01;
  JointPath path;
  std::string error;
  const double fraction =
      velantor_platform::computeCartesianPath(start, arm.group, waypoints, eef_step, 0.0, path, &error);
  ASSERT_DOUBLE_EQ(fraction, 1.0) << error;
  ASSERT_GT(path.size(), 50u);
  std::vector<double> first;
  start.copyJointGroupPositions(arm.group, first);
  EXPECT_EQ(path.front(), first);
  for (std::size_t i = 1; i < path.size(); ++i) {
    const Eigen::Isometry3d a = arm.tip(path[i - 1]), b = arm.tip(path[i]);
    ASSERT_LE((b.translation() - a.translation()).norm(), eef_step + 1e-9) << "step " << i;
    ASSERT_LE(angleBetween(a, b), eef_step + 1e-9) << "step " << i;
  }
  EXPECT_TRUE(velantor_platform::posesAgree(arm.tip(path.back()), turned));
  EXPECT_LT(largestJointStep(path), 0.1);

  // The middle waypoint is on the path: straight segments, not a blend.
  bool passed = false;
  for (const auto& q : path) passed = passed || (arm.tip(q).translation() - Eigen::Vector3d(0.5, 0.5, 0.4)).norm() < 1e-6;
  EXPECT_TRUE(passed);
}

TEST(CartesianPath, UnreachableWaypointGivesTheFractionAchieved) {
  Arm arm(ur10Model());
  const RobotState start = arm.toolDown({0.7, 0.2, 0.5});
  // 0.3 m reachable, then 1.5 m towards a point far out of reach.
  const std::vector<geometry_msgs::Pose> waypoints = {toPose(toolDownAt({0.7, 0.5, 0.5})),
                                                      toPose(toolDownAt({0.7, 2.0, 0.5}))};
  JointPath path;
  const double fraction = velantor_platform::computeCartesianPath(start, arm.group, waypoints, 0.01, 0.0, path);
  EXPECT_GT(fraction, 0.3 / 1.8);
  EXPECT_LT(fraction, 1.0);
  EXPECT_NEAR(fraction, static_cast<double>(path.size() - 1) / 180.0, 1e-12);
  // The reachable part is all there and the path stops where the arm runs out of reach.
  const Eigen::Vector3d last = arm.tip(path.back()).translation();
  EXPECT_GT(last.y(), 0.5);
  EXPECT_LT(last.y(), 2.0);
  EXPECT_LT(largestJointStep(path), 0.2);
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
  EXPECT_DOUBLE_EQ(velantor_platform::computeCartesianPath(start, arm.group, waypoints, 0.005, 0.0, unchecked), 1.0);
  std::size_t jump_at = 0;
  ASSERT_GT(largestJointStep(unchecked, &jump_at), 2.0);  // the branch change is in the path

  JointPath cut;
  const double fraction = velantor_platform::computeCartesianPath(start, arm.group, waypoints, 0.005, 5.0, cut);
  EXPECT_LT(fraction, 1.0);
  EXPECT_EQ(cut.size(), jump_at);  // everything before the jump, nothing after it
  EXPECT_LT(largestJointStep(cut), 0.2);
  EXPECT_NEAR(fraction, static_cast<double>(cut.size() - 1) / (unchecked.size() - 1), 1e-12);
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
    EXPECT_EQ(velantor_platform::computeCartesianPath(start, c.group, c.waypoints, c.eef_step, 0.0, path, &error), -1.0)
        << c.what;
    EXPECT_FALSE(error.empty()) << c.what;
  }
  // No waypoints: nothing to do, everything achieved; the path is the start.
  JointPath path;
  EXPECT_DOUBLE_EQ(velantor_platform::computeCartesianPath(start, arm.group, {}, 0.01, 0.0, path), 1.0);
  EXPECT_EQ(path.size(), 1u);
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
  ASSERT_DOUBLE_EQ(velantor_platform::computeCartesianPath(start, arm.group, {toPose(toolDownAt({0.1, 0.9, 0.3}))},
                                                           0.01, 0.0, path),
                   1.0);
  double previous_duration = 0.0;
  for (double scaling : {1.0, 0.5, 0.1}) {
    velantor_platform::TimingLimits limits;
    limits.velocity_scaling = scaling;
    trajectory_msgs::JointTrajectory traj;
    std::string error;
    ASSERT_TRUE(velantor_platform::timeParameterize(arm.group, path, limits, traj, &error)) << error;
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
  ASSERT_DOUBLE_EQ(velantor_platform::computeCartesianPath(start, arm.group, waypoints, 0.01, 0.0, path), 1.0);
  velantor_platform::TimingLimits limits;  // full speed, default acceleration
  trajectory_msgs::JointTrajectory traj;
  ASSERT_TRUE(velantor_platform::timeParameterize(arm.group, path, limits, traj));
  expectTimedWithinLimits(arm, path, traj, 1.0);
  EXPECT_LE(largestAcceleration(traj), limits.default_acceleration * (1.0 + 1e-6));
}

TEST(TimeParameterization, JointMotionReachesTheGoalWithinLimits) {
  Arm arm(ur10Model());
  const RobotState start = arm.at(kHome);
  const std::vector<double> goal = {0.3, -1.2, 1.5, -0.8, 1.1, 0.4};
  trajectory_msgs::JointTrajectory traj;
  std::string error;
  velantor_platform::TimingLimits limits;
  limits.velocity_scaling = 0.3;
  ASSERT_TRUE(velantor_platform::planJointMotion(start, arm.group, goal, limits, traj, &error)) << error;
  EXPECT_EQ(traj.points.back().positions, goal);
  std::vector<double> home = kHome;
  expectTimedWithinLimits(arm, velantor_platform::interpolateJointMotion(arm.group, home, goal), traj, 0.3);
  EXPECT_LE(largestAcceleration(traj), limits.default_acceleration * (1.0 + 1e-6));
  // The largest move (shoulder pan, 1.27 rad at 0.648 rad/s) sets the pace.
  EXPECT_GT(traj.points.back().time_from_start.toSec(), (M_PI / 2 - 0.3) / (2.16 * 0.3));

  // Already at the goal: a trajectory that stays there.
  ASSERT_TRUE(velantor_platform::planJointMotion(arm.at(goal), arm.group, goal, limits, traj, &error));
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
    velantor_platform::TimingLimits limits;
    limits.velocity_scaling = c.velocity_scaling;
    limits.acceleration_scaling = c.acceleration_scaling;
    trajectory_msgs::JointTrajectory traj;
    std::string error;
    EXPECT_FALSE(velantor_platform::timeParameterize(arm.group, c.path, limits, traj, &error)) << c.what;
    EXPECT_FALSE(error.empty()) << c.what;
  }
  trajectory_msgs::JointTrajectory traj;
  std::vector<double> bad_goal = {0.0, 0.0, std::nan(""), 0.0, 0.0, 0.0};
  EXPECT_FALSE(velantor_platform::planJointMotion(arm.at(kHome), arm.group, bad_goal, {}, traj));
  EXPECT_FALSE(velantor_platform::planJointMotion(arm.at(kHome), arm.group, {0.0}, {}, traj));
}
