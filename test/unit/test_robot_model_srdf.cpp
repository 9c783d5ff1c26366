// Groups and end effectors of the semantic robot description, as the visual tools and the
// planning code look them up.
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <moveit/robot_model/robot_model.h>
#include <velantor_platform/model_loader.h>

#include "test_kinematics_fixture.h"

using moveit::core::JointModelGroup;
using moveit::core::LinkModel;
using namespace velantor::test;

namespace {

std::vector<std::string> tipNames(const JointModelGroup& g) {
  std::vector<std::string> names;
  EXPECT_TRUE(g.getEndEffectorTips(names)) << g.getName();
  return names;
}

// The arm's chain with the groups and end effectors given after it.
std::string srdfWith(const std::string& extra) {
  return "<robot name=\"ur10\"><group name=\"manipulator\"><chain base_link=\"base_link\" tip_link=\"ee_link\"/>"
         "</group>" +
         extra + "</robot>";
}

}  // namespace

TEST(SemanticDescription, ShippedEndEffectorHangsFromTheArmsFlange) {
  auto model = ur10Model();
  EXPECT_EQ(model->getJointModelGroupNames(), (std::vector<std::string>{"endeffector", "manipulator"}));

  const JointModelGroup* arm = model->getJointModelGroup("manipulator");
  ASSERT_NE(arm, nullptr);
  EXPECT_TRUE(arm->isChain());
  EXPECT_FALSE(arm->isEndEffector());
  EXPECT_EQ(arm->getAttachedEndEffectorNames(), std::vector<std::string>{"moveit_ee"});
  EXPECT_EQ(tipNames(*arm), std::vector<std::string>{"ee_link"});
  const LinkModel* tip = arm->getOnlyOneEndEffectorTip();
  ASSERT_NE(tip, nullptr);
  EXPECT_EQ(tip, model->getLinkModel("ee_link"));
  EXPECT_STREQ(velantor::test::groupKinematicsName(*arm), "ur_closed_form");

  const JointModelGroup* eef = model->getJointModelGroup("endeffector");
  ASSERT_NE(eef, nullptr);
  EXPECT_TRUE(eef->isEndEffector());
  EXPECT_FALSE(eef->isChain());
  EXPECT_EQ(eef->getEndEffectorName(), "moveit_ee");
  EXPECT_EQ(eef->getEndEffectorParentGroup(), std::make_pair(std::string("manipulator"), std::string("ee_link")));
  EXPECT_EQ(eef->getJointModelNames(), std::vector<std::string>{"ee_fixed_joint"});
  EXPECT_EQ(eef->getLinkModelNames(), std::vector<std::string>{"ee_link"});
  EXPECT_EQ(eef->getVariableCount(), 0u);
  EXPECT_TRUE(eef->getAttachedEndEffectorNames().empty());
  EXPECT_EQ(velantor::test::groupSolver(*eef), nullptr);

  EXPECT_EQ(model->getEndEffectors(), std::vector<const JointModelGroup*>{eef});
  EXPECT_EQ(model->getEndEffector("moveit_ee"), eef);
  EXPECT_EQ(model->getEndEffector("endeffector"), eef);  // the group's own name also finds it
  EXPECT_EQ(model->getEndEffector("manipulator"), nullptr);
  EXPECT_TRUE(model->hasEndEffector("moveit_ee"));
  EXPECT_FALSE(model->hasEndEffector("gripper"));
}

