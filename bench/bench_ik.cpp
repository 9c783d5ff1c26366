// Inverse kinematics of the UR10 cell: the closed-form solver against KDL's numerical solvers
// on the same targets, forward kinematics as the floor, and a full cartesian path.
//
// Every IK benchmark reports "success" (fraction of targets solved within tolerance) next to its
// time per solve. The KDL solvers restart from random values within the limits until a target is
// solved or 5 ms have passed, as a numerical solver behind setFromIK would.
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <random>
#include <stdexcept>

#include <benchmark/benchmark.h>
#include <kdl/chain.hpp>
#include <kdl/chainfksolverpos_recursive.hpp>
#include <kdl/chainiksolverpos_lma.hpp>
#include <kdl/chainiksolverpos_nr_jl.hpp>
#include <kdl/chainiksolvervel_pinv.hpp>
#include <kdl/tree.hpp>
#include <kdl_parser/kdl_parser.hpp>
#include <moveit/robot_state/robot_state.h>
#include <velantor_platform/model_loader.h>
#include <velantor_platform/motion.h>

#include "../test/unit/test_kinematics_fixture.h"
#include "group_kinematics.h"

namespace {

using velantor::platform::URKinematics;
using velantor::test::kHome;
using velantor::test::readText;
using velantor::test::toolDownAt;

constexpr double kRestartBudget = 0.005;  // s, per target for the numerical solvers
constexpr int kTargets = 1000;
// Numerical solvers converge to a tolerance of their own; their results count as solved within
// 10 micrometres / 10 microradians.
constexpr double kNumericalTolerance = 1e-5;

std::string robotDir() {
  const char* dir = std::getenv("VELANTOR_ROBOT_DIR");
  return dir ? dir : VELANTOR_ROBOT_DIR;
}

KDL::Frame toKdl(const Eigen::Isometry3d& t) {
  const Eigen::Matrix3d& m = t.linear();
  return KDL::Frame(KDL::Rotation(m(0, 0), m(0, 1), m(0, 2), m(1, 0), m(1, 1), m(1, 2), m(2, 0), m(2, 1), m(2, 2)),
                    KDL::Vector(t.translation().x(), t.translation().y(), t.translation().z()));
}

// The cell's model, its closed-form solver, the KDL chain and the shared targets.
struct Cell {
  moveit::core::RobotModelPtr model;
  const moveit::core::JointModelGroup* group = nullptr;
  const URKinematics* closed_form = nullptr;
  KDL::Chain chain;
  KDL::JntArray q_min, q_max;
  std::vector<double> lower, upper;
  std::vector<std::vector<double>> configs;  // random configurations within the limits
  std::vector<Eigen::Isometry3d> targets;    // their tip poses (reachable by construction)
  std::vector<Eigen::Isometry3d> track;      // a 1 m line, tool down, in 1 mm steps
  std::vector<double> track_start;           // solution at the line's first pose

  Cell() {
    const std::string urdf = readText(robotDir() + "/ur10.urdf");
    std::string error;
    model = velantor::platform::loadRobotModel(urdf, readText(robotDir() + "/ur10.srdf"), &error);
    if (!model) throw std::runtime_error(error);
    group = model->getJointModelGroup("manipulator");
    closed_form = dynamic_cast<const URKinematics*>(moveit::core::groupKinematics(*group));
    if (!closed_form) throw std::runtime_error("the manipulator group has no closed-form solver");
    KDL::Tree tree;
    if (!kdl_parser::treeFromString(urdf, tree) || !tree.getChain("base_link", "ee_link", chain))
      throw std::runtime_error("no KDL chain base_link -> ee_link");
    lower = closed_form->lowerBounds();
    upper = closed_form->upperBounds();
    q_min.resize(6);
    q_max.resize(6);
    for (int i = 0; i < 6; ++i) {
      q_min(i) = lower[i];
      q_max(i) = upper[i];
    }

    std::mt19937 rng(42);
    for (int k = 0; k < kTargets; ++k) {
      std::vector<double> q(6);
      closed_form->randomValues(rng, q.data());
      configs.push_back(q);
      targets.push_back(closed_form->forward(q.data()));
    }

    const Eigen::Vector3d from(0.8, -0.3, 0.4), to(0.2, 0.5, 0.4);  // 1.0 m
    for (int k = 0; k <= 1000; ++k) track.push_back(toolDownAt(from + (to - from) * (k / 1000.0)));
    track_start.resize(6);
    const double* seed = kHome.data();
    if (!closed_form->solve(track[0], seed, 0.1, nullptr, track_start.data()))
      throw std::runtime_error("track start out of reach");
  }
};

// LMA weighs position and orientation errors alike (metres against radians), so that it
// converges to the tolerance the results are checked against.
Eigen::Matrix<double, 6, 1> lmaWeights() { return Eigen::Matrix<double, 6, 1>::Ones(); }

Cell& cell() {
  static Cell c;
  return c;
}

void reportSuccess(benchmark::State& state, long solved, long tried) {
  state.counters["success"] = tried ? static_cast<double>(solved) / tried : 0.0;
}

// --- forward kinematics: the floor ---

void BM_FK_DH(benchmark::State& state) {
  Cell& c = cell();
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(c.closed_form->forward(c.configs[i].data()));
    i = (i + 1) % c.configs.size();
  }
}
BENCHMARK(BM_FK_DH);

