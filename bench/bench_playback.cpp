// Playback costs outside the motion itself.
//
//   PlanGroup50     one group of 50 points 0.01 m apart: cartesian path at eef_step 0.05
//                   (one inverse kinematics solution per step), timed at full speed as the
//                   move group returns it, then timed again at the playback's velocity and
//                   acceleration scaling as the recorder does before executing it ("path" mode)
//   PlanGroupJoint50  the same group in "joint" mode: an inverse kinematics solution per point,
//                   each seeded with the one before, and the joint trajectory through them
//                   timed at the playback's scaling
//   PassTimes50     when the planned group's trajectory (PlanGroup50) passes each of its 50
//                   points, for the replay of their outputs: forward kinematics of every
//                   trajectory point, each point matched on from the one before
//   LoopOverhead50  the part of a playback step before the motion, between two groups of 50
//                   points: meta reads, group building, pose targets and the step's log lines
//   DrawTrajectory50  plotTrajectory of the planned group (tool path from forward kinematics,
//                   published on the node's private "rviz_visual_tools"); runs only when a ROS master is reachable
//                   (ROS_MASTER_URI), as the visual tools need a node
//   RefFk50         reference: forward kinematics of the tool at 50 joint positions
//   RefCopy50       reference: copying a group of 50 points
//
// The summary prints each median, its ratio to the reference of its kind and to the goal of
// one millisecond. Run: build/devel/lib/velantor_ros/bench_playback (Google Benchmark flags
// are accepted; the summary uses the medians of --benchmark_repetitions, default 9).
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <moveit/robot_model/robot_model.h>
#include <moveit/robot_state/robot_state.h>
#include <moveit/robot_trajectory/robot_trajectory.h>
#include <moveit/trajectory_processing/iterative_time_parameterization.h>
#include <ros/console.h>
#include <ros/master.h>
#include <ros/ros.h>
#include <ros/time.h>
#include <trajectory_msgs/JointTrajectory.h>
#include <velantor_platform/motion.h>
#include <velantor_ros/recorder/display.h>
#include <velantor_ros/recorder/play_motion.h>
#include <velantor_ros/recorder/playback.h>

#include "velantor_cell_arm.h"

using namespace velantor;

