// The playback step through its motion calls, on the cell's UR10 model: groups played in turn
// with the tool passing every taught point, the approach move and its threshold, groups that are
// not planned whole, failed executions and where playback resumes after them, the re-timing of
// each group, in "path" and "joint" planning modes.
#include <cmath>
#include <deque>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <moveit/robot_state/robot_state.h>
#include <nlohmann/json.hpp>
#include <ros/time.h>
#include <velantor_platform/motion.h>
#include <velantor_ros/recorder/playback.h>
#include <velantor_ros/recorder/playback_motion.h>
#include <velantor_ros/recorder/recorder.h>
#include <velantor_ros/tools/path_trace.h>

#include "velantor_cell_arm.h"
#include "velantor_log_capture.h"

using namespace velantor;
using moveit_msgs::MoveItErrorCodes;

namespace {

const velantor::test::CellArm& cellArm() {
  static const velantor::test::CellArm a = [] {
    velantor::test::CellArm r = velantor::test::loadCellArm();
    if (!r.model || !r.group) ADD_FAILURE() << "robot model: " << r.error;
    return r;
  }();
  return a;
}

// Where the simulated cell starts the arm: the tool far from the paths below.
const std::vector<double> kCellStart = {M_PI / 2, -3 * M_PI / 4, 3 * M_PI / 4, -M_PI / 2, -M_PI / 2, 0.0};

Eigen::Vector3d toolAt(const std::vector<double>& q) {
  moveit::core::RobotState s(cellArm().model);
  s.setToDefaultValues();
  s.setJointGroupPositions(cellArm().group, q);
  return s.getGlobalLinkTransform(cellArm().tip).translation();
}

// The move group behind the playback step's motion calls, scripted. A fake: it stands for the
// faults that the move group with the simulated arm shows only slowly or not at will (a failed
// execution, an arm whose state is not known), and it keeps these tests off a ROS master. What
// it plans is real: the cell's robot model, its inverse kinematics and the stand-in motion
// library's cartesian interpolation, from where the scripted arm stands.
class ScriptedMotion : public PlaybackMotion {
 public:
  ScriptedMotion() : arm(cellArm().model) {
    arm.setToDefaultValues();
    arm.setJointGroupPositions(cellArm().group, kCellStart);
  }

  moveit::core::RobotModelConstPtr robotModel() const override { return cellArm().model; }
  const std::string& groupName() const override { return group_; }
  const std::string& endEffectorLink() const override { return cellArm().tip; }
  const std::string& planningFrame() const override { return frame_; }

  moveit::core::RobotStatePtr currentState() override {
    calls.push_back("state");
    if (!known) return nullptr;
    return std::make_shared<moveit::core::RobotState>(arm);
  }

  void configure(const MotionSettings& s) override {
    calls.push_back("configure");
    settings = s;
  }

  double cartesianPath(const std::vector<geometry_msgs::Pose>& waypoints, double eef_step,
                       moveit_msgs::RobotTrajectory& trajectory, moveit_msgs::MoveItErrorCodes* error_code) override {
    calls.push_back("cartesian");
    paths.push_back(waypoints);
    velantor::platform::JointPath path;
    const double fraction =
        velantor::platform::computeCartesianPath(arm, cellArm().group, waypoints, eef_step, 0.0, path);
    trajectory = untimed(path);
    if (error_code) error_code->val = MoveItErrorCodes::SUCCESS;
    return fraction;
  }

  moveit::core::MoveItErrorCode planToPose(const geometry_msgs::Pose& target,
                                           moveit_msgs::RobotTrajectory& trajectory) override {
    calls.push_back("plan");
    targets.push_back(target);
    moveit::core::RobotState goal(arm);
    if (!goal.setFromIK(cellArm().group, target)) return MoveItErrorCodes::NO_IK_SOLUTION;
    std::vector<double> from, to;
    arm.copyJointGroupPositions(cellArm().group, from);
    goal.copyJointGroupPositions(cellArm().group, to);
    // Timed at the configured scaling, as the move group's plans are.
    velantor::platform::TimingLimits limits;
    limits.velocity_scaling = settings.velocity_scaling;
    limits.acceleration_scaling = settings.acceleration_scaling;
    trajectory = moveit_msgs::RobotTrajectory();
    if (!velantor::platform::timeParameterize(cellArm().group,
                                              velantor::platform::interpolateJointMotion(cellArm().group, from, to),
                                              limits, trajectory.joint_trajectory))
      return MoveItErrorCodes::FAILURE;
    return MoveItErrorCodes::SUCCESS;
  }

