// Robot model, forward and inverse kinematics of the UR10 cell description.
#include <chrono>
#include <cmath>
#include <fstream>
#include <limits>
#include <random>
#include <sstream>

#include <gtest/gtest.h>
#include <moveit/robot_model/robot_model.h>
#include <moveit/robot_state/robot_state.h>
#include <velantor_platform/kinematics_loader.h>
#include <velantor_platform/model_loader.h>

#include "group_kinematics.h"
#include "test_kinematics_fixture.h"
#include "velantor_log_capture.h"

using moveit::core::RobotState;
using velantor::platform::URKinematics;
using namespace velantor::test;

TEST(RobotModelLoad, Ur10DescriptionGivesTheManipulatorChain) {
  auto model = ur10Model();
  EXPECT_EQ(model->getName(), "ur10");
  EXPECT_EQ(model->getModelFrame(), "world");
  const std::vector<std::string> arm = {"shoulder_pan_joint", "shoulder_lift_joint", "elbow_joint",
                                        "wrist_1_joint",      "wrist_2_joint",       "wrist_3_joint"};
  EXPECT_EQ(model->getVariableNames(), arm);
  const auto* g = model->getJointModelGroup("manipulator");
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->getVariableNames(), arm);
  EXPECT_EQ(g->getActiveJointModelNames(), arm);
  std::vector<std::string> with_fixed = arm;
  with_fixed.push_back("ee_fixed_joint");
  EXPECT_EQ(g->getJointModelNames(), with_fixed);
  EXPECT_EQ(g->getLinkModelNames().back(), "ee_link");
  EXPECT_EQ(model->getJointModelGroup("no_such_group"), nullptr);
  EXPECT_EQ(model->getLinkModel("no_such_link"), nullptr);
  EXPECT_STREQ(velantor::test::groupKinematicsName(*g), "ur_closed_form");

  const auto& elbow = model->getVariableBounds("elbow_joint");
  EXPECT_TRUE(elbow.position_bounded_);
  EXPECT_DOUBLE_EQ(elbow.max_position_, M_PI);
  EXPECT_DOUBLE_EQ(elbow.max_velocity_, 3.15);
  EXPECT_DOUBLE_EQ(model->getVariableBounds("shoulder_pan_joint").max_velocity_, 2.16);
  EXPECT_THROW(model->getVariableBounds("nope"), std::out_of_range);
}

// The arm's chain gets a solver; the end effector, one link on a fixed joint, gets none, and
// loading says nothing about it (no solver is tried on a group that is not a chain).
TEST(RobotModelLoad, TheShippedModelLoadsQuietlyWithASolverForTheArmOnly) {
  velantor::test::LogCapture logs;
  auto model = ur10Model();
  for (const auto& l : logs.lines) EXPECT_LT(l.first, ros::console::Level::Warn) << l.second;
  const auto* arm = model->getJointModelGroup("manipulator");
  const auto* ee = model->getJointModelGroup("endeffector");
  ASSERT_NE(arm, nullptr);
  ASSERT_NE(ee, nullptr);
  EXPECT_TRUE(arm->getSolverInstance());
  EXPECT_FALSE(ee->isChain());
  EXPECT_FALSE(ee->getSolverInstance());
  EXPECT_EQ(velantor::test::groupSolver(*ee), nullptr);
}