void BM_FK_RobotState(benchmark::State& state) {
  Cell& c = cell();
  moveit::core::RobotState rs(c.model);
  std::size_t i = 0;
  for (auto _ : state) {
    rs.setJointGroupPositions(c.group, c.configs[i]);
    benchmark::DoNotOptimize(rs.getGlobalLinkTransform("ee_link"));
    i = (i + 1) % c.configs.size();
  }
}
BENCHMARK(BM_FK_RobotState);

// --- random reachable targets, seeded with the home configuration ---

void BM_IK_ClosedForm_Random(benchmark::State& state) {
  Cell& c = cell();
  double out[6];
  std::size_t i = 0;
  long solved = 0, tried = 0;
  for (auto _ : state) {
    solved += c.closed_form->solve(c.targets[i], kHome.data(), kRestartBudget, nullptr, out);
    ++tried;
    benchmark::DoNotOptimize(out);
    i = (i + 1) % c.targets.size();
  }
  reportSuccess(state, solved, tried);
}
BENCHMARK(BM_IK_ClosedForm_Random);

void BM_IK_SetFromIK_Random(benchmark::State& state) {
  Cell& c = cell();
  moveit::core::RobotState rs(c.model);
  std::size_t i = 0;
  long solved = 0, tried = 0;
  for (auto _ : state) {
    rs.setJointGroupPositions(c.group, kHome);
    solved += rs.setFromIK(c.group, c.targets[i], kRestartBudget);
    ++tried;
    i = (i + 1) % c.targets.size();
  }
  reportSuccess(state, solved, tried);
}
BENCHMARK(BM_IK_SetFromIK_Random);

// Runs solve(q_init, q_out) from the seed, then from random values, until solved or the budget
// is spent. Returns whether the target was reached within tolerance and the limits.
template <typename Solve>
bool withRestarts(Cell& c, const KDL::Frame& goal, const Eigen::Isometry3d& target, const double* seed, Solve& solve,
                  std::mt19937& rng, double* out) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::microseconds(5000);
  KDL::JntArray q_init(6), q_out(6);
  for (int j = 0; j < 6; ++j) q_init(j) = seed[j];
  do {
    if (solve(q_init, goal, q_out) >= 0) {
      bool ok = true;
      for (int j = 0; j < 6 && ok; ++j)
        ok = velantor::platform::nearestEquivalent(q_out(j), seed[j], c.lower[j], c.upper[j], &out[j]);
      if (ok &&
          velantor::platform::posesAgree(c.closed_form->forward(out), target, kNumericalTolerance, kNumericalTolerance))
        return true;
    }
    double r[6];
    c.closed_form->randomValues(rng, r);
    for (int j = 0; j < 6; ++j) q_init(j) = r[j];
  } while (std::chrono::steady_clock::now() < deadline);
  return false;
}

// The KDL position solvers under test, each with the settings of both its benchmarks.
struct NrJl {
  KDL::ChainFkSolverPos_recursive fk;
  KDL::ChainIkSolverVel_pinv vel;
  KDL::ChainIkSolverPos_NR_JL ik;
  explicit NrJl(Cell& c) : fk(c.chain), vel(c.chain), ik(c.chain, c.q_min, c.q_max, fk, vel, 100, 1e-6) {}
  int operator()(const KDL::JntArray& a, const KDL::Frame& f, KDL::JntArray& b) { return ik.CartToJnt(a, f, b); }
};

