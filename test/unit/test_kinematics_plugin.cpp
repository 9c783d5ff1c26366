// The closed-form UR solver as a kinematics plugin: created by class_loader from the built
// library through the base type, described by the package's plugin description, answering as
// the robot state's inverse kinematics does, and honouring the plugin interface's options.
#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <tinyxml2.h>
#include <vector>

#include <class_loader/class_loader.hpp>
#include <gtest/gtest.h>
#include <moveit/kinematics_base/kinematics_base.h>
#include <moveit/robot_state/robot_state.h>
#include <velantor_platform/kinematics_loader.h>

#include "kinematics_plugin.h"
#include "test_kinematics_fixture.h"

using moveit::core::RobotState;
using namespace velantor::test;

namespace {

const char* const kPluginClass = "velantor::kinematics::URClosedFormKinematicsPlugin";

// Pose of ee_link in base_link, the frame the plugin works in.
geometry_msgs::Pose tipInBase(RobotState& s) {
  return toPose(s.getGlobalLinkTransform("base_link").inverse() * s.getGlobalLinkTransform("ee_link"));
}

std::vector<double> groupValues(const RobotState& s, const moveit::core::JointModelGroup* g) {
  std::vector<double> v;
  s.copyJointGroupPositions(g, v);
  return v;
}

double largestDifference(const std::vector<double>& a, const std::vector<double>& b) {
  double d = 0.0;
  for (size_t i = 0; i < a.size() && i < b.size(); ++i) d = std::max(d, std::fabs(a[i] - b[i]));
  return a.size() == b.size() ? d : INFINITY;
}

std::string attribute(const tinyxml2::XMLElement* e, const char* name) {
  const char* v = e ? e->Attribute(name) : nullptr;
  return v ? v : "";
}

}  // namespace

TEST(KinematicsPlugin, TheBuiltLibraryProvidesTheDescribedClass) {
  // The description: the library that is built, the class it registers, the solver name that a
  // kinematics configuration selects, and the export that makes the planning library find it.
  tinyxml2::XMLDocument description;
  ASSERT_EQ(description.LoadFile(VELANTOR_SOURCE_DIR "/velantor_kinematics_plugins.xml"), tinyxml2::XML_SUCCESS);
  const tinyxml2::XMLElement* library = description.FirstChildElement("library");
  const std::string built = VELANTOR_KINEMATICS_PLUGIN;
  const std::string stem = built.substr(built.rfind('/') + 1, built.rfind('.') - built.rfind('/') - 1);
  EXPECT_EQ(attribute(library, "path"), "lib/" + stem);
  const tinyxml2::XMLElement* cls = library ? library->FirstChildElement("class") : nullptr;
  EXPECT_EQ(attribute(cls, "name"), velantor::platform::kClosedFormSolverName);
  EXPECT_EQ(attribute(cls, "type"), kPluginClass);
  EXPECT_EQ(attribute(cls, "base_class_type"), "kinematics::KinematicsBase");

  tinyxml2::XMLDocument package;
  ASSERT_EQ(package.LoadFile(VELANTOR_SOURCE_DIR "/package.xml"), tinyxml2::XML_SUCCESS);
  const tinyxml2::XMLElement* exp = package.FirstChildElement("package")->FirstChildElement("export");
  EXPECT_EQ(attribute(exp ? exp->FirstChildElement("moveit_core") : nullptr, "plugin"),
            "${prefix}/velantor_kinematics_plugins.xml");

  // The library, loaded as the plugin loader loads it, creates the class through the base type.
  auto model = ur10Model();
  const auto* g = model->getJointModelGroup("manipulator");
  class_loader::ClassLoader loader(built);
  const std::vector<std::string> classes = loader.getAvailableClasses<::kinematics::KinematicsBase>();
  EXPECT_NE(std::find(classes.begin(), classes.end(), kPluginClass), classes.end());
  {
    std::shared_ptr<::kinematics::KinematicsBase> solver =
        loader.createInstance<::kinematics::KinematicsBase>(kPluginClass);
    ASSERT_TRUE(solver);
    ASSERT_TRUE(solver->initialize(*model, "manipulator", "base_link", {"ee_link"}, 0.005));
    EXPECT_EQ(solver->getJointNames(), g->getVariableNames());
    EXPECT_EQ(solver->getTipFrame(), "ee_link");
    EXPECT_EQ(solver->getBaseFrame(), "base_link");

    // Its answers are those of the robot state's inverse kinematics from the same seed.
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> angle(-M_PI, M_PI), nudge(-0.3, 0.3);
    for (int k = 0; k < 50; ++k) {
      SCOPED_TRACE(k);
      RobotState state(model);
      std::vector<double> q(6), seed(6);
      for (int j = 0; j < 6; ++j) q[j] = angle(rng);
      state.setJointGroupPositions(g, q);
      const geometry_msgs::Pose pose = tipInBase(state);
      const Eigen::Isometry3d world_pose = state.getGlobalLinkTransform("ee_link");
      for (int j = 0; j < 6; ++j) seed[j] = q[j] + nudge(rng);

      std::vector<double> solution;
      moveit_msgs::MoveItErrorCodes error;
      ASSERT_TRUE(solver->searchPositionIK(pose, seed, 0.01, solution, error));
      EXPECT_EQ(error.val, moveit_msgs::MoveItErrorCodes::SUCCESS);
      state.setJointGroupPositions(g, seed);
      ASSERT_TRUE(state.setFromIK(g, world_pose, 0.01));
      EXPECT_LT(largestDifference(solution, groupValues(state, g)), 1e-12);

      std::vector<geometry_msgs::Pose> fk;
      ASSERT_TRUE(solver->getPositionFK({"ee_link"}, solution, fk));
      ASSERT_EQ(fk.size(), 1u);
      Eigen::Isometry3d got;
      ASSERT_TRUE(velantor::platform::poseToIsometry(fk[0], &got));
      Eigen::Isometry3d want;
      ASSERT_TRUE(velantor::platform::poseToIsometry(pose, &want));
      EXPECT_TRUE(velantor::platform::posesAgree(got, want, 1e-9, 1e-8));
    }
  }
}