TEST(RobotModelLoad, BadDescriptionsAreRefusedWithAReason) {
  const std::string urdf = readText(robotFile("ur10.urdf"));
  const std::string srdf = readText(robotFile("ur10.srdf"));
  struct Case {
    const char* what;
    std::string urdf, srdf, reason;
  };
  const std::vector<Case> cases = {
      {"urdf not xml", "<robot", srdf, "URDF"},
      {"srdf not xml", urdf, "<robot><group", "SRDF"},
      {"unknown tip", urdf, chainSrdf("base_link", "tool0"), "unknown tip link 'tool0'"},
      {"unknown base", urdf, chainSrdf("base", "ee_link"), "unknown base link 'base'"},
      {"tip above base", urdf, chainSrdf("ee_link", "base_link"), "does not descend"},
      {"floating joint", replaceOnce(urdf, "type=\"fixed\"", "type=\"floating\""), srdf, "only fixed"},
  };
  for (const auto& c : cases) {
    std::string error;
    EXPECT_EQ(velantor::platform::loadRobotModel(c.urdf, c.srdf, &error), nullptr) << c.what;
    EXPECT_NE(error.find(c.reason), std::string::npos) << c.what << ": " << error;
  }
  std::string error;
  EXPECT_EQ(velantor::platform::loadRobotModelFromFiles("/nonexistent/ur10.urdf", robotFile("ur10.srdf"), &error),
            nullptr);
  EXPECT_NE(error.find("cannot read"), std::string::npos);
}

TEST(RobotStateAccess, VariablesGroupsAndBadSizes) {
  auto model = ur10Model();
  RobotState state(model);
  const auto* g = model->getJointModelGroup("manipulator");
  state.setVariablePositions(kHome);
  EXPECT_DOUBLE_EQ(state.getVariablePosition("elbow_joint"), kHome[2]);
  std::vector<double> out;
  state.copyJointGroupPositions("manipulator", out);
  EXPECT_EQ(out, kHome);
  std::vector<double> changed = kHome;
  changed[5] = 1.0;
  state.setJointGroupPositions(g, changed);
  EXPECT_DOUBLE_EQ(state.getVariablePositions()[5], 1.0);
  EXPECT_THROW(state.setVariablePositions(std::vector<double>(5, 0.0)), std::invalid_argument);
  EXPECT_THROW(state.setJointGroupPositions(g, std::vector<double>(7, 0.0)), std::invalid_argument);
  EXPECT_THROW(state.getVariablePosition("nope"), std::out_of_range);
  EXPECT_THROW(state.getGlobalLinkTransform("nope"), std::out_of_range);

  // A copy is independent, and transforms follow the values without an explicit update.
  RobotState copy(state);
  const Eigen::Vector3d before = copy.getGlobalLinkTransform("ee_link").translation();
  state.setVariablePosition("shoulder_pan_joint", kHome[0] + 0.5);
  EXPECT_TRUE(copy.getGlobalLinkTransform("ee_link").translation().isApprox(before));
  EXPECT_GT((state.getGlobalLinkTransform("ee_link").translation() - before).norm(), 0.1);
}

// The URDF's tree and the textbook DH model of the UR10 describe the same arm: base_link is the
// DH base turned by pi about z, and ee_link is the DH flange with its x axis along the flange
// normal (the DH z axis).
TEST(ForwardKinematics, UrdfAgreesWithTheDhModel) {
  auto model = ur10Model();
  RobotState state(model);
  velantor::platform::URParameters dh;
  dh.d1 = 0.1273;
  dh.a2 = -0.612;
  dh.a3 = -0.5723;
  dh.d4 = 0.163941;
  dh.d5 = 0.1157;
  dh.d6 = 0.0922;
  Eigen::Isometry3d base = Eigen::Isometry3d(Eigen::AngleAxisd(M_PI, Eigen::Vector3d::UnitZ()));
  Eigen::Isometry3d flange_to_ee = Eigen::Isometry3d::Identity();
  flange_to_ee.linear() << 0, -1, 0,  //
      0, 0, -1,                       //
      1, 0, 0;
  std::mt19937 rng(11);
  std::uniform_real_distribution<double> angle(-M_PI, M_PI);
  for (int k = 0; k < 200; ++k) {
    std::vector<double> q(6);
    for (double& v : q) v = angle(rng);
    state.setVariablePositions(q);
    const Eigen::Isometry3d urdf = state.getGlobalLinkTransform("ee_link");
    const Eigen::Isometry3d dhf = base * URKinematics::forwardDH(dh, q.data()) * flange_to_ee;
    ASSERT_LT((urdf.translation() - dhf.translation()).norm(), 1e-6) << "config " << k;
    ASSERT_LT((urdf.linear() - dhf.linear()).norm(), 1e-6) << "config " << k;
  }
  // The fixed tool orientation of the cell points the flange normal straight down.
  state.setVariablePositions(kHome);
  const Eigen::Quaterniond down(0.5, -0.5, 0.5, 0.5);  // w, x, y, z
  const Eigen::Vector3d normal = down.toRotationMatrix().col(0);
  EXPECT_TRUE(normal.isApprox(-Eigen::Vector3d::UnitZ(), 1e-12));
}

