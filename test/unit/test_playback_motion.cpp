// The playback step through its motion calls, on the cell's UR10 model: groups played in turn
// with the tool passing every taught point, the approach move and its threshold, groups that are
// not planned whole, failed executions and where playback resumes after them, the re-timing of
// each group, in "path" and "joint" planning modes.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <moveit/robot_state/robot_state.h>
#include <nlohmann/json.hpp>
#include <ros/time.h>
#include <velantor_platform/motion.h>
#include <velantor_ros/recorder/play_outputs.h>
#include <velantor_ros/recorder/playback.h>
#include <velantor_ros/recorder/playback_motion.h>
#include <velantor_ros/recorder/recorder.h>
#include <velantor_ros/tools/path_trace.h>

#include "test_recorder_support.h"
#include "velantor_cell_arm.h"
#include "velantor_log_capture.h"
#include "velantor_path_store.h"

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
// execution, an arm whose state is not known, a stop at a chosen moment of a group's motion), and
// it keeps these tests off a ROS master. What it plans is real: the cell's robot model, its
// inverse kinematics and the stand-in motion library's cartesian interpolation, from where the
// scripted arm stands. Its execute() may run on the playback's own thread: every member it
// touches is guarded.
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
    const std::lock_guard<std::mutex> lock(mutex_);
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
  // With hold set, it first waits until release() or stop(), as an execution does until the arm
  // arrives: a stopped one leaves the arm at the last trajectory point due by the ROS time that
  // passed since the call, and returns PREEMPTED.
  moveit::core::MoveItErrorCode execute(const moveit_msgs::RobotTrajectory& trajectory) override {
    std::unique_lock<std::mutex> lock(mutex_);
    calls.push_back("execute");
    executed.push_back(trajectory);
    const ros::Time began = ros::Time::now();
    const auto& points = trajectory.joint_trajectory.points;
    if (hold) {
      ++waiting_;
      changed_.notify_all();
      changed_.wait_for(lock, std::chrono::seconds(10), [this] { return released_ > 0 || stopped_; });
      --waiting_;
      if (stopped_) {
        stopped_ = false;
        if (!points.empty())
          arm.setJointGroupPositions(cellArm().group, positionsAt(trajectory, ros::Time::now() - began));
        return MoveItErrorCodes::PREEMPTED;
      }
      if (released_ > 0) --released_;
    }
    int result = MoveItErrorCodes::SUCCESS;
    if (!results.empty()) {
      result = results.front();
      results.pop_front();
    }
    if (result == MoveItErrorCodes::SUCCESS && !points.empty())
      arm.setJointGroupPositions(cellArm().group, points.back().positions);
    return result;
  }

  // As the move group's: stops an execution under way; with none, nothing happens.
  void stop() override {
    const std::lock_guard<std::mutex> lock(mutex_);
    calls.push_back("stop");
    if (waiting_ > 0) stopped_ = true;
    changed_.notify_all();
  }

  // Lets one held execution end where it was to end.
  void release() {
    const std::lock_guard<std::mutex> lock(mutex_);
    ++released_;
    changed_.notify_all();
  }

  void setHold(bool on) {
    const std::lock_guard<std::mutex> lock(mutex_);
    hold = on;
  }

  // Waits (up to 10 s) until an execution is held.
  bool held() {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(10), [this] { return waiting_ > 0; });
  }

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
    const std::lock_guard<std::mutex> lock(mutex_);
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
  // Where the arm is `after` into a timed trajectory: between its points, in joint space.
  static std::vector<double> positionsAt(const moveit_msgs::RobotTrajectory& t, const ros::Duration& after) {
    const auto& points = t.joint_trajectory.points;
    std::size_t at = 0;
    while (at + 1 < points.size() && points[at + 1].time_from_start <= after) ++at;
    if (at + 1 >= points.size()) return points.back().positions;
    const double t0 = points[at].time_from_start.toSec(), t1 = points[at + 1].time_from_start.toSec();
    const double u = std::clamp((after.toSec() - t0) / (t1 - t0), 0.0, 1.0);
    std::vector<double> q = points[at].positions;
    for (std::size_t j = 0; j < q.size(); ++j) q[j] += u * (points[at + 1].positions[j] - q[j]);
    return q;
  }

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
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  int waiting_ = 0;   // executions held
  int released_ = 0;  // releases not yet taken
  bool stopped_ = false;
  bool hold = false;  // executions wait for release() or stop()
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
    fd.metaFile = std::make_unique<nlohmann::json>(nlohmann::json{{"name", "p"}, {"ds", 0.05}, {"dt", 1.0}});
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