TEST(KinematicsPlugin, SearchHonoursTheCallbackAndTheConsistencyLimits) {
  auto model = ur10Model();
  const auto* g = model->getJointModelGroup("manipulator");
  velantor::kinematics::URClosedFormKinematicsPlugin solver;
  ASSERT_TRUE(solver.initialize(*model, "manipulator", "base_link", {"ee_link"}, 0.005));
  RobotState state(model);
  state.setJointGroupPositions(g, kHome);
  const geometry_msgs::Pose pose = tipInBase(state);
  std::vector<double> solution;
  moveit_msgs::MoveItErrorCodes error;

  // Nearest the seed without options: the seed's own configuration.
  ASSERT_TRUE(solver.getPositionIK(pose, kHome, solution, error));
  EXPECT_LT(largestDifference(solution, kHome), 1e-9);

  // A callback that refuses the seed's elbow sign gets the other elbow branch.
  int calls = 0;
  auto elbowDown = [&](const geometry_msgs::Pose&, const std::vector<double>& q, moveit_msgs::MoveItErrorCodes& e) {
    ++calls;
    e.val = q[2] < 0.0 ? moveit_msgs::MoveItErrorCodes::SUCCESS : moveit_msgs::MoveItErrorCodes::NO_IK_SOLUTION;
  };
  ASSERT_TRUE(solver.searchPositionIK(pose, kHome, 0.01, solution, elbowDown, error));
  EXPECT_LT(solution[2], 0.0);
  EXPECT_GE(calls, 2);
  auto none = [](const geometry_msgs::Pose&, const std::vector<double>&, moveit_msgs::MoveItErrorCodes& e) {
    e.val = moveit_msgs::MoveItErrorCodes::NO_IK_SOLUTION;
  };
  EXPECT_FALSE(solver.searchPositionIK(pose, kHome, 0.01, solution, none, error));
  EXPECT_EQ(error.val, moveit_msgs::MoveItErrorCodes::NO_IK_SOLUTION);

  // Consistency limits: solutions farther from the seed than the limits do not count.
  std::vector<double> off = kHome;
  off[0] += 0.2;
  EXPECT_FALSE(solver.searchPositionIK(pose, off, 0.01, std::vector<double>(6, 0.1), solution, error));
  EXPECT_TRUE(solver.searchPositionIK(pose, off, 0.01, std::vector<double>(6, 0.3), solution, error));
  EXPECT_LT(largestDifference(solution, kHome), 1e-9);
  // Seeds and limits of the wrong length are refused.
  EXPECT_FALSE(solver.searchPositionIK(pose, std::vector<double>(5, 0.0), 0.01, solution, error));
  EXPECT_FALSE(solver.searchPositionIK(pose, kHome, 0.01, std::vector<double>(3, 1.0), solution, error));
}

TEST(KinematicsPlugin, InitialisationRefusesWhatItCannotServe) {
  auto model = ur10Model();
  // Moving the wrist-2 joint off its axis breaks the UR shape; the numerical solver still serves.
  auto bent = modelFrom(
      replaceOnce(readText(robotFile("ur10.urdf")), "<origin xyz=\"0 0.1149 0\"", "<origin xyz=\"0.03 0.1149 0\""));
  struct Case {
    const char* what;
    const moveit::core::RobotModel* model;
    std::string group, base, tip;
  };
  const std::vector<Case> cases = {
      {"unknown group", model.get(), "arm", "base_link", "ee_link"},
      {"poses in another frame", model.get(), "manipulator", "world", "ee_link"},
      {"another tip", model.get(), "manipulator", "base_link", "wrist_3_link"},
      {"not UR-shaped", bent.get(), "manipulator", "base_link", "ee_link"},
  };
  for (const Case& c : cases) {
    velantor::kinematics::URClosedFormKinematicsPlugin solver;
    EXPECT_FALSE(solver.initialize(*c.model, c.group, c.base, {c.tip}, 0.005)) << c.what;
  }
  velantor::platform::KdlGroupKinematicsPlugin numerical;
  EXPECT_TRUE(numerical.initialize(*bent, "manipulator", "base_link", {"ee_link"}, 0.005));
}