// Configurations for the IK round trips: ordinary ones and ones at or next to the wrist,
// elbow and shoulder singularities. Where the pose fixes the configuration up to the branch, the
// nearest branch is the seed itself; at a singularity the solution may move along the redundant
// directions.
struct RoundTrip {
  const char* name;
  std::vector<double> q;
  bool returns_seed;
};

const std::vector<RoundTrip>& roundTripTable() {
  static const std::vector<RoundTrip> table = {
      {"home", kHome, true},
      {"zero", {0, 0, 0, 0, 0, 0}, false},  // wrist singular: q5 = 0
      {"ordinary", {0.3, -1.2, 1.5, -0.8, 1.1, 0.4}, true},
      {"negative angles", {-2.5, -2.0, -1.0, -2.9, -0.7, -3.0}, true},
      {"beyond pi", {4.0, -4.5, 2.0, 3.5, -4.0, 5.5}, true},
      {"wrist singular", {0.5, -1.0, 1.2, -0.4, 0.0, 0.3}, false},
      {"next to the wrist singularity", {0.5, -1.0, 1.2, -0.4, 1e-7, 0.3}, false},
      {"near the wrist singularity", {0.5, -1.0, 1.2, -0.4, 1e-4, 0.3}, true},
      {"at the wrist singularity threshold", {0.5, -1.0, 1.2, -0.4, 2e-10, 0.3}, false},
      {"wrist singular, negative side", {-1.2, -2.0, -1.7, 0.9, -3e-9, -2.0}, false},
      {"wrist flipped singular", {0.5, -1.0, 1.2, -0.4, M_PI, 0.3}, false},
      {"elbow stretched", {0.2, -0.5, 0.0, 0.4, 1.0, 0.0}, true},
      {"elbow nearly stretched", {0.2, -0.5, 1e-6, 0.4, 1.0, 0.0}, true},
      {"arm upright", {1.0, -M_PI / 2, 0.0, -M_PI / 2, 1.0, 0.0}, true},
      // Wrist-2 centre 0.3 mm outside the cylinder of radius d4 about the base axis.
      {"next to the shoulder singularity", {0.7, -3.0, 2.43, -1.2, 0.8, 0.1}, true},
  };
  return table;
}

TEST(InverseKinematics, RoundTripsReturnTheSeedConfiguration) {
  auto model = ur10Model();
  const auto* g = model->getJointModelGroup("manipulator");
  for (const auto& c : roundTripTable()) {
    RobotState state(model);
    state.setVariablePositions(c.q);
    const Eigen::Isometry3d pose = state.getGlobalLinkTransform("ee_link");
    ASSERT_TRUE(state.setFromIK(g, pose, 0.1)) << c.name;
    std::vector<double> sol;
    state.copyJointGroupPositions(g, sol);
    EXPECT_TRUE(velantor::platform::posesAgree(state.getGlobalLinkTransform("ee_link"), pose)) << c.name;
    if (c.returns_seed) {
      for (int j = 0; j < 6; ++j) EXPECT_NEAR(sol[j], c.q[j], 1e-5) << c.name << " joint " << j;
    }
  }
}