// ---- stop_during_motion: the group executes on a thread of its own while the loop goes on ----

const char* const kPlayStop = R"({"command":"PLAY","params":{"action":"stop"}})";
const char* const kPlayStart = R"({"command":"PLAY","params":{"action":"start","metadata":{"name":"p"}}})";

std::string pointOutput(std::size_t point) { return "\"point\":" + std::to_string(point) + ","; }

// The recorder's records on a real path store holding the pair "p" of the line, each point with
// a taught output, driven by commands and cycled as the node's loop does, with the groups'
// outputs replayed and stop_during_motion on. ROS time is simulated: it stands still unless a
// test moves it, so that the moment of a stop within a group's timing is the test's to choose.
struct Cell {
  velantor::test::recorder::TempDir tmp;
  internalState is = initialInternalState();
  positionData pos;
  rvizData rviz;
  fileData fd;
  robotData robot;
  std::vector<pointRecord> records, plays;
  PlaybackData pd;
  CoordinateIntake intake;
  CommandContext ctx{&pd, &intake, {}};
  ScriptedMotion motion;
  std::mutex published_mutex;
  std::vector<std::string> published;  // the replayed outputs, in order
  OutputSchedule outputs{[this](const std::string& payload) {
    const std::lock_guard<std::mutex> lock(published_mutex);
    published.push_back(payload);
  }};
  const ros::Time t0{1000.0};

  Cell() {
    ros::Time::init();
    ros::Time::setNow(t0);
    velantor::test::makePathStore(tmp.path, VELANTOR_SOURCE_DIR, fd, records, plays);
    // The pair as a recording writes it.
    is.isRecording = startRecord(&is, &fd, {{"name", "p"}, {"code", "c"}, {"ds", 0.05}, {"dt", 1.0}});
    const std::vector<Point> pts = line();
    for (std::size_t k = 0; k < pts.size(); ++k) {
      pointRecord p;
      p.point.twist.linear.x = pts[k].x;
      p.point.twist.linear.y = pts[k].y;
      p.point.twist.linear.z = pts[k].z;
      p.point.header.stamp = ros::Time(10.0 + 0.1 * static_cast<double>(k));
      p.dS = k == 0 ? 0.0 : 0.02;
      p.pointAux.digital = {{"DO1", k % 2 == 0}};
      records.push_back(p);
    }
    is.isRecording = !stopRecord(&is, &fd);
    EXPECT_FALSE(is.isRecording);
    robot.point_group_mode = "dist";
    robot.planning_mode = "path";
    pd.modes = parsePlaybackModes(robot);
    pd.stop_during_motion = true;
    pd.outputs = &outputs;
    motion.setHold(true);
    motion.standAt(positions(pts)[0]);  // at point 1: no approach before group 1
  }
  ~Cell() { finishPlayback(&is, &robot, &rviz, &pd); }

  void command(const std::string& text) { commandCallback(velantor::test::text(text), &is, &pos, &rviz, &fd, &ctx); }
  PlaybackStatus cycle() { return playbackStep(&is, &fd, &robot, &rviz, motion, &pd); }

  // Cycles until no motion is under way: false when one still is after 10 s.
  bool settle() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (pd.moving && std::chrono::steady_clock::now() < deadline) {
      cycle();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return !pd.moving;
  }