namespace {

const char* kGroup = "manipulator";

using Arm = velantor::test::CellArm;

const Arm& arm() {
  static const Arm a = [] {
    Arm r = velantor::test::loadCellArm();
    if (!r.model || !r.group) {
      std::fprintf(stderr, "robot model: %s\n", r.error.c_str());
      std::exit(1);
    }
    return r;
  }();
  return a;
}

// Points 0.01 m apart across the front of the arm (a taught path samples at a few mm to a few
// cm), repeating every 50 points; dS is 0.02 so that the loop's groups hold 50 points.
std::vector<pointRecord> line(std::size_t n) {
  std::vector<pointRecord> pts(n);
  for (std::size_t k = 0; k < n; ++k) {
    pts[k].point.twist.linear.x = 0.6;
    pts[k].point.twist.linear.y = -0.25 + 0.01 * static_cast<double>(k % 50);
    pts[k].point.twist.linear.z = 0.4;
    pts[k].dS = k == 0 ? 0.0 : 0.02;
  }
  return pts;
}

// The group's poses and a start state at its first point.
struct Group50 {
  std::vector<geometry_msgs::Pose> waypoints;
  std::unique_ptr<moveit::core::RobotState> start;
  bool ok = false;
  Group50() {
    const Arm& a = arm();
    for (const pointRecord& p : line(50)) waypoints.push_back(twist2Pose(p.point).pose);
    start.reset(new moveit::core::RobotState(a.model));
    ok = start->setFromIK(a.group, waypoints.front());
  }
};

// Cartesian path through the group timed at full speed, as the move group plans a played group,
// and the recorder's re-timing of it.
bool planGroup(const Group50& g, moveit_msgs::RobotTrajectory* traj) {
  const Arm& a = arm();
  velantor::platform::JointPath path;
  const double fraction = velantor::platform::computeCartesianPath(
      *g.start, a.group, g.waypoints, velantor::kPlayEeStep, velantor::kPlayJumpThreshold, path);
  if (fraction < 1.0) return false;
  trajectory_processing::IterativeParabolicTimeParameterization timing;
  robot_trajectory::RobotTrajectory planned(a.model, a.group);
  moveit::core::RobotState s(*g.start);
  for (const auto& q : path) {
    s.setJointGroupPositions(a.group, q);
    planned.addSuffixWayPoint(s, 0.0);
  }
  timing.computeTimeStamps(planned, 1.0);
  planned.getRobotTrajectoryMsg(*traj);
  return velantor::retimeForPlayback(a.model, kGroup, *traj);
}

void PlanGroup50(benchmark::State& state) {
  Group50 g;
  if (!g.ok) {
    state.SkipWithError("no IK solution for the first point");
    return;
  }
  for (auto _ : state) {
    moveit_msgs::RobotTrajectory traj;
    if (!planGroup(g, &traj)) {
      state.SkipWithError("cartesian path incomplete");
      return;
    }
    benchmark::DoNotOptimize(traj.joint_trajectory.points.data());
  }
}

void PlanGroupJoint50(benchmark::State& state) {
  Group50 g;
  if (!g.ok) {
    state.SkipWithError("no IK solution for the first point");
    return;
  }
  const Arm& a = arm();
  for (auto _ : state) {
    moveit_msgs::RobotTrajectory traj;
    if (velantor::jointWaypoints(*g.start, a.group, g.waypoints, &traj) != g.waypoints.size() ||
        !velantor::retimeForPlayback(a.model, kGroup, traj)) {
      state.SkipWithError("joint trajectory incomplete");
      return;
    }
    benchmark::DoNotOptimize(traj.joint_trajectory.points.data());
  }
}

void DrawTrajectory50(benchmark::State& state) {
  Group50 g;
  moveit_msgs::RobotTrajectory traj;
  if (!g.ok || !planGroup(g, &traj)) {
    state.SkipWithError("cartesian path incomplete");
    return;
  }
  rvizData rviz;
  rviz.vtools = std::make_shared<moveit_visual_tools::MoveItVisualTools>("base_link", "rviz_visual_tools", arm().model);
  robotData robot;
  robot.joint_modelGroup = arm().group;
  // The first publication waits for a subscriber; that one-time wait is not the drawing's cost.
  clearTrajectory(&rviz);
  for (auto _ : state) plotTrajectory(&rviz, &robot, traj);
}

void PassTimes50(benchmark::State& state) {
  Group50 g;
  moveit_msgs::RobotTrajectory traj;
  if (!g.ok || !planGroup(g, &traj)) {
    state.SkipWithError("cartesian path incomplete");
    return;
  }
  const Arm& a = arm();
  for (auto _ : state) {
    const std::vector<double> times = velantor::waypointTimes(a.model, a.tip, traj, g.waypoints);
    if (times.size() != g.waypoints.size()) {
      state.SkipWithError("not every point matched");
      return;
    }
    benchmark::DoNotOptimize(times.data());
  }
}

void RefFk50(benchmark::State& state) {
  const Arm& a = arm();
  moveit::core::RobotState s(a.model);
  std::vector<double> q(a.group->getVariableCount(), 0.3);
  for (auto _ : state) {
    for (int k = 0; k < 50; ++k) {
      q[0] = 0.01 * k;
      s.setJointGroupPositions(a.group, q);
      benchmark::DoNotOptimize(s.getGlobalLinkTransform(a.tip).translation().x());
    }
  }
}

void LoopOverhead50(benchmark::State& state) {
  const std::size_t groups = 200;
  std::vector<pointRecord> playVector = line(50 * groups + 1);  // point 0, then whole groups
  std::vector<pointRecord> recordVector;
  fileData fd;
  fd.playVect = &playVector;
  fd.recordVect = &recordVector;
  // ds just above 50 steps of 0.02: every group holds 50 points.
  fd.metaFile.reset(new nlohmann::json({{"name", "bench"}, {"ds", 1.01}, {"dt", 1.0}}));
  internalState is = initialInternalState();
  is.isFileOpen = true;
  robotData robot;
  robot.point_group_mode = "dist";
  PlaybackData pd;
  pd.modes = parsePlaybackModes(robot);
  pd.i = 1;  // past the first point: no "Start Play file" line in the measured steps
  pd.file = "bench";
  std::string name;
  std::size_t first = 0;
  for (auto _ : state) {
    if (pd.i >= playVector.size()) {
      state.PauseTiming();
      pd.i = 1;
      state.ResumeTiming();
    }
    is.isPlaying = true;
    takeNextGroup(&is, &fd, &pd, &name, &first);
    benchmark::DoNotOptimize(pd.tempPlanningVector.data());
  }
  if (pd.tempPlayVector.size() != 50) state.SkipWithError("groups are not of 50 points");
}

void RefCopy50(benchmark::State& state) {
  const std::vector<pointRecord> group = line(50);
  for (auto _ : state) {
    std::vector<pointRecord> copy = group;
    benchmark::DoNotOptimize(copy.data());
  }
}

BENCHMARK(PlanGroup50)->Unit(benchmark::kMicrosecond);
BENCHMARK(PlanGroupJoint50)->Unit(benchmark::kMicrosecond);
BENCHMARK(PassTimes50)->Unit(benchmark::kMicrosecond);
BENCHMARK(RefFk50)->Unit(benchmark::kMicrosecond);
BENCHMARK(LoopOverhead50)->Unit(benchmark::kMicrosecond);
BENCHMARK(RefCopy50)->Unit(benchmark::kMicrosecond);

// Keeps the median real time of each benchmark for the summary.
class MedianReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs) {
      if (r.aggregate_name != "median") continue;
      const double ns = r.GetAdjustedRealTime() * (r.time_unit == benchmark::kMicrosecond   ? 1e3
                                                   : r.time_unit == benchmark::kMillisecond ? 1e6
                                                                                            : 1.0);
      medians[r.run_name.function_name] = ns;
    }
  }
  std::map<std::string, double> medians;
};

}  // namespace