  // Moves the arm to the trajectory's last point, unless a failure is scripted for this call.
  moveit::core::MoveItErrorCode execute(const moveit_msgs::RobotTrajectory& trajectory) override {
    calls.push_back("execute");
    executed.push_back(trajectory);
    int result = MoveItErrorCodes::SUCCESS;
    if (!results.empty()) {
      result = results.front();
      results.pop_front();
    }
    const auto& points = trajectory.joint_trajectory.points;
    if (result == MoveItErrorCodes::SUCCESS && !points.empty())
      arm.setJointGroupPositions(cellArm().group, points.back().positions);
    return result;
  }

  void stop() override { calls.push_back("stop"); }

  // Puts the tool at p with the fixed tool orientation.
  void standAt(const Eigen::Vector3d& p) {
    geometry_msgs::TwistStamped t;
    t.twist.linear.x = p.x();
    t.twist.linear.y = p.y();
    t.twist.linear.z = p.z();
    ASSERT_TRUE(arm.setFromIK(cellArm().group, twist2Pose(t).pose));
  }

  // The tool positions along every trajectory executed from index `from` on.
  std::vector<Eigen::Vector3d> toolTrace(std::size_t from = 0) const {
    std::vector<Eigen::Vector3d> out;
    for (std::size_t k = from; k < executed.size(); ++k)
      for (const auto& p : executed[k].joint_trajectory.points) out.push_back(toolAt(p.positions));
    return out;
  }

  std::size_t count(const std::string& what) const {
    std::size_t n = 0;
    for (const std::string& c : calls) n += c == what ? 1 : 0;
    return n;
  }

  moveit::core::RobotState arm;
  bool known = true;        // currentState() answers
  std::deque<int> results;  // of the next executions; SUCCESS when none is left
  std::vector<std::string> calls;
  std::vector<std::vector<geometry_msgs::Pose>> paths;  // waypoints of each cartesian path asked for
  std::vector<geometry_msgs::Pose> targets;             // of each joint-space plan asked for
  std::vector<moveit_msgs::RobotTrajectory> executed;
  MotionSettings settings;  // the last configured

 private:
  static moveit_msgs::RobotTrajectory untimed(const velantor::platform::JointPath& path) {
    moveit_msgs::RobotTrajectory t;
    t.joint_trajectory.joint_names = cellArm().group->getVariableNames();
    for (const auto& q : path) {
      trajectory_msgs::JointTrajectoryPoint p;
      p.positions = q;
      t.joint_trajectory.points.push_back(p);
    }
    return t;
  }

  std::string group_ = "manipulator";
  std::string frame_ = "world";
};

struct Point {
  double x, y, z;
};

// A line of 8 points along x, 2 cm apart, in front of the arm: groups of ds 0.05 hold points 1-3,
// 4-5, 6-7 and 8. Point `far` (from 1; 0 for none) lies out of the arm's reach.
std::vector<Point> line(int far = 0) {
  std::vector<Point> pts;
  for (int k = 0; k < 8; ++k) pts.push_back({0.6 + 0.02 * k, 0.05, 0.45});
  if (far > 0) pts[far - 1].x = 1.6;
  return pts;
}

std::vector<Eigen::Vector3d> positions(const std::vector<Point>& pts) {
  std::vector<Eigen::Vector3d> out;
  for (const Point& p : pts) out.emplace_back(p.x, p.y, p.z);
  return out;
}

// Lines of the package logger at every level while it lives.
struct Lines : velantor::test::LogCapture {
  Lines() {
    if (ros::console::set_logger_level(ROSCONSOLE_DEFAULT_NAME, ros::console::levels::Debug))
      ros::console::notifyLoggerLevelsChanged();
  }
  std::vector<std::string> at(ros::console::Level level, const std::string& prefix) const {
    std::vector<std::string> out;
    for (const auto& l : lines)
      if (l.first == level && l.second.rfind(prefix, 0) == 0) out.push_back(l.second);
    return out;
  }
};

// The recorder's records with the path `pts` loaded, cycled as the node's loop does.
struct Player {
  std::vector<pointRecord> playVector, recordVector;
  fileData fd;
  internalState is = initialInternalState();
  robotData robot;
  rvizData rviz;  // no visual tools: drawing is skipped
  PlaybackData pd;
  ScriptedMotion motion;