struct Lma {
  KDL::ChainIkSolverPos_LMA ik;
  explicit Lma(Cell& c) : ik(c.chain, lmaWeights(), 1e-7) {}
  int operator()(const KDL::JntArray& a, const KDL::Frame& f, KDL::JntArray& b) { return ik.CartToJnt(a, f, b); }
};

template <typename Solver>
void randomWithKdl(benchmark::State& state) {
  Cell& c = cell();
  Solver solve(c);
  std::mt19937 rng(1);
  double out[6];
  std::size_t i = 0;
  long solved = 0, tried = 0;
  for (auto _ : state) {
    solved += withRestarts(c, toKdl(c.targets[i]), c.targets[i], kHome.data(), solve, rng, out);
    ++tried;
    i = (i + 1) % c.targets.size();
  }
  reportSuccess(state, solved, tried);
}

void BM_IK_KDL_NR_JL_Random(benchmark::State& state) { randomWithKdl<NrJl>(state); }
BENCHMARK(BM_IK_KDL_NR_JL_Random)->Unit(benchmark::kMicrosecond);

void BM_IK_KDL_LMA_Random(benchmark::State& state) { randomWithKdl<Lma>(state); }
BENCHMARK(BM_IK_KDL_LMA_Random)->Unit(benchmark::kMicrosecond);

// --- tracking: each pose of the line seeded by the previous solution ---

void BM_IK_ClosedForm_Tracking(benchmark::State& state) {
  Cell& c = cell();
  std::vector<double> q = c.track_start;
  double out[6];
  std::size_t i = 1;
  long solved = 0, tried = 0;
  for (auto _ : state) {
    if (c.closed_form->solve(c.track[i], q.data(), kRestartBudget, nullptr, out)) {
      ++solved;
      q.assign(out, out + 6);
    }
    ++tried;
    if (++i == c.track.size()) {
      i = 1;
      q = c.track_start;
    }
  }
  reportSuccess(state, solved, tried);
}
BENCHMARK(BM_IK_ClosedForm_Tracking);

template <typename Solver>
void trackingWithKdl(benchmark::State& state) {
  Cell& c = cell();
  Solver solve(c);
  std::mt19937 rng(1);
  std::vector<double> q = c.track_start;
  double out[6];
  std::size_t i = 1;
  long solved = 0, tried = 0;
  for (auto _ : state) {
    if (withRestarts(c, toKdl(c.track[i]), c.track[i], q.data(), solve, rng, out)) {
      ++solved;
      q.assign(out, out + 6);
    }
    ++tried;
    if (++i == c.track.size()) {
      i = 1;
      q = c.track_start;
    }
  }
  reportSuccess(state, solved, tried);
}

void BM_IK_KDL_NR_JL_Tracking(benchmark::State& state) { trackingWithKdl<NrJl>(state); }
BENCHMARK(BM_IK_KDL_NR_JL_Tracking);

void BM_IK_KDL_LMA_Tracking(benchmark::State& state) { trackingWithKdl<Lma>(state); }
BENCHMARK(BM_IK_KDL_LMA_Tracking);

// --- cartesian path: 1 m at eef_step 0.01, IK of every step and time parameterisation ---

void BM_CartesianPath_1m(benchmark::State& state) {
  Cell& c = cell();
  moveit::core::RobotState start(c.model);
  start.setJointGroupPositions(c.group, c.track_start);
  const std::vector<geometry_msgs::Pose> waypoints = {velantor::test::toPose(c.track.back())};
  velantor::platform::JointPath path;
  trajectory_msgs::JointTrajectory traj;
  double fraction = 0.0;
  for (auto _ : state) {
    fraction = velantor::platform::computeCartesianPath(start, c.group, waypoints, 0.01, 0.0, path);
    velantor::platform::timeParameterize(c.group, path, velantor::platform::TimingLimits(), traj);
    benchmark::DoNotOptimize(traj.points.data());
  }
  state.counters["fraction"] = fraction;
  state.counters["points"] = static_cast<double>(path.size());
  // Time per interpolated step (per waypoint of the dense path).
  state.counters["per_step"] =
      benchmark::Counter(static_cast<double>(path.size() - 1),
                         benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_CartesianPath_1m)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