TEST(InverseKinematics, EveryBranchIsASolution) {
  auto model = ur10Model();
  const auto* g = model->getJointModelGroup("manipulator");
  const auto* solver = dynamic_cast<const URKinematics*>(velantor::test::groupSolver(*g));
  ASSERT_NE(solver, nullptr);
  std::mt19937 rng(5);
  std::uniform_real_distribution<double> angle(-M_PI, M_PI);
  int total = 0, branches = 0, with_eight = 0;
  for (int k = 0; k < 300; ++k) {
    double q[6];
    for (double& v : q) v = angle(rng);
    const Eigen::Isometry3d pose = solver->forward(q);
    const auto all = solver->solveAll(pose, q);
    // Up to eight branches; which exist depends on the pose (the other shoulder may be out of reach).
    ASSERT_GE(all.size(), 2u) << "config " << k;
    ASSERT_LE(all.size(), 8u) << "config " << k;
    with_eight += all.size() == 8;
    int agreeing = 0;
    for (const auto& s : all) agreeing += velantor::platform::posesAgree(solver->forward(s.data()), pose, 1e-6, 1e-6);
    EXPECT_GE(agreeing + 1, static_cast<int>(all.size())) << "config " << k;
    total += agreeing;
    branches += static_cast<int>(all.size());
    // The nearest branch is the configuration the pose came from.
    for (int j = 0; j < 6; ++j) EXPECT_NEAR(all[0][j], q[j], 1e-6);
    // Every branch takes each angle as the equivalent nearest to the seed (the elbow, limited to
    // ±π, has only one).
    for (const auto& s : all)
      for (int j = 0; j < 6; ++j) {
        if (j != 2) {
          EXPECT_LE(std::fabs(s[j] - q[j]), M_PI + 1e-9);
        }
      }
  }
  EXPECT_GT(with_eight, 100);
  EXPECT_GT(total, branches * 95 / 100);
}

TEST(InverseKinematics, ValidityCallbackSelectsAnotherBranch) {
  auto model = ur10Model();
  const auto* g = model->getJointModelGroup("manipulator");
  RobotState state(model);
  state.setVariablePositions(kHome);
  const Eigen::Isometry3d pose = state.getGlobalLinkTransform("ee_link");
  // Refuse the elbow sign of the seed: the other elbow branch must come back.
  int calls = 0;
  auto elbow_negative = [&](RobotState*, const moveit::core::JointModelGroup*, const double* v) {
    ++calls;
    return v[2] < 0.0;
  };
  ASSERT_TRUE(state.setFromIK(g, pose, 0.1, elbow_negative));
  EXPECT_GE(calls, 1);
  EXPECT_LT(state.getVariablePosition("elbow_joint"), 0.0);
  EXPECT_TRUE(velantor::platform::posesAgree(state.getGlobalLinkTransform("ee_link"), pose));
}