  // Plays group 1 whole and hands group 2 (points 4 and 5) to execution; then moves ROS time to
  // half way between the moments its trajectory passes points 4 and 5.
  void intoGroup2() {
    command(kPlayStart);
    ASSERT_TRUE(is.isPlaying);
    cycle();
    ASSERT_TRUE(pd.moving && motion.held());
    EXPECT_EQ(pd.i, 0u) << "while a group moves, the cursor stands at its first point";
    motion.release();
    ASSERT_TRUE(settle());
    ASSERT_EQ(pd.i, 3u);
    cycle();
    ASSERT_TRUE(pd.moving && motion.held());
    EXPECT_EQ(pd.i, 3u);
    const std::vector<Point> pts = line();
    std::vector<geometry_msgs::Pose> passes;
    for (std::size_t k : {3, 4}) {
      geometry_msgs::TwistStamped t;
      t.twist.linear.x = pts[k].x;
      t.twist.linear.y = pts[k].y;
      t.twist.linear.z = pts[k].z;
      passes.push_back(twist2Pose(t).pose);
    }
    const std::vector<double> at =
        waypointTimes(cellArm().model, cellArm().tip, pd.jointPlan.trajectory_, passes);  // read while it moves
    ASSERT_EQ(at.size(), 2u);
    ASSERT_LT(at[0], at[1]);
    ros::Time::setNow(t0 + ros::Duration(0.5 * (at[0] + at[1])));
  }

  std::vector<std::string> outputsSent() {
    const std::lock_guard<std::mutex> lock(published_mutex);
    return published;
  }

  // Waits (up to 10 s) until a payload that holds text has been sent.
  void waitFor(const std::string& text) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
      const std::vector<std::string> sent = outputsSent();
      if (std::any_of(sent.begin(), sent.end(),
                      [&](const std::string& s) { return s.find(text) != std::string::npos; }))
        return;
      ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "not sent: " << text;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  void waitForOutput(std::size_t point) { waitFor(pointOutput(point)); }
};

const std::string kStoppedInGroup2 = "Playback of [p] stopped during group 2, between points 4 and 5";

// PLAY stop while group 2 moves: the arm is stopped at once, where its trajectory stood (between
// points 4 and 5); no output of the group's later points goes out; the cursor stays at the
// group's first point. PLAY resumes there: the arm is brought back to point 4 and the rest of the
// path is traced.
TEST(PlaybackStop, PlayStopMidGroupStopsTheArmAndPlayResumesAtTheGroup) {
  Lines lines;
  Cell c;
  c.intoGroup2();
  // By then the arm has passed point 4: its output has gone out.
  c.waitForOutput(4);
  c.command(kPlayStop);
  EXPECT_FALSE(c.is.isPlaying);
  EXPECT_TRUE(lines.at(ros::console::levels::Info, "Playback of [p] stopped after").empty());
  ASSERT_TRUE(c.settle());
  EXPECT_GE(c.motion.count("stop"), 1u);
  EXPECT_EQ(lines.at(ros::console::levels::Info, "Playback of [p] stopped"),
            std::vector<std::string>{kStoppedInGroup2});
  EXPECT_EQ(lines.at(ros::console::levels::Info, "Finished executing first [5]").size(), 0u);
  EXPECT_EQ(c.pd.i, 3u);
  EXPECT_EQ(c.pd.groups, 1u);
  EXPECT_FALSE(c.is.isFileOpen);
  const std::vector<Eigen::Vector3d> pts = positions(line());
  std::vector<double> q;
  c.motion.arm.copyJointGroupPositions(cellArm().group, q);
  const Eigen::Vector3d at = toolAt(q);
  EXPECT_LT(distanceToTrace(at, {pts[3], pts[4]}), 1e-3) << "the arm is not on the path";
  EXPECT_GT((at - pts[3]).norm(), 5e-3);
  EXPECT_GT((at - pts[4]).norm(), 5e-3);

  // The group's outputs: point 4's had gone out, point 5's never does: the schedule holds
  // nothing more of the group (what finish() would send at once).
  c.outputs.finish();
  const std::vector<std::string> sent = c.outputsSent();
  for (std::size_t point = 1; point <= 4; ++point)
    EXPECT_EQ(std::count_if(sent.begin(), sent.end(),
                            [&](const std::string& s) { return s.find(pointOutput(point)) != std::string::npos; }),
              1)
        << "point " << point;
  for (const std::string& s : sent) EXPECT_EQ(s.find(pointOutput(5)), std::string::npos) << s;

  // Resumed: from where it stopped, the arm is brought to point 4 first.
  lines.lines.clear();
  c.command(kPlayStart);
  EXPECT_EQ(lines.at(ros::console::levels::Info, "Playback of [p] resuming"),
            std::vector<std::string>{"Playback of [p] resuming at point 4 of 8"});
  c.motion.setHold(false);
  const std::size_t before = c.motion.executed.size();
  for (int cycles = 0; c.is.isPlaying && cycles < 20; ++cycles) {
    c.cycle();
    ASSERT_TRUE(c.settle());
  }
  EXPECT_FALSE(c.is.isPlaying);
  ASSERT_FALSE(c.motion.targets.empty());
  EXPECT_NEAR(c.motion.targets.back().position.x, pts[3].x(), 1e-9);
  const std::vector<Eigen::Vector3d> rest(pts.begin() + 3, pts.end());
  EXPECT_EQ(checkTrace(rest, c.motion.toolTrace(before), 0.001).traced, rest.size());
  EXPECT_EQ(lines.at(ros::console::levels::Info, "Stop Play file: [p]").size(), 1u);
}