int main(int argc, char** argv) {
  ros::init(argc, argv, "bench_playback", ros::init_options::AnonymousName | ros::init_options::NoRosout);
  const bool master = ros::master::check();
  if (master) {
    benchmark::RegisterBenchmark("DrawTrajectory50", DrawTrajectory50)->Unit(benchmark::kMicrosecond);
  } else {
    std::printf("No ROS master reachable: DrawTrajectory50 is skipped.\n");
  }
  // The recorder logs each group at DEBUG; printing those lines to this terminal would be
  // measured along with the step, so only warnings and errors are let through here.
  if (ros::console::set_logger_level(ROSCONSOLE_DEFAULT_NAME, ros::console::levels::Warn))
    ros::console::notifyLoggerLevelsChanged();

  std::vector<char*> args(argv, argv + argc);
  std::string reps = "--benchmark_repetitions=9";
  bool hasReps = false;
  for (int k = 1; k < argc; ++k)
    if (std::string(argv[k]).rfind("--benchmark_repetitions", 0) == 0) hasReps = true;
  if (!hasReps) args.push_back(&reps[0]);
  int n = static_cast<int>(args.size());
  benchmark::Initialize(&n, args.data());
  MedianReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);

  auto show = [&](const char* name, const char* ref) {
    auto it = reporter.medians.find(name);
    auto rf = reporter.medians.find(ref);
    if (it == reporter.medians.end() || rf == reporter.medians.end()) return;
    std::printf("%-16s median %9.1f us  = %6.2f x %s  = %5.3f of the 1 ms goal\n", name, it->second / 1e3,
                it->second / rf->second, ref, it->second / 1e6);
  };
  std::printf("\nSummary (medians):\n");
  show("PlanGroup50", "RefFk50");
  show("PlanGroupJoint50", "RefFk50");
  show("PassTimes50", "RefFk50");
  show("LoopOverhead50", "RefCopy50");
  show("DrawTrajectory50", "RefFk50");
  benchmark::Shutdown();
  if (master) ros::shutdown();
  return 0;
}