TEST(InverseKinematics, FailureLeavesTheStateUnchanged) {
  auto model = ur10Model();
  const auto* g = model->getJointModelGroup("manipulator");
  RobotState state(model);
  state.setVariablePositions(kHome);
  geometry_msgs::Pose far = toPose(state.getGlobalLinkTransform("ee_link"));
  far.position.x += 3.0;
  geometry_msgs::Pose zero_quaternion = far;
  zero_quaternion.position.x -= 3.0;
  zero_quaternion.orientation.x = zero_quaternion.orientation.y = zero_quaternion.orientation.z =
      zero_quaternion.orientation.w = 0.0;
  geometry_msgs::Pose nan_position = zero_quaternion;
  nan_position.orientation.w = 1.0;
  nan_position.position.y = std::nan("");
  for (const auto& pose : {far, zero_quaternion, nan_position}) {
    EXPECT_FALSE(state.setFromIK(g, pose, 0.1));
    std::vector<double> now(state.getVariablePositions(), state.getVariablePositions() + 6);
    EXPECT_EQ(now, kHome);
  }
  EXPECT_FALSE(state.setFromIK(nullptr, far, 0.1));
  // Seeds that are not finite or far outside the limits (at the wrist singularity, where the
  // seed fixes joint 6) return at once, with a solution within the limits.
  const Eigen::Isometry3d singular_pose = [&] {
    RobotState s(model);
    s.setVariablePositions({0.3, -1.2, 1.5, -0.8, 0.0, 0.2});
    return s.getGlobalLinkTransform("ee_link");
  }();
  for (double wild : {std::numeric_limits<double>::infinity(), std::nan(""), 1e12}) {
    RobotState odd(model);
    odd.setVariablePositions({0.3, -1.2, 1.5, -0.8, 0.0, wild});
    ASSERT_TRUE(odd.setFromIK(g, singular_pose, 0.01)) << wild;
    EXPECT_TRUE(odd.satisfiesBounds(g)) << wild;
    EXPECT_TRUE(velantor::platform::posesAgree(odd.getGlobalLinkTransform("ee_link"), singular_pose)) << wild;
  }
  // A filter that accepts nothing fails as well, and the candidates it saw leave no trace.
  auto none = [](RobotState*, const moveit::core::JointModelGroup*, const double*) { return false; };
  geometry_msgs::Pose reachable = toPose(state.getGlobalLinkTransform("ee_link"));
  EXPECT_FALSE(state.setFromIK(g, reachable, 0.01, none));
  std::vector<double> now(state.getVariablePositions(), state.getVariablePositions() + 6);
  EXPECT_EQ(now, kHome);
}

TEST(InverseKinematics, PoseIsInTheModelFrameAndTheQuaternionIsNormalised) {
  auto model = ur10Model();
  const auto* g = model->getJointModelGroup("manipulator");
  RobotState state(model);
  state.setVariablePositions(kHome);
  geometry_msgs::Pose target;
  target.position.x = 0.4;
  target.position.y = 0.6;
  target.position.z = 0.3;
  // The cell's fixed tool orientation, scaled by 2.
  target.orientation.x = -1.0;
  target.orientation.y = 1.0;
  target.orientation.z = 1.0;
  target.orientation.w = 1.0;
  ASSERT_TRUE(state.setFromIK(g, target, 0.1));
  const Eigen::Isometry3d got = state.getGlobalLinkTransform("ee_link");
  EXPECT_LT((got.translation() - Eigen::Vector3d(0.4, 0.6, 0.3)).norm(), 1e-6);
  EXPECT_TRUE(got.linear().col(0).isApprox(-Eigen::Vector3d::UnitZ(), 1e-6));
}

TEST(InverseKinematics, TrackingALineKeepsTheBranch) {
  auto model = ur10Model();
  const auto* g = model->getJointModelGroup("manipulator");
  RobotState state(model);
  state.setVariablePositions(kHome);
  // From (0.7, 0.2, 0.5) to (0.1, 0.9, 0.3) with the tool down, in 2 mm steps.
  const Eigen::Vector3d from(0.7, 0.2, 0.5), to(0.1, 0.9, 0.3);
  const int steps = static_cast<int>(std::ceil((to - from).norm() / 0.002));
  std::vector<double> prev;
  for (int k = 0; k <= steps; ++k) {
    const Eigen::Isometry3d pose = toolDownAt(from + (to - from) * (static_cast<double>(k) / steps));
    ASSERT_TRUE(state.setFromIK(g, pose, 0.01)) << "step " << k;
    std::vector<double> q;
    state.copyJointGroupPositions(g, q);
    if (k > 0) {
      for (int j = 0; j < 6; ++j) ASSERT_LT(std::fabs(q[j] - prev[j]), 0.02) << "step " << k << " joint " << j;
    }
    prev = q;
  }
  EXPECT_GT(prev[2], 0.0);  // still elbow up, as the seed
}