// Whatever ends playback while a group moves stops the arm the same way, with the cursor at the
// group: REALTIME start, QUIT, a command that cannot be read, closing the file, a recording
// started, and a PLAY stop followed at once by a PLAY start, which goes on from point 4.
TEST(PlaybackStop, EveryEndOfPlaybackMidGroupStopsTheArm) {
  const std::string realtime =
      R"({"command":"REALTIME","params":{"action":"start","lock":{"lx":false,"ly":false,"lz":false,"lrx":false,)"
      R"("lry":false,"lrz":false}}})";
  const std::string record =
      R"({"command":"RECORD","params":{"action":"start","lock":{"lx":false,"ly":false,"lz":false,"lrx":false,)"
      R"("lry":false,"lrz":false},"metadata":{"name":"q","code":"c","ds":0.05,"dt":1.0}}})";
  struct Case {
    const char* what;
    std::vector<std::string> commands;  // in one spin
    bool open;                          // the pair after the stop
    bool playing;
    bool running;
  } cases[] = {
      {"REALTIME start", {realtime}, true, false, true},
      {"QUIT", {R"({"command":"QUIT"})"}, true, true, false},
      {"not a command", {R"({"command":"PLAY","params":{"action":7}})"}, true, false, true},
      {"OPEN close", {R"({"command":"OPEN","params":{"action":"close"}})"}, false, false, true},
      {"RECORD start", {record}, false, false, true},
      {"PLAY stop and start", {kPlayStop, kPlayStart}, true, true, true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    Lines lines;
    Cell c;
    c.intoGroup2();
    const std::size_t executions = c.motion.executed.size();
    for (const std::string& cmd : k.commands) c.command(cmd);
    ASSERT_TRUE(c.settle());
    EXPECT_GE(c.motion.count("stop"), 1u);
    EXPECT_EQ(lines.at(ros::console::levels::Info, "Playback of [p] stopped during"),
              std::vector<std::string>{kStoppedInGroup2});
    EXPECT_EQ(c.pd.i, 3u);
    EXPECT_EQ(c.is.isFileOpen, k.open);
    EXPECT_EQ(c.is.isPlaying, k.playing);
    EXPECT_EQ(c.is.isRunning, k.running);
    // No motion follows but that of a play that goes on: the move back to point 4.
    c.motion.setHold(false);
    c.cycle();
    ASSERT_TRUE(c.settle());
    if (k.running && k.playing) {
      ASSERT_EQ(c.motion.targets.size(), 1u);
      EXPECT_NEAR(c.motion.targets[0].position.x, positions(line())[3].x(), 1e-9);
      EXPECT_GT(c.motion.executed.size(), executions);
    } else {
      EXPECT_EQ(c.motion.executed.size(), executions);
    }
  }
}

// The loop can end while a group moves (QUIT seen at its next test, a signal, a shutdown): what
// the node does after its loop stops the arm and waits for the execution.
TEST(PlaybackStop, FinishPlaybackStopsAMotionStillUnderWay) {
  Lines lines;
  Cell c;
  c.intoGroup2();
  c.is.isRunning = false;
  finishPlayback(&c.is, &c.robot, &c.rviz, &c.pd);
  EXPECT_FALSE(c.pd.moving);
  EXPECT_GE(c.motion.count("stop"), 1u);
  EXPECT_EQ(lines.at(ros::console::levels::Info, "Playback of [p] stopped during"),
            std::vector<std::string>{kStoppedInGroup2});
}

}  // namespace
