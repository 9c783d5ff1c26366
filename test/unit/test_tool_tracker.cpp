// The tool from joint states on the cell's robot model: known only once every arm joint has come
// and while the states keep coming, bad states ignored, the pose that of the description's chain.
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <velantor_ros/feedback/tool_tracker.h>

#include "velantor_arm_fk.h"
#include "velantor_cell_arm.h"

namespace {

using velantor::feedback::ToolPose;
using velantor::feedback::ToolTracker;

// The angle vectors below follow this order, base to wrist, and fk.pose() gets the same vector, so
// reordering the names would pair angles with the wrong joints.
const std::vector<std::string> kJoints = {"shoulder_pan_joint", "shoulder_lift_joint", "elbow_joint",
                                          "wrist_1_joint",      "wrist_2_joint",       "wrist_3_joint"};

// Names and positions are not checked against each other, so a test can build a malformed state; a
// stamp of 0 stands for a missing one.
sensor_msgs::JointState jointState(const std::vector<std::string>& names, const std::vector<double>& q, double stamp) {
  sensor_msgs::JointState m;
  m.name = names;
  m.position = q;
  m.header.stamp.fromSec(stamp);
  return m;
}

// Each test starts with a tracker that has taken no state, and with a second forward kinematics
// read from the URDF to check its poses against.
class ToolTrackerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    arm = velantor::test::loadCellArm();
    ASSERT_TRUE(arm.model) << arm.error;
    std::string error;
    ASSERT_TRUE(tracker.setUp(arm.model, "manipulator", &error)) << error;
    ASSERT_TRUE(fk.load(velantor::test::readFile(VELANTOR_ROBOT_DIR "/ur10.urdf")));
  }
  velantor::test::CellArm arm;
  ToolTracker tracker;
  velantor::test::ArmFk fk;
};

TEST_F(ToolTrackerTest, PoseIsTheChainsTipInTheModelFrame) {
  EXPECT_EQ(tracker.link(), "ee_link");
  EXPECT_EQ(tracker.frame(), "world");
  const std::vector<double> q = {1.2, -1.9, 2.1, -1.6, -1.4, 0.3};
  // Three different times show which one is used where: 42.25 is the message's stamp, 100.0 the
  // clock that known() measures age on, 99.0 the receipt time that replaces a missing stamp.
  tracker.take(jointState(kJoints, q, 42.25), 100.0, 99.0);
  ASSERT_TRUE(tracker.known(100.0, 1.0));
  ASSERT_TRUE(tracker.fresh());
  double stamp = 0.0;
  // Reading the pose also clears fresh(), which stays false until another usable state is taken.
  const ToolPose p = tracker.pose(&stamp);
  EXPECT_FALSE(tracker.fresh());
  EXPECT_DOUBLE_EQ(stamp, 42.25);
  const KDL::Frame f = fk.pose(q);
  EXPECT_NEAR(p.x, f.p.x(), 1e-9);
  EXPECT_NEAR(p.y, f.p.y(), 1e-9);
  EXPECT_NEAR(p.z, f.p.z(), 1e-9);
  // The angle of the relative rotation is compared, not rx, ry and rz one by one, because
  // different triples can describe the same orientation.
  const KDL::Rotation diff = f.M.Inverse() * KDL::Rotation::RPY(p.rx, p.ry, p.rz);
  KDL::Vector axis;
  EXPECT_LT(std::fabs(diff.GetRotAngle(axis)), 1e-9);
}

TEST_F(ToolTrackerTest, KnownOnlyWithEveryJointAndWhileStatesKeepComing) {
  // Five joints of six, in another order, with another robot's joint among them.
  tracker.take(jointState({"wrist_3_joint", "gripper", "shoulder_pan_joint", "shoulder_lift_joint", "elbow_joint",
                           "wrist_1_joint"},
                          {0, 0.5, 1, -2, 2, -1.5}, 1.0),
               10.0, 10.0);
  EXPECT_FALSE(tracker.known(10.0, 1.0));
  // Joints add up over messages: this one brings only the missing wrist_2_joint and completes the
  // arm.
  tracker.take(jointState({"wrist_2_joint"}, {-1.5}, 2.0), 10.5, 10.5);
  EXPECT_TRUE(tracker.known(10.5, 1.0));
  // The age limit is inclusive: 11.5 - 10.5 is exactly 1.0, while 11.6 gives 1.1.
  EXPECT_TRUE(tracker.known(11.5, 1.0));
  EXPECT_FALSE(tracker.known(11.6, 1.0));  // the driver has stopped
  // States of another robot only do not count as the arm's.
  tracker.take(jointState({"gripper"}, {0.1}, 3.0), 11.6, 11.6);
  EXPECT_FALSE(tracker.known(11.6, 1.0));
}

TEST_F(ToolTrackerTest, BadStatesAreIgnoredWholeAndAMissingStampIsTheReceiptTime) {
  const std::vector<double> q = {1.2, -1.9, 2.1, -1.6, -1.4, 0.3};
  tracker.take(jointState(kJoints, q, 0.0), 5.0, 77.5);
  double stamp = 0.0;
  const ToolPose before = tracker.pose(&stamp);
  EXPECT_DOUBLE_EQ(stamp, 77.5);

  std::vector<double> nan = q;
  nan[2] = std::nan("");
  tracker.take(jointState(kJoints, nan, 8.0), 6.0, 6.0);
  tracker.take(jointState(kJoints, {0, 0, 0}, 9.0), 6.0, 6.0);  // fewer positions than names
  // The pose() call above cleared the flag, so it would be set here had either bad state been
  // taken.
  EXPECT_FALSE(tracker.fresh());
  // The age is 6.5 - 5.0 = 1.5; counting a bad state from 6.0 would make it 0.5 and the tool
  // known.
  EXPECT_FALSE(tracker.known(6.5, 1.0));  // no usable state since 5.0
  // pose() still gives the last good pose and its stamp after known() has turned false, so callers
  // must ask known() first.
  const ToolPose after = tracker.pose(&stamp);
  EXPECT_DOUBLE_EQ(after.x, before.x);
  EXPECT_DOUBLE_EQ(after.z, before.z);
  EXPECT_DOUBLE_EQ(stamp, 77.5);
}

TEST_F(ToolTrackerTest, AGroupThatIsMissingOrNoChainGivesNoTool) {
  ToolTracker other;
  std::string error;
  EXPECT_FALSE(other.setUp(arm.model, "arm", &error));
  EXPECT_EQ(error, "the robot model has no planning group [arm]");
  // This group exists in the model, unlike the one above, but has no chain to follow to a tip.
  EXPECT_FALSE(other.setUp(arm.model, "endeffector", &error));
  EXPECT_EQ(error, "the planning group [endeffector] is not a chain: it has no tip link");
  EXPECT_FALSE(other.setUp(nullptr, "manipulator", &error));
}

}  // namespace