  explicit Player(const std::vector<Point>& pts, const char* planning = "path") {
    ros::Time::init();
    for (std::size_t k = 0; k < pts.size(); ++k) {
      pointRecord p;
      p.point.twist.linear.x = pts[k].x;
      p.point.twist.linear.y = pts[k].y;
      p.point.twist.linear.z = pts[k].z;
      p.point.header.stamp = ros::Time(0.1 * static_cast<double>(k));
      p.dS = k == 0 ? 0.0 : 0.02;
      playVector.push_back(p);
    }
    fd.playVect = &playVector;
    fd.recordVect = &recordVector;
    fd.metaFile.reset(new nlohmann::json({{"name", "p"}, {"ds", 0.05}, {"dt", 1.0}}));
    is.isFileOpen = true;
    robot.point_group_mode = "dist";
    robot.planning_mode = planning;
    pd.modes = parsePlaybackModes(robot);
    play();
  }

  // PLAY start on the loaded path, as the command does it.
  void play() { is.isPlaying = startPlay(&is, &fd, {{"name", "p"}}, &pd); }

  PlaybackStatus cycle() { return playbackStep(&is, &fd, &robot, &rviz, motion, &pd); }

  // Cycles until playback stops (at most n cycles); the number of cycles run.
  int playOut(int n = 20) {
    int cycles = 0;
    while (is.isPlaying && cycles < n) {
      EXPECT_EQ(cycle(), PlaybackStatus::kGoOn);
      ++cycles;
    }
    return cycles;
  }
};

// The largest joint speed of a trajectory as a fraction of the playback speed (kPlayVelocityScaling
// of each joint's limit); times that do not increase fail the test.
double playSpeed(const moveit_msgs::RobotTrajectory& t) {
  const auto& model = cellArm().model;
  const auto& jt = t.joint_trajectory;
  double fastest = 0.0;
  for (std::size_t i = 1; i < jt.points.size(); ++i) {
    const double dt = (jt.points[i].time_from_start - jt.points[i - 1].time_from_start).toSec();
    EXPECT_GT(dt, 0.0) << "point " << i;
    if (dt <= 0.0) continue;
    for (std::size_t j = 0; j < jt.joint_names.size(); ++j) {
      const double limit = model->getVariableBounds(jt.joint_names[j]).max_velocity_;
      fastest = std::max(fastest, std::fabs(jt.points[i].positions[j] - jt.points[i - 1].positions[j]) / dt /
                                      (kPlayVelocityScaling * limit));
    }
  }
  return fastest;
}

TEST(PlaybackMotion, PathModePlaysEveryGroupInTurnAndPassesEveryPoint) {
  Lines lines;
  const std::vector<Point> pts = line();
  Player player(pts);
  EXPECT_EQ(player.playOut(), 5);  // four groups, then the cycle that ends playback

  ScriptedMotion& m = player.motion;
  // The approach to point 1 from where the cell started the arm, then one path per group through
  // its own points, each from where the one before ended.
  ASSERT_EQ(m.targets.size(), 1u);
  EXPECT_NEAR(m.targets[0].position.x, pts[0].x, 1e-9);
  const std::vector<std::size_t> sizes = {3, 2, 2, 1};
  ASSERT_EQ(m.paths.size(), sizes.size());
  std::size_t k = 0;
  for (std::size_t g = 0; g < sizes.size(); ++g) {
    ASSERT_EQ(m.paths[g].size(), sizes[g]) << "group " << g + 1;
    for (const geometry_msgs::Pose& w : m.paths[g]) {
      EXPECT_NEAR(w.position.x, pts[k].x, 1e-9);
      EXPECT_NEAR(w.orientation.w, 0.5, 1e-12);  // the fixed tool orientation
      ++k;
    }
  }
  EXPECT_EQ(m.executed.size(), 1 + sizes.size());
  EXPECT_EQ(lines.at(ros::console::levels::Info, "Finished executing first"),
            (std::vector<std::string>{"Finished executing first [3] datapoints, execute: 1",
                                      "Finished executing first [5] datapoints, execute: 1",
                                      "Finished executing first [7] datapoints, execute: 1",
                                      "Finished executing first [8] datapoints, execute: 1"}));
  EXPECT_EQ(lines.at(ros::console::levels::Info, "Stop Play file").size(), 1u);

  // What the operator checks: the tool went through every taught point and ended at the last;
  // every group moved at the playback speed (the longest steps reach it), no faster.
  const TraceCheck traced = checkTrace(positions(pts), m.toolTrace(), 0.001);
  EXPECT_EQ(traced.traced, pts.size()) << "farthest: point " << traced.farthest + 1;
  std::vector<double> q;
  m.arm.copyJointGroupPositions(cellArm().group, q);
  EXPECT_LT((toolAt(q) - positions(pts).back()).norm(), 1e-4);
  EXPECT_LE(playSpeed(m.executed[0]), 1.02) << "approach";
  for (std::size_t g = 1; g < m.executed.size(); ++g) {
    EXPECT_LE(playSpeed(m.executed[g]), 1.02) << "group " << g;
    EXPECT_GT(playSpeed(m.executed[g]), 0.5) << "group " << g;
  }
  EXPECT_DOUBLE_EQ(m.settings.velocity_scaling, kPlayVelocityScaling);
  EXPECT_DOUBLE_EQ(m.settings.goal_position_tolerance, kPlayGoalTolerance);

  // Ended: the file closed, the cursor at the start for the next play.
  EXPECT_FALSE(player.is.isFileOpen);
  EXPECT_EQ(player.pd.i, 0u);
  EXPECT_EQ(player.pd.groups, 0u);
}

// The arm is brought onto the path before the first group only when its tool is farther than
// kApproachDistance from the first point, and only with the approach move on.
TEST(PlaybackMotion, ApproachMoveOnlyFromAwayAndOnlyWhenOn) {
  const std::vector<Point> pts = line();
  struct Case {
    const char* what;
    double off;  // m from point 1 along y
    bool approach_move;
    bool approached;
  } cases[] = {
      {"at the point", 0.0, true, false},
      {"within the threshold", 0.0008, true, false},
      {"past the threshold", 0.005, true, true},
      {"far, approach off", 0.2, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Player player(pts);
    player.pd.approach_move = c.approach_move;
    player.motion.standAt(positions(pts)[0] + Eigen::Vector3d(0, c.off, 0));
    player.cycle();
    EXPECT_EQ(player.motion.targets.size(), c.approached ? 1u : 0u);
    ASSERT_EQ(player.motion.paths.size(), 1u);
    EXPECT_EQ(player.motion.executed.size(), c.approached ? 2u : 1u);
    if (c.approached) {
      EXPECT_DOUBLE_EQ(player.motion.settings.goal_position_tolerance, kPlayGoalTolerance);  // set again for the group
    }
    // The group's path starts where the arm stands after the approach, or where it stood.
    const auto& first = player.motion.executed.back().joint_trajectory.points.front().positions;
    const Eigen::Vector3d from = positions(pts)[0] + Eigen::Vector3d(0, c.approached ? 0.0 : c.off, 0);
    EXPECT_LT((toolAt(first) - from).norm(), c.approached ? 2e-4 : 1e-6);
  }
}

// A group whose motion cannot be planned whole stops playback before anything of it moves,
// with the file open and the cursor at the group; once the point is mended, PLAY resumes there
// with the approach move. With partial groups allowed, what was planned is executed and
// playback goes on.
TEST(PlaybackMotion, GroupNotPlannedWholeStopsUntilMendedOrPlaysInPart) {
  const std::vector<Point> good = line();
  for (const char* planning : {"path", "joint"}) {
    SCOPED_TRACE(planning);
    {
      Lines lines;
      Player player(line(5), planning);  // point 5, in group 2 (points 4-5), out of reach
      player.playOut();
      EXPECT_FALSE(player.is.isPlaying);
      EXPECT_TRUE(player.is.isFileOpen);
      EXPECT_EQ(player.pd.i, 3u);
      EXPECT_EQ(player.motion.executed.size(), 2u) << "the approach and group 1 only";
      const std::vector<std::string> errors = lines.at(ros::console::levels::Error, "Playback of [p] stopped: the ");
      ASSERT_EQ(errors.size(), 1u);
      EXPECT_NE(errors[0].find(std::string(planning) == "path" ? "cartesian path" : "joint motion"), std::string::npos)
          << errors[0];
      EXPECT_NE(errors[0].find("of group 2 (points 4 to 5, rows N3 to N4) was planned only in part"), std::string::npos)
          << errors[0];
      EXPECT_NE(errors[0].find("planning stopped at point 5 (row N4)"), std::string::npos) << errors[0];

      // Mended in the loaded path, played again: the arm (at point 3) is brought to point 4,
      // and from there every point is passed.
      player.playVector[4].point.twist.linear.x = good[4].x;
      const std::size_t before = player.motion.executed.size();
      player.play();
      lines.lines.clear();
      player.playOut();
      EXPECT_EQ(lines.at(ros::console::levels::Info, "Finished executing first").front(),
                "Finished executing first [5] datapoints, execute: 1");
      ASSERT_EQ(player.motion.targets.size(), 2u);
      EXPECT_NEAR(player.motion.targets[1].position.x, good[3].x, 1e-9);
      const std::vector<Point> rest(good.begin() + 3, good.end());
      EXPECT_EQ(checkTrace(positions(rest), player.motion.toolTrace(before), 0.001).traced, rest.size());
      EXPECT_FALSE(player.is.isFileOpen) << "the path did not end";
    }
    {
      Lines lines;
      Player player(line(5), planning);
      player.pd.allow_partial_groups = true;
      player.playOut();
      EXPECT_FALSE(player.is.isFileOpen) << "the path did not end";
      EXPECT_EQ(player.motion.executed.size(), 5u);
      EXPECT_EQ(lines.at(ros::console::levels::Warn, "").size(), 1u);
      // Group 2 went as far as point 4; every other point but the far one was passed.
      std::vector<Point> reached = good;
      reached.erase(reached.begin() + 4);
      EXPECT_EQ(checkTrace(positions(reached), player.motion.toolTrace(), 0.001).traced, reached.size());
    }
  }
}

// An execution that fails (or an arm whose state is not known) stops playback with the file open
// and the cursor at the group's first point; PLAY resumes there, bringing the arm back first.
TEST(PlaybackMotion, FailedExecutionStopsAtTheGroupAndResumesThere) {
  Lines lines;
  const std::vector<Point> pts = line();
  Player player(pts);
  player.motion.results = {MoveItErrorCodes::SUCCESS, MoveItErrorCodes::SUCCESS, MoveItErrorCodes::CONTROL_FAILED};
  player.playOut();
  EXPECT_FALSE(player.is.isPlaying);
  EXPECT_TRUE(player.is.isFileOpen);
  EXPECT_EQ(player.pd.i, 3u);
  EXPECT_EQ(player.pd.groups, 1u);
  EXPECT_EQ(lines
                .at(ros::console::levels::Error,
                    "Playback of [p] stopped: the execution of group 2 (points 4 to 5, "
                    "rows N3 to N4) failed (execute: -4). Mend the cause and PLAY "
                    "again to resume at point 4")
                .size(),
            1u);

  // The arm stands at point 3 (the failed group moved nothing here): resumed, it is brought to
  // point 4, the group is planned from there and the path plays out.
  player.play();
  ASSERT_TRUE(player.pd.starting);
  player.motion.known = false;  // and the arm's state is not known at first
  player.cycle();
  EXPECT_FALSE(player.is.isPlaying);
  EXPECT_EQ(player.pd.i, 3u);
  EXPECT_EQ(
      lines.at(ros::console::levels::Error, "Playback of [p] stopped: the arm's current state is not known").size(),
      1u);
  player.motion.known = true;
  player.play();
  const std::size_t before = player.motion.executed.size();
  player.playOut();
  EXPECT_NEAR(player.motion.targets.back().position.x, pts[3].x, 1e-9);
  const std::vector<Point> rest(pts.begin() + 3, pts.end());
  EXPECT_EQ(checkTrace(positions(rest), player.motion.toolTrace(before), 0.001).traced, rest.size());
  EXPECT_FALSE(player.is.isFileOpen);
}

// "joint" mode reaches each point by joint-space motion: one trajectory per group, from where
// the arm stands through one solution per point, timed at the playback speed.
TEST(PlaybackMotion, JointModeReachesEachPointInTurn) {
  const std::vector<Point> pts = line();
  Player player(pts, "joint");
  player.playOut();
  const ScriptedMotion& m = player.motion;
  EXPECT_EQ(m.count("cartesian"), 0u);
  ASSERT_EQ(m.executed.size(), 5u);  // the approach and four groups
  const std::vector<std::size_t> sizes = {3, 2, 2, 1};
  std::size_t k = 0;
  for (std::size_t g = 0; g < sizes.size(); ++g) {
    const auto& points = m.executed[g + 1].joint_trajectory.points;
    // The group's first point repeats where the arm stands only in group 1 (the approach brought
    // it there): that point moves nothing and is dropped by the timing.
    ASSERT_EQ(points.size(), g == 0 ? sizes[g] : sizes[g] + 1) << "group " << g + 1;
    for (std::size_t p = points.size() - sizes[g]; p < points.size(); ++p, ++k)
      EXPECT_LT((toolAt(points[p].positions) - positions(pts)[k]).norm(), 1e-4) << "point " << k + 1;
    EXPECT_LE(playSpeed(m.executed[g + 1]), 1.02);
  }
  EXPECT_FALSE(player.is.isFileOpen);
}

}  // namespace
