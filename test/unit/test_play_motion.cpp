// The trajectories of playback on the cell's UR10 model: the joint-space waypoints of "joint"
// planning mode (every point reached, one branch of the solutions from point to point), the
// timing both modes share (a tenth of every joint's speed limit, times that increase), and when
// the timed trajectory passes each taught point.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <moveit/robot_state/robot_state.h>
#include <moveit/robot_trajectory/robot_trajectory.h>
#include <moveit/trajectory_processing/iterative_time_parameterization.h>
#include <ros/time.h>
#include <velantor_platform/motion.h>
#include <velantor_ros/recorder/play_motion.h>
#include <velantor_ros/recorder/playback.h>
#include <velantor_ros/velantor_utils.h>

#include "velantor_cell_arm.h"

namespace {

const char* kGroup = "manipulator";

// The cell's arm, with the acceleration limits of config/moveit/joint_limits.yaml (5 rad/s^2 for
// every joint).
struct Arm : velantor::test::CellArm {
  Arm() : CellArm(velantor::test::loadCellArm(cellLimits())) {
    if (!model || !group) ADD_FAILURE() << "robot model: " << error;
  }
  static velantor::platform::JointLimitsOverrides cellLimits() {
    velantor::platform::JointLimitsOverrides limits;
    for (const char* joint : {"shoulder_pan_joint", "shoulder_lift_joint", "elbow_joint", "wrist_1_joint",
                              "wrist_2_joint", "wrist_3_joint"})
      limits[joint].max_acceleration = 5.0;
    return limits;
  }
  moveit::core::RobotState state(const std::vector<double>& q) const {
    moveit::core::RobotState s(model);
    s.setToDefaultValues();
    s.setJointGroupPositions(group, q);
    return s;
  }
};

const Arm& arm() {
  static const Arm a;
  return a;
}

// Where the simulated cell starts the arm (config/velantor.yaml): the tool at about
// (-0.16, 0.26, 0.47), far from the paths below.
const std::vector<double> kCellStart = {M_PI / 2, -3 * M_PI / 4, 3 * M_PI / 4, -M_PI / 2, -M_PI / 2, 0.0};

geometry_msgs::Pose toolPose(double x, double y, double z) {
  geometry_msgs::TwistStamped t;
  t.twist.linear.x = x;
  t.twist.linear.y = y;
  t.twist.linear.z = z;
  return velantor::twist2Pose(t).pose;  // the fixed tool orientation
}

// The far square of the replay tests: 0.2 m sides at z 0.4 in front of the arm, a point every
// 0.02 m, closed (41 points).
std::vector<geometry_msgs::Pose> square() {
  const double x0 = 0.6, y0 = -0.1, z = 0.4, side = 0.2;
  const double cx[] = {x0, x0 + side, x0 + side, x0};
  const double cy[] = {y0, y0, y0 + side, y0 + side};
  std::vector<geometry_msgs::Pose> poses;
  for (int s = 0; s < 4; ++s)
    for (int k = 0; k < 10; ++k) {
      const double f = k / 10.0;
      poses.push_back(toolPose(cx[s] + f * (cx[(s + 1) % 4] - cx[s]), cy[s] + f * (cy[(s + 1) % 4] - cy[s]), z));
    }
  poses.push_back(poses.front());
  return poses;
}

// The group values that put the tool at pose, solved near seed.
std::vector<double> solve(const geometry_msgs::Pose& pose, const std::vector<double>& seed) {
  moveit::core::RobotState s = arm().state(seed);
  EXPECT_TRUE(s.setFromIK(arm().group, pose));
  std::vector<double> q;
  s.copyJointGroupPositions(arm().group, q);
  return q;
}

// The solution for pose on the other wrist branch than q's: solved near q with the wrist turned
// over (wrist 1 and wrist 3 half a turn on, wrist 2 mirrored).
std::vector<double> wristFlipped(const geometry_msgs::Pose& pose, std::vector<double> q) {
  q[3] += q[3] > 0 ? -M_PI : M_PI;
  q[4] = -q[4];
  q[5] += q[5] > 0 ? -M_PI : M_PI;
  return solve(pose, q);
}

double largestStep(const std::vector<double>& a, const std::vector<double>& b) {
  double worst = 0.0;
  for (std::size_t j = 0; j < a.size(); ++j) worst = std::max(worst, std::fabs(a[j] - b[j]));
  return worst;
}

TEST(JointWaypoints, EveryPointIsReachedOnTheBranchTheArmIsOn) {
  const Arm& a = arm();
  ASSERT_TRUE(a.model);
  const std::vector<geometry_msgs::Pose> poses = square();
  const std::vector<double> atFirst = solve(poses.front(), kCellStart);
  const std::vector<double> flipped = wristFlipped(poses.front(), atFirst);
  ASSERT_GT(largestStep(atFirst, flipped), 1.0) << "not another branch";
  struct Case {
    const char* what;
    std::vector<double> start;
    bool startsAtFirstPoint;
  };
  const std::vector<Case> cases = {
      {"from the cell's start pose", kCellStart, false},
      {"from the first point", atFirst, true},
      // A solver seeded with anything but the arm's joints would come back to the usual branch.
      {"from the first point on the other wrist branch", flipped, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    moveit::core::RobotState start = a.state(c.start);
    ASSERT_TRUE(start.satisfiesBounds(a.group));
    if (c.startsAtFirstPoint) {
      const Eigen::Isometry3d tool = start.getGlobalLinkTransform(a.tip);
      ASSERT_LT(
          (tool.translation() - Eigen::Vector3d(poses[0].position.x, poses[0].position.y, poses[0].position.z)).norm(),
          1e-9);
      ASSERT_NEAR(tool.linear().col(0).z(), -1.0, 1e-9);
    }

    moveit_msgs::RobotTrajectory trajectory;
    EXPECT_EQ(velantor::jointWaypoints(start, a.group, poses, &trajectory), poses.size());
    const trajectory_msgs::JointTrajectory& jt = trajectory.joint_trajectory;
    EXPECT_EQ(jt.joint_names, a.group->getVariableNames());
    ASSERT_EQ(jt.points.size(), poses.size() + 1) << "the start, then one waypoint per point";
    EXPECT_EQ(jt.points[0].positions, c.start) << "the trajectory begins where the arm stands";

    moveit::core::RobotState at(a.model);
    for (std::size_t k = 0; k < poses.size(); ++k) {
      const std::vector<double>& q = jt.points[k + 1].positions;
      at.setJointGroupPositions(a.group, q);
      const Eigen::Isometry3d tool = at.getGlobalLinkTransform(a.tip);
      const Eigen::Vector3d want(poses[k].position.x, poses[k].position.y, poses[k].position.z);
      EXPECT_LT((tool.translation() - want).norm(), 1e-6) << "point " << k + 1;
      EXPECT_NEAR(tool.linear().col(0).z(), -1.0, 1e-6) << "point " << k + 1 << ": the tool does not point down";
      // Points 2 cm apart are 2 cm apart in joint space too: a swap of branches moves a joint
      // by a large part of a turn. From a start at the first point, the first waypoint is the start.
      if (k > 0 || c.startsAtFirstPoint) {
        EXPECT_LT(largestStep(jt.points[k].positions, q), k == 0 ? 1e-6 : 0.1) << "point " << k + 1;
      }
    }
  }
}

TEST(JointWaypoints, SolvingStopsAtThePointWithoutSolution) {
  const Arm& a = arm();
  ASSERT_TRUE(a.model);
  std::vector<geometry_msgs::Pose> line;
  for (int k = 0; k < 6; ++k) line.push_back(toolPose(0.6 + 0.02 * k, 0.05, 0.45));
  const moveit::core::RobotState start = a.state(solve(line.front(), kCellStart));
  for (std::size_t bad : {std::size_t{0}, std::size_t{3}, std::size_t{5}}) {
    SCOPED_TRACE("out of reach: point " + std::to_string(bad + 1));
    std::vector<geometry_msgs::Pose> poses = line;
    poses[bad].position.x = 1.6;  // beyond the arm's 1.3 m reach
    moveit_msgs::RobotTrajectory trajectory;
    EXPECT_EQ(velantor::jointWaypoints(start, a.group, poses, &trajectory), bad);
    EXPECT_EQ(trajectory.joint_trajectory.points.size(), bad + 1) << "the start and the points before it";
  }
}

// The largest joint speed of trajectory, per segment from the positions and times, as a fraction
// of the playback's speed (kPlayVelocityScaling of each joint's limit). Segments without time
// are left out.
double fastestShare(const moveit_msgs::RobotTrajectory& trajectory) {
  const trajectory_msgs::JointTrajectory& jt = trajectory.joint_trajectory;
  std::vector<double> limit;
  for (const std::string& name : jt.joint_names)
    limit.push_back(arm().model->getJointModel(name)->getVariableBounds()[0].max_velocity_);
  double fastest = 0.0;
  for (std::size_t k = 1; k < jt.points.size(); ++k) {
    const double dt = (jt.points[k].time_from_start - jt.points[k - 1].time_from_start).toSec();
    if (!(dt > 0.0)) continue;
    for (std::size_t j = 0; j < limit.size(); ++j)
      fastest = std::max(fastest, std::fabs(jt.points[k].positions[j] - jt.points[k - 1].positions[j]) / dt /
                                      (velantor::kPlayVelocityScaling * limit[j]));
  }
  return fastest;
}

// The cartesian path from start through poses as the move group returns it: interpolated at the
// playback's end-effector step, timed at full speed. False when it is not planned whole.
bool cartesianPath(const moveit::core::RobotState& start, const std::vector<geometry_msgs::Pose>& poses,
                   moveit_msgs::RobotTrajectory* path) {
  const Arm& a = arm();
  velantor::platform::JointPath q;
  if (velantor::platform::computeCartesianPath(start, a.group, poses, velantor::kPlayEeStep,
                                               velantor::kPlayJumpThreshold, q) < 1.0)
    return false;
  robot_trajectory::RobotTrajectory full(a.model, a.group);
  moveit::core::RobotState s(start);
  for (const std::vector<double>& v : q) {
    s.setJointGroupPositions(a.group, v);
    full.addSuffixWayPoint(s, 0.0);
  }
  trajectory_processing::IterativeParabolicTimeParameterization().computeTimeStamps(full, 1.0);
  full.getRobotTrajectoryMsg(*path);
  return true;
}

TEST(RetimeForPlayback, EveryJointMovesAtUpToATenthOfItsLimit) {
  const Arm& a = arm();
  ASSERT_TRUE(a.model);
  ros::Time::init();
  const std::vector<geometry_msgs::Pose> poses = square();
  // One side of the square, as one group: long enough for the joints to reach the playback speed.
  const std::vector<geometry_msgs::Pose> side(poses.begin(), poses.begin() + 11);
  const moveit::core::RobotState start = a.state(solve(side.front(), kCellStart));

  // "path" mode: the cartesian path as the move group returns it, timed at full speed.
  moveit_msgs::RobotTrajectory path;
  ASSERT_TRUE(cartesianPath(start, side, &path));
  ASSERT_GT(fastestShare(path), 2.0) << "not a trajectory timed at full speed";
  // "joint" mode: the waypoints, not timed yet.
  moveit_msgs::RobotTrajectory joint;
  ASSERT_EQ(velantor::jointWaypoints(start, a.group, side, &joint), side.size());

  struct Case {
    const char* what;
    moveit_msgs::RobotTrajectory trajectory;
  };
  for (Case& c : std::vector<Case>{{"cartesian path", path}, {"joint waypoints", joint}}) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(velantor::retimeForPlayback(a.model, kGroup, c.trajectory));
    const auto& points = c.trajectory.joint_trajectory.points;
    ASSERT_GE(points.size(), 2u);
    EXPECT_EQ(points.front().time_from_start.toSec(), 0.0);
    std::vector<double> from;
    start.copyJointGroupPositions(a.group, from);
    EXPECT_LT(largestStep(points.front().positions, from), 1e-9) << "the trajectory begins where the arm stands";
    // Both begin with a repetition of the start (the group's first point is where the arm
    // stands), which is left out: a controller refuses two points at one time.
    for (std::size_t k = 1; k < points.size(); ++k)
      EXPECT_GT(points[k].time_from_start, points[k - 1].time_from_start) << "point " << k;
    const double share = fastestShare(c.trajectory);
    EXPECT_LE(share, 1.02) << "faster than the playback speed";
    EXPECT_GE(share, 0.8) << "much slower than the playback speed";
  }
}

Eigen::Vector3d at(double x, double y = 0.0) { return {x, y, 0.0}; }

TEST(PassingPoints, EachWaypointIsMatchedWhereTheTrajectoryPassesIt) {
  struct Case {
    const char* what;
    std::vector<Eigen::Vector3d> tool, waypoints;
    std::vector<std::size_t> expected;
  };
  const std::vector<Case> cases = {
      {"straight segments, interpolated between the waypoints",
       {at(0), at(0.025), at(0.05), at(0.075), at(0.1)},
       {at(0.05), at(0.1)},
       {2, 4}},
      {"a waypoint repeated (its point left out by the timing)",
       {at(0), at(0.02), at(0.04)},
       {at(0.02), at(0.02), at(0.04)},
       {1, 1, 2}},
      {"waypoints closer together than the tolerance",
       {at(0), at(0.0005), at(0.001), at(0.0015)},
       {at(0), at(0.0005), at(0.001), at(0.0015)},
       {0, 1, 2, 3}},
      // A match by the nearest point alone would put the way back at the way out.
      {"a closed contour, back through the places it passed",
       {at(0), at(0.05), at(0.1), at(0.05), at(0)},
       {at(0), at(0.05), at(0.1), at(0.05), at(0)},
       {0, 1, 2, 3, 4}},
      {"a waypoint the trajectory misses: the nearest point",
       {at(0), at(0.05), at(0.1)},
       {at(0.05, 0.01), at(0.1)},
       {1, 2}},
      {"no trajectory", {}, {at(0)}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(velantor::passingPoints(c.tool, c.waypoints), c.expected);
  }
}

// The trajectories of both planning modes through the closed square (its last point is its
// first), timed for playback: each taught point is passed at the time of a trajectory point
// where the tool stands on it, in order, and the closing point at the end of the motion.
TEST(WaypointTimes, EveryTaughtPointAtTheTimeTheTrajectoryPassesIt) {
  const Arm& a = arm();
  ASSERT_TRUE(a.model);
  ros::Time::init();
  const std::vector<geometry_msgs::Pose> poses = square();
  const std::vector<double> atFirst = solve(poses.front(), kCellStart);
  // 5 cm above the first point: the first point is then passed after a motion of its own.
  const std::vector<double> above = solve(toolPose(0.6, -0.1, 0.45), atFirst);

  struct Case {
    const char* what;
    bool path;  // a cartesian path, else the joint-space waypoints
    std::vector<double> start;
    bool atFirstPoint;
  };
  const std::vector<Case> cases = {
      {"cartesian path from the first point (after the approach move)", true, atFirst, true},
      {"cartesian path from above the first point", true, above, false},
      {"joint waypoints from the first point", false, atFirst, true},
      {"joint waypoints from above the first point", false, above, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const moveit::core::RobotState start = a.state(c.start);
    moveit_msgs::RobotTrajectory trajectory;
    if (c.path) {
      ASSERT_TRUE(cartesianPath(start, poses, &trajectory));
    } else {
      ASSERT_EQ(velantor::jointWaypoints(start, a.group, poses, &trajectory), poses.size());
    }
    ASSERT_TRUE(velantor::retimeForPlayback(a.model, kGroup, trajectory));
    const auto& points = trajectory.joint_trajectory.points;

    const std::vector<double> times = velantor::waypointTimes(a.model, a.tip, trajectory, poses);
    ASSERT_EQ(times.size(), poses.size());
    moveit::core::RobotState s(a.model);
    s.setToDefaultValues();
    for (std::size_t k = 0; k < poses.size(); ++k) {
      SCOPED_TRACE("point " + std::to_string(k + 1));
      if (k > 0) {
        EXPECT_GT(times[k], times[k - 1]) << "not passed after the point before";
      }
      // The trajectory point of that time has the tool on the taught point.
      const auto it = std::find_if(points.begin(), points.end(),
                                   [&](const auto& p) { return p.time_from_start.toSec() == times[k]; });
      ASSERT_NE(it, points.end()) << "no trajectory point at " << times[k] << " s";
      s.setJointGroupPositions(a.group, it->positions);
      const Eigen::Vector3d want(poses[k].position.x, poses[k].position.y, poses[k].position.z);
      EXPECT_LT((s.getGlobalLinkTransform(a.tip).translation() - want).norm(), 1e-6);
    }
    if (c.atFirstPoint) {
      EXPECT_EQ(times.front(), 0.0) << "the first point is where the motion starts";
    } else {
      EXPECT_GT(times.front(), 0.1) << "the first point is passed after the motion to it";
    }
    EXPECT_EQ(times.back(), points.back().time_from_start.toSec()) << "the closing point is passed at the end";
  }
}

}  // namespace