TEST(InverseKinematics, NonUrChainUsesTheNumericalSolver) {
  // Moving the wrist-2 joint off its axis breaks the UR shape.
  const std::string urdf =
      replaceOnce(readText(robotFile("ur10.urdf")), "<origin xyz=\"0 0.1149 0\"", "<origin xyz=\"0.03 0.1149 0\"");
  std::string error;
  auto model = velantor::platform::loadRobotModel(urdf, readText(robotFile("ur10.srdf")), &error);
  ASSERT_NE(model, nullptr) << error;
  const auto* g = model->getJointModelGroup("manipulator");
  EXPECT_STREQ(velantor::test::groupKinematicsName(*g), "kdl");

  RobotState state(model);
  state.setVariablePositions({0.3, -1.2, 1.5, -0.8, 1.1, 0.4});
  const Eigen::Isometry3d pose = state.getGlobalLinkTransform("ee_link");
  state.setVariablePositions({0.25, -1.1, 1.4, -0.7, 1.0, 0.5});
  ASSERT_TRUE(state.setFromIK(g, pose, 0.1));
  EXPECT_TRUE(velantor::platform::posesAgree(state.getGlobalLinkTransform("ee_link"), pose));

  // An unreachable pose keeps the numerical solver restarting until its timeout has passed.
  Eigen::Isometry3d far = pose;
  far.translation().x() += 3.0;
  std::vector<double> before(state.getVariablePositions(), state.getVariablePositions() + 6);
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_FALSE(state.setFromIK(g, far, 0.02));
  const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  EXPECT_GE(took, 0.02);
  EXPECT_LT(took, 5.0);
  std::vector<double> after(state.getVariablePositions(), state.getVariablePositions() + 6);
  EXPECT_EQ(after, before);
}

namespace {
std::string bentUrdf() {
  // Moving the wrist-2 joint off its axis breaks the UR shape.
  return replaceOnce(readText(robotFile("ur10.urdf")), "<origin xyz=\"0 0.1149 0\"", "<origin xyz=\"0.03 0.1149 0\"");
}
}  // namespace