// What the arm's group gets for end effector tips from other descriptions. An element the
// model cannot use is left out and the rest loads, so the arm stays usable for planning.
TEST(SemanticDescription, EndEffectorTipsOfTheArmForEachDescription) {
  const std::string eeGroup = "<group name=\"endeffector\"><link name=\"ee_link\"/></group>";
  struct Case {
    const char* what;
    std::string srdf;
    std::vector<std::string> tips;          // of "manipulator"
    std::vector<std::string> endEffectors;  // the groups that are end effectors
    std::string parentGroup;                // of the first end effector
  };
  const std::vector<Case> cases = {
      {"no end effector", srdfWith(eeGroup), {}, {}, ""},
      // Older UR configurations name the arm itself: nothing is attached to it.
      {"the arm is its own end effector",
       srdfWith("<end_effector name=\"ee\" parent_link=\"ee_link\" group=\"manipulator\"/>"),
       {},
       {"manipulator"},
       ""},
      {"unknown group",
       srdfWith(eeGroup + "<end_effector name=\"ee\" parent_link=\"ee_link\" group=\"gripper\"/>"),
       {},
       {},
       ""},
      {"unknown parent link",
       srdfWith(eeGroup + "<end_effector name=\"ee\" parent_link=\"tool0\" group=\"endeffector\"/>"),
       {},
       {},
       ""},
      {"no parent link", srdfWith(eeGroup + "<end_effector name=\"ee\" group=\"endeffector\"/>"), {}, {}, ""},
      {"group of an unknown link only",
       srdfWith("<group name=\"endeffector\"><link name=\"tool0\"/></group>"
                "<end_effector name=\"ee\" parent_link=\"ee_link\" group=\"endeffector\"/>"),
       {},
       {},
       ""},
      // base_link is below the arm's first joint, so no group holds it.
      {"parent link outside the arm",
       srdfWith("<group name=\"base\"><link name=\"base_link\"/></group>"
                "<end_effector name=\"ee\" parent_link=\"base_link\" group=\"base\"/>"),
       {},
       {"base"},
       ""},
      // Without a named parent group the holder with the fewest joints is the parent.
      {"parent group chosen",
       srdfWith(eeGroup + "<group name=\"tool\"><link name=\"ee_link\"/></group>"
                          "<end_effector name=\"ee\" parent_link=\"ee_link\" group=\"endeffector\"/>"),
       {"ee_link"},
       {"endeffector"},
       "tool"},
      {"parent group named",
       srdfWith(eeGroup + "<group name=\"tool\"><link name=\"ee_link\"/></group>"
                          "<end_effector name=\"ee\" parent_link=\"ee_link\" group=\"endeffector\" "
                          "parent_group=\"manipulator\"/>"),
       {"ee_link"},
       {"endeffector"},
       "manipulator"},
      {"parent at the wrist",
       srdfWith("<group name=\"flange\"><joint name=\"ee_fixed_joint\"/></group>"
                "<end_effector name=\"ee\" parent_link=\"wrist_3_link\" group=\"flange\"/>"),
       {"wrist_3_link"},
       {"flange"},
       "manipulator"},
      // Two end effectors on one flange give the flange once.
      {"two end effectors, one tip",
       srdfWith(eeGroup + "<group name=\"tool\"><link name=\"ee_link\"/></group>"
                          "<end_effector name=\"ee\" parent_link=\"ee_link\" group=\"endeffector\"/>"
                          "<end_effector name=\"tool_ee\" parent_link=\"ee_link\" group=\"tool\"/>"),
       {"ee_link"},
       {"endeffector", "tool"},
       "tool"},
  };
  const std::string urdf = readText(robotFile("ur10.urdf"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string error;
    auto model = velantor::platform::loadRobotModel(urdf, c.srdf, &error);
    ASSERT_TRUE(model) << error;
    const JointModelGroup* arm = model->getJointModelGroup("manipulator");
    ASSERT_NE(arm, nullptr);
    EXPECT_EQ(tipNames(*arm), c.tips);
    EXPECT_EQ(arm->getOnlyOneEndEffectorTip() != nullptr, c.tips.size() == 1);
    std::vector<std::string> eefs;
    for (const JointModelGroup* g : model->getEndEffectors()) eefs.push_back(g->getName());
    EXPECT_EQ(eefs, c.endEffectors);
    if (!model->getEndEffectors().empty()) {
      EXPECT_EQ(model->getEndEffectors().front()->getEndEffectorParentGroup().first, c.parentGroup);
    }
    // The arm plans as before whatever the end effectors say.
    EXPECT_STREQ(velantor::test::groupKinematicsName(*arm), "ur_closed_form");
  }
}
