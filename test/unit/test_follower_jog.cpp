// The follower's robot model check and the jog tick's branches that publish nothing.
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <ros/console.h>
#include <ros/time.h>
#include <velantor_platform/model_loader.h>
#include <velantor_ros/follower/follower.h>

#include "../support/velantor_log_capture.h"
#include "../support/velantor_test_support.h"

#ifndef VELANTOR_SOURCE_DIR
#define VELANTOR_SOURCE_DIR "."
#endif

using namespace velantor::follower;

namespace {

using velantortest::LogCapture;
using velantortest::readFile;

using velantortest::replaceAll;

const std::string kUrdf = readFile(std::string(VELANTOR_SOURCE_DIR) + "/robot/ur10.urdf");
const std::string kSrdf = readFile(std::string(VELANTOR_SOURCE_DIR) + "/robot/ur10.srdf");

// A gripper finger after the flange: one variable more than the arm has.
std::string withFinger(const std::string& urdf) {
  const std::string finger = R"(
  <link name="finger"/>
  <joint name="finger_joint" type="prismatic">
    <parent link="ee_link"/>
    <child link="finger"/>
    <axis xyz="1 0 0"/>
    <limit lower="0" upper="0.05" effort="10" velocity="0.1"/>
  </joint>
</robot>)";
  return replaceAll(urdf, "</robot>", finger);
}

}  // namespace

TEST(FollowerModel, OnlyTheSixJointArmWithItsToolLinkIsFollowed) {
  struct Case {
    const char* what;
    std::string urdf, srdf, group;
    std::vector<std::string> named;  // empty: the model is accepted
  };
  const std::vector<Case> cases = {
      {"the cell's arm", kUrdf, kSrdf, "manipulator", {}},
      {"unknown group", kUrdf, kSrdf, "arm", {"[arm]", "not found"}},
      {"group short of the wrist", kUrdf, replaceAll(kSrdf, "tip_link=\"ee_link\"", "tip_link=\"wrist_2_link\""),
       "manipulator", {"[manipulator]", "missing: [wrist_3_joint]"}},
      {"group without the base joint", kUrdf,
       replaceAll(kSrdf, "base_link=\"base_link\"", "base_link=\"shoulder_link\""), "manipulator",
       {"missing: [shoulder_pan_joint]"}},
      {"a finger beyond the arm", withFinger(kUrdf), kSrdf, "manipulator", {"The robot model", "[finger_joint]"}},
      {"no tool link", replaceAll(kUrdf, "\"ee_link\"", "\"tool0\""), replaceAll(kSrdf, "\"ee_link\"", "\"tool0\""),
       "manipulator", {"[ee_link]"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string error;
    const moveit::core::RobotModelPtr model = velantor_platform::loadRobotModel(c.urdf, c.srdf, &error);
    ASSERT_TRUE(model) << error;
    const std::string problem = checkFollowerModel(*model, c.group);
    if (c.named.empty()) EXPECT_EQ(problem, "");
    for (const auto& n : c.named) EXPECT_NE(problem.find(n), std::string::npos) << problem;
  }
}

// The cell's arm with a fresh IK state, as the node sets it up.
class FollowerTick : public testing::Test {
 protected:
  void SetUp() override {
    ros::Time::init();
    std::string error;
    robot.kine_model = velantor_platform::loadRobotModel(kUrdf, kSrdf, &error);
    ASSERT_TRUE(robot.kine_model) << error;
    robot.kine_state = std::make_shared<moveit::core::RobotState>(robot.kine_model);
    robot.joint_modelGroup = robot.kine_state->getJointModelGroup("manipulator");
  }
  robotData robot;
};

TEST_F(FollowerTick, WithoutACartesianTargetNothingIsSolved) {
  std::vector<double> before;
  robot.kine_state->copyJointGroupPositions(robot.joint_modelGroup, before);
  publisherMap pubs;  // nothing may be published: no publisher at all
  internalState is = initialInternalState();
  positionData pos;
  pos.twist.twist.linear.x = 0.4;  // a stored target that no kind flag selects
  const ros::TimerEvent ev;

  LogCapture logs;
  timedPublishCallback(ev, &is, &pubs, &pos, &robot);  // real time off: nothing at all
  EXPECT_TRUE(logs.lines.empty());

  is.isRealtime = true;
  for (int i = 0; i < 20; ++i) timedPublishCallback(ev, &is, &pubs, &pos, &robot);
  ASSERT_EQ(logs.lines.size(), 1u);  // once per second at most
  EXPECT_EQ(logs.lines[0].first, ros::console::Level::Error);
  EXPECT_EQ(logs.lines[0].second, "No jog info to publish");

  logs.lines.clear();
  pos.isJoint = true;
  for (int i = 0; i < 20; ++i) timedPublishCallback(ev, &is, &pubs, &pos, &robot);
  ASSERT_EQ(logs.lines.size(), 1u);
  EXPECT_EQ(logs.lines[0].first, ros::console::Level::Warn);
  EXPECT_EQ(logs.lines[0].second, "Joint publish not yet implemented");

  EXPECT_FALSE(pos.waitIK);
  std::vector<double> after;
  robot.kine_state->copyJointGroupPositions(robot.joint_modelGroup, after);
  EXPECT_EQ(after, before);
}

// The first cartesian tick seeds the IK state with the start configuration and reports it:
// the tool position is that of the start configuration (the seed is applied before the link
// transforms are updated), and the joint line keeps its layout. Later ticks do not seed again.
TEST_F(FollowerTick, FirstCartesianTickSeedsAndReportsTheStartConfiguration) {
  ros::console::set_logger_level(ROSCONSOLE_DEFAULT_NAME, ros::console::levels::Debug);
  ros::console::notifyLoggerLevelsChanged();
  publisherMap pubs;  // the solution has nowhere to go; only the seed is looked at
  internalState is = initialInternalState();
  is.isRealtime = true;
  positionData pos;
  pos.isTwist = true;
  pos.twist.twist.linear.x = 0.6;
  pos.twist.twist.linear.y = 0.2;
  pos.twist.twist.linear.z = 0.4;
  const ros::TimerEvent ev;

  moveit::core::RobotState start(robot.kine_model);
  start.setVariablePositions(jogStartPositions());
  start.updateLinkTransforms();
  std::ostringstream cart;
  cart << "Cart Start Position: " << start.getGlobalLinkTransform("ee_link").translation() << std::endl;

  LogCapture logs;
  timedPublishCallback(ev, &is, &pubs, &pos, &robot);
  std::vector<std::string> debug;
  for (const auto& l : logs.lines)
    if (l.first == ros::console::Level::Debug) debug.push_back(l.second);
  ASSERT_EQ(debug.size(), armJointNames().size() + 2);
  for (size_t k = 0; k < armJointNames().size(); ++k) EXPECT_EQ(debug[k], "jointname: " + armJointNames()[k]);
  EXPECT_EQ(debug[6], cart.str());
  EXPECT_EQ(debug[7], "Joint Start Position:  J1: 1.571, J2:-2.356, J3: 2.356 \n" + std::string(57, ' ') +
                          "J4:-1.571, J5:-1.571, J6: 0.000");

  logs.lines.clear();
  timedPublishCallback(ev, &is, &pubs, &pos, &robot);
  for (const auto& l : logs.lines) EXPECT_NE(l.first, ros::console::Level::Debug) << l.second;
  EXPECT_FALSE(pos.waitIK);
}