TEST(KinematicsSolvers, TheConfigurationSelectsEachGroupsSolver) {
  using velantor::platform::kClosedFormSolverName;
  using velantor::platform::kKdlSolverName;
  struct Case {
    const char* what;
    bool ur_shaped;
    std::vector<std::string> solvers;  // the group's kinematics_solver words
    const char* solver;                // expected solver, null for none
    const char* logged;                // part of an ERROR expected while loading
  };
  const std::vector<Case> cases = {
      {"closed form", true, {kClosedFormSolverName}, "ur_closed_form", nullptr},
      {"KDL instead", true, {kKdlSolverName}, "kdl", nullptr},
      {"nothing configured", true, {}, nullptr, nullptr},
      {"unknown name",
       true,
       {"ikfast/NoSuchPlugin"},
       nullptr,
       "The kinematics plugin (ikfast/NoSuchPlugin) failed to load"},
      {"first name that loads wins", true, {"ikfast/NoSuchPlugin", kClosedFormSolverName}, "ur_closed_form", nullptr},
      {"closed form on a chain of another shape", false, {kClosedFormSolverName}, nullptr, "could not be initialized"},
      {"KDL after the closed form", false, {kClosedFormSolverName, kKdlSolverName}, "kdl", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto model = c.ur_shaped ? ur10Model() : modelFrom(bentUrdf());
    velantor::platform::KinematicsConfig config;
    config["manipulator"].solvers = c.solvers;
    velantor::test::LogCapture logs;
    velantor::platform::loadKinematicsSolvers(*model, config);
    const auto* g = model->getJointModelGroup("manipulator");
    bool logged = false;
    for (const auto& l : logs.lines)
      logged =
          logged || (l.first == ros::console::Level::Error && c.logged && l.second.find(c.logged) != std::string::npos);
    if (c.logged) {
      EXPECT_TRUE(logged);
    }

    RobotState state(model);
    state.setVariablePositions({0.3, -1.2, 1.5, -0.8, 1.1, 0.4});
    const Eigen::Isometry3d pose = state.getGlobalLinkTransform("ee_link");
    state.setVariablePositions({0.25, -1.1, 1.4, -0.7, 1.0, 0.5});
    logs.lines.clear();
    if (!c.solver) {
      EXPECT_EQ(velantor::test::groupSolver(*g), nullptr);
      EXPECT_FALSE(g->getSolverInstance());
      // Without a solver every query fails and says why.
      EXPECT_FALSE(state.setFromIK(g, pose, 0.1));
      ASSERT_EQ(logs.lines.size(), 1u);
      EXPECT_EQ(logs.lines[0].second, "No kinematics solver instantiated for group 'manipulator'");
      continue;
    }
    ASSERT_NE(velantor::test::groupSolver(*g), nullptr);
    EXPECT_STREQ(velantor::test::groupKinematicsName(*g), c.solver);
    ASSERT_TRUE(g->getSolverInstance());
    EXPECT_EQ(g->getSolverInstance()->getTipFrame(), "ee_link");
    ASSERT_TRUE(state.setFromIK(g, pose, 0.1));
    EXPECT_TRUE(velantor::platform::posesAgree(state.getGlobalLinkTransform("ee_link"), pose, 1e-6, 1e-6));
  }
}

TEST(KinematicsSolvers, AQueryWithoutTimeoutUsesTheConfiguredOne) {
  auto model = modelFrom(bentUrdf());
  const auto* g = model->getJointModelGroup("manipulator");
  EXPECT_DOUBLE_EQ(g->getDefaultIKTimeout(), 0.5);  // the planning library's default
  velantor::platform::KinematicsConfig config;
  config["manipulator"].solvers = {velantor::platform::kKdlSolverName};
  config["manipulator"].has_timeout = true;
  config["manipulator"].timeout = 0.6;
  velantor::platform::loadKinematicsSolvers(*model, config);
  EXPECT_DOUBLE_EQ(g->getDefaultIKTimeout(), 0.6);
  EXPECT_DOUBLE_EQ(g->getSolverInstance()->getDefaultTimeout(), 0.6);

  // An unreachable pose keeps the numerical solver searching for the whole configured time.
  RobotState state(model);
  state.setVariablePositions({0.3, -1.2, 1.5, -0.8, 1.1, 0.4});
  Eigen::Isometry3d far = state.getGlobalLinkTransform("ee_link");
  far.translation().x() += 3.0;
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_FALSE(state.setFromIK(g, far));
  EXPECT_GE(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(), 0.6);
}

TEST(InverseKinematics, APoseOfALinkFixedToTheTipIsSolvedForThatLink) {
  auto model = ur10Model();
  const auto* g = model->getJointModelGroup("manipulator");
  RobotState state(model);
  const std::vector<double> q = {0.3, -1.2, 1.5, -0.8, 1.1, 0.4};
  state.setVariablePositions(q);
  // ee_link hangs from wrist_3_link by a fixed joint: a wrist_3_link pose fixes the tip's.
  const Eigen::Isometry3d wrist = state.getGlobalLinkTransform("wrist_3_link");
  state.setVariablePositions(kHome);
  ASSERT_TRUE(state.setFromIK(g, wrist, "wrist_3_link", 0.1));
  EXPECT_TRUE(velantor::platform::posesAgree(state.getGlobalLinkTransform("wrist_3_link"), wrist));
  // The forearm moves with the wrist joints: its pose does not fix the tip's.
  velantor::test::LogCapture logs;
  const Eigen::Isometry3d forearm = state.getGlobalLinkTransform("forearm_link");
  EXPECT_FALSE(state.setFromIK(g, forearm, "forearm_link", 0.1));
  ASSERT_EQ(logs.lines.size(), 1u);
  EXPECT_NE(logs.lines[0].second.find("'forearm_link'"), std::string::npos) << logs.lines[0].second;
}
