// The follower's robot model check and its jog tick: the branches that publish nothing, the first
// seed, the time stretch and the axes a REALTIME start locks where the arm stands.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <ros/console.h>
#include <ros/time.h>
#include <velantor_platform/kinematics_loader.h>
#include <velantor_platform/model_loader.h>
#include <velantor_ros/follower/follower.h>

#include "velantor_log_capture.h"
#include "velantor_test_support.h"

using namespace velantor;

#ifndef VELANTOR_SOURCE_DIR
#define VELANTOR_SOURCE_DIR "."
#endif

using namespace velantor::follower;

namespace {

using velantor::test::LogCapture;
using velantor::test::readFile;

using velantor::test::replaceAll;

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

TEST(FollowerModel, OnlyTheSixJointArmWithAnIKSolverIsFollowed) {
  struct Case {
    const char* what;
    std::string urdf, srdf, group;
    std::vector<std::string> named;  // empty: the model is accepted
    bool noSolver = false;           // the kinematics configuration names no solver
  };
  const std::vector<Case> cases = {
      {"the cell's arm", kUrdf, kSrdf, "manipulator", {}},
      {"unknown group", kUrdf, kSrdf, "arm", {"[arm]", "not found"}},
      {"group short of the wrist",
       kUrdf,
       replaceAll(kSrdf, "tip_link=\"ee_link\"", "tip_link=\"wrist_2_link\""),
       "manipulator",
       {"[manipulator]", "missing: [wrist_3_joint]"}},
      {"group without the base joint",
       kUrdf,
       replaceAll(kSrdf, "base_link=\"base_link\"", "base_link=\"shoulder_link\""),
       "manipulator",
       {"missing: [shoulder_pan_joint]"}},
      {"a finger beyond the arm", withFinger(kUrdf), kSrdf, "manipulator", {"The robot model", "[finger_joint]"}},
      // The tool link only names the start position in a DEBUG line.
      {"no link named ee_link",
       replaceAll(kUrdf, "\"ee_link\"", "\"tool0\""),
       replaceAll(kSrdf, "\"ee_link\"", "\"tool0\""),
       "manipulator",
       {}},
      {"no IK solver configured",
       kUrdf,
       kSrdf,
       "manipulator",
       {"[manipulator] has no inverse kinematics solver", "robot_description_kinematics/manipulator/kinematics_solver"},
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string error;
    const moveit::core::RobotModelPtr model = velantor::platform::loadRobotModel(c.urdf, c.srdf, &error);
    ASSERT_TRUE(model) << error;
    if (c.noSolver) velantor::platform::loadKinematicsSolvers(*model, velantor::platform::KinematicsConfig());
    const std::string problem = checkFollowerModel(*model, c.group);
    if (c.named.empty()) {
      EXPECT_EQ(problem, "");
    }
    for (const auto& n : c.named) EXPECT_NE(problem.find(n), std::string::npos) << problem;
  }
}

// The cell's arm with a fresh IK state, as the node sets it up.
class FollowerTick : public testing::Test {
 protected:
  void SetUp() override {
    ros::Time::init();
    std::string error;
    robot.kine_model = velantor::platform::loadRobotModel(kUrdf, kSrdf, &error);
    ASSERT_TRUE(robot.kine_model) << error;
    robot.kine_state = std::make_shared<moveit::core::RobotState>(robot.kine_model);
    robot.joint_modelGroup = robot.kine_state->getJointModelGroup("manipulator");
  }
  robotData robot;
  ArmFeedback arm;  // the arm's positions are not known
  JogState jog;     // as at the node's start: no tick yet
};

// Nothing is solved without a cartesian target taken in since the latest REALTIME start: not
// for a velocity request, which keeps the target kind cartesian, nor for a joint target.
TEST_F(FollowerTick, WithoutACartesianTargetTakenInNothingIsSolved) {
  std::vector<double> before;
  robot.kine_state->copyJointGroupPositions(robot.joint_modelGroup, before);
  publisherMap pubs;  // nothing may be published: no publisher at all
  internalState is = initialInternalState();
  positionData pos;
  pos.twist.twist.linear.x = 0.4;  // a stored target that nothing selects
  pos.twist.twist.linear.z = 0.4;
  const ros::TimerEvent ev;

  LogCapture logs;
  pos.isTwist = pos.isNew = true;
  timedPublishCallback(ev, &is, &pubs, &pos, &robot, &arm, &jog);  // real time off: nothing at all
  EXPECT_TRUE(logs.lines.empty());

  using L = ros::console::Level;
  struct Case {
    const char* what;
    bool isTwist, isJoint, isNew;
    L level;
    const char* line;
  };
  const Case cases[] = {
      {"no target kind", false, false, false, L::Error, "No jog info to publish"},
      {"a velocity request after the start", true, false, false, L::Error, "No jog info to publish"},
      {"a joint target", false, true, false, L::Warn, "Joint publish not yet implemented"},
      {"a joint target after a cartesian one", false, true, true, L::Warn, "Joint publish not yet implemented"},
  };
  is.isRealtime = true;
  ros::Time::setNow(ros::Time(500.0));  // the throttles count in this clock
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ros::Time::setNow(ros::Time::now() + ros::Duration(2.0));
    pos.isTwist = c.isTwist;
    pos.isJoint = c.isJoint;
    pos.isNew = c.isNew;
    logs.lines.clear();
    for (int i = 0; i < 20; ++i) timedPublishCallback(ev, &is, &pubs, &pos, &robot, &arm, &jog);
    ASSERT_EQ(logs.lines.size(), 1u);  // once per second at most
    EXPECT_EQ(logs.lines[0].first, c.level);
    EXPECT_EQ(logs.lines[0].second, c.line);
  }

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
  pos.isTwist = pos.isNew = true;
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
  timedPublishCallback(ev, &is, &pubs, &pos, &robot, &arm, &jog);
  std::vector<std::string> debug;
  for (const auto& l : logs.lines)
    if (l.first == ros::console::Level::Debug) debug.push_back(l.second);
  ASSERT_EQ(debug.size(), armJointNames().size() + 2);
  for (size_t k = 0; k < armJointNames().size(); ++k) EXPECT_EQ(debug[k], "jointname: " + armJointNames()[k]);
  EXPECT_EQ(debug[6], cart.str());
  EXPECT_EQ(debug[7], "Joint Start Position:  J1: 1.571, J2:-2.356, J3: 2.356 \n" + std::string(57, ' ') +
                          "J4:-1.571, J5:-1.571, J6: 0.000");

  logs.lines.clear();
  timedPublishCallback(ev, &is, &pubs, &pos, &robot, &arm, &jog);
  for (const auto& l : logs.lines) EXPECT_NE(l.first, ros::console::Level::Debug) << l.second;
  EXPECT_FALSE(pos.waitIK);
}

// Solutions too far from the arm are not sent and do not become the next seed; the distance is
// measured from the arm's positions when known, else from the last solution sent. This test
// sets the IK state itself, so it does not depend on being the process's first cartesian tick.
TEST_F(FollowerTick, ASolutionTooFarFromTheArmIsNotSent) {
  ros::Time::setNow(ros::Time(1000.0));  // the throttle of the WARN counts in this clock
  const moveit::core::JointModelGroup* g = robot.joint_modelGroup;
  const std::vector<double>& home = jogStartPositions();
  // A target half a metre from the start configuration's tool, and its solution from there.
  moveit::core::RobotState probe(robot.kine_model);
  probe.setJointGroupPositions(g, home);
  positionData pos;
  pos.isTwist = pos.isNew = true;
  const Eigen::Vector3d start = probe.getGlobalLinkTransform("ee_link").translation();
  pos.twist.twist.linear.x = start.x() + 0.4;
  pos.twist.twist.linear.y = start.y() - 0.3;
  pos.twist.twist.linear.z = start.z();
  ASSERT_TRUE(probe.setFromIK(g, twist2Pose(pos.twist).pose, 0.1));
  std::vector<double> far;
  probe.copyJointGroupPositions(g, far);

  struct Case {
    const char* what;
    bool known;
    std::vector<double> armAt;
    double maxDistance;
    bool sent;
  };
  const std::vector<Case> cases = {
      {"positions unknown: from the last solution sent", false, {}, 0.3, false},
      {"from where the arm is", true, home, 0.3, false},
      {"the arm has got there", true, far, 0.3, true},
      {"a whole turn by default", true, home, velantor::kDefaultMaxJointDistance, true},
  };
  publisherMap pubs;  // nothing to publish to: what is sent shows as the next seed
  internalState is = initialInternalState();
  is.isRealtime = true;
  const ros::TimerEvent ev;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ros::Time::setNow(ros::Time::now() + ros::Duration(2.0));
    ArmFeedback arm;
    arm.is_known = c.known;
    arm.positions = c.armAt;
    arm.max_joint_distance = c.maxDistance;
    robot.kine_state->setJointGroupPositions(g, home);
    LogCapture logs;
    for (int i = 0; i < 20; ++i) timedPublishCallback(ev, &is, &pubs, &pos, &robot, &arm, &jog);
    std::vector<double> now;
    robot.kine_state->copyJointGroupPositions(g, now);
    std::vector<std::string> warnings;
    for (const auto& l : logs.lines)
      if (l.first == ros::console::Level::Warn && l.second.rfind("IK solution not sent", 0) == 0)
        warnings.push_back(l.second);
    if (c.sent) {
      for (size_t k = 0; k < 6; ++k) EXPECT_NEAR(now[k], far[k], 1e-9) << armJointNames()[k];
      EXPECT_TRUE(warnings.empty());
      continue;
    }
    EXPECT_EQ(now, home);            // the seed stays
    ASSERT_EQ(warnings.size(), 1u);  // once a second
    double distance = 0.0;
    const int joint = farthestJoint(home, far, &distance);
    char expected[200];
    snprintf(expected, sizeof expected, "IK solution not sent: %s would move %.3f rad (max_joint_distance 0.300 rad)",
             armJointNames()[joint].c_str(), distance);
    EXPECT_EQ(warnings[0], expected);
  }
  EXPECT_FALSE(pos.waitIK);
}

// An unreachable target: WARN "No IK solution found" at every tick, and once a second a line that
// names the target; nothing is sent and the seed stays.
TEST_F(FollowerTick, AnUnreachableTargetIsNamedOnceASecond) {
  ros::Time::setNow(ros::Time(5000.0));
  const moveit::core::JointModelGroup* g = robot.joint_modelGroup;
  robot.kine_state->setJointGroupPositions(g, jogStartPositions());
  positionData pos;
  pos.isTwist = pos.isNew = true;
  pos.twist.twist.linear.x = 3.0;
  pos.twist.twist.linear.z = 0.25;
  publisherMap pubs;
  internalState is = initialInternalState();
  is.isRealtime = true;
  const ros::TimerEvent ev;
  LogCapture logs;
  for (int second = 0; second < 2; ++second) {
    for (int i = 0; i < 10; ++i) timedPublishCallback(ev, &is, &pubs, &pos, &robot, &arm, &jog);
    ros::Time::setNow(ros::Time::now() + ros::Duration(1.0));
  }
  size_t failing = 0;
  std::vector<std::string> named;
  for (const auto& l : logs.lines) {
    if (l.second == "No IK solution found") ++failing;
    if (l.second.rfind("Target out of reach", 0) == 0) named.push_back(l.second);
    if (l.first != ros::console::Level::Debug) {
      EXPECT_EQ(l.first, ros::console::Level::Warn) << l.second;
    }
  }
  EXPECT_EQ(failing, 20u);
  ASSERT_EQ(named.size(), 2u);
  for (const auto& n : named)
    EXPECT_EQ(n,
              "Target out of reach: no IK solution for (3.0000, 0.0000, 0.2500) m with the tool pointing down; "
              "the arm holds its last position");
  std::vector<double> now;
  robot.kine_state->copyJointGroupPositions(g, now);
  EXPECT_EQ(now, jogStartPositions());
}

namespace {

// Where the tool (ee_link) of a configuration stands, in the model frame.
Eigen::Vector3d toolAt(const robotData& robot, const std::vector<double>& q) {
  moveit::core::RobotState s(robot.kine_model);
  s.setJointGroupPositions(robot.joint_modelGroup, q);
  return s.getGlobalLinkTransform("ee_link").translation();
}

// A solution of the tool-down pose at (x, y, z), solved from seed.
std::vector<double> solvedFrom(const robotData& robot, const std::vector<double>& seed, double x, double y, double z) {
  moveit::core::RobotState s(robot.kine_model);
  s.setJointGroupPositions(robot.joint_modelGroup, seed);
  geometry_msgs::TwistStamped t;
  t.twist.linear.x = x;
  t.twist.linear.y = y;
  t.twist.linear.z = z;
  std::vector<double> q;
  if (s.setFromIK(robot.joint_modelGroup, twist2Pose(t).pose, 0.1))
    s.copyJointGroupPositions(robot.joint_modelGroup, q);
  return q;
}

double largestDifference(const std::vector<double>& a, const std::vector<double>& b) {
  double d = a.size() == b.size() ? 0.0 : INFINITY;
  for (size_t k = 0; k < a.size() && k < b.size(); ++k) d = std::max(d, std::fabs(a[k] - b[k]));
  return d;
}

// The arm on the elbow-down branch, about 0.8 m from (-0.4, -0.5, 0.3), where the start
// configuration (elbow up) would lead the solver to the other branch.
const std::vector<double> kElbowDown = {-1.0794, 0.3361, -1.7678, -3.2807, 1.5708, 0.4914};

// UR10 joint speed limits (rad/s) of robot/ur10.urdf.
const std::vector<double> kUr10Limits = {2.16, 2.16, 3.15, 3.2, 3.2, 3.2};

}  // namespace

// After a REALTIME start a locked axis holds where the arm's tool stands: not at the target of a
// tick before the start (a replay has moved the arm since), and not at 0 on a fresh follower.
// The solve after the start begins where the arm stands; the memory's rotations are kept.
TEST_F(FollowerTick, ALockedAxisHoldsWhereTheArmStandsAfterAStart) {
  const std::vector<double>& home = jogStartPositions();
  // The follower's last solution before the stop, at (0.6, 0, 0.4), and the arm after a replay
  // that ended at z 0.35.
  const std::vector<double> before = solvedFrom(robot, home, 0.6, 0.0, 0.4);
  const std::vector<double> replayed = solvedFrom(robot, home, 0.5, -0.3, 0.35);
  ASSERT_FALSE(before.empty());
  ASSERT_FALSE(replayed.empty());
  const Eigen::Vector3d homeTool = toolAt(robot, home), downTool = toolAt(robot, kElbowDown);
  struct Case {
    const char* what;
    bool fresh;  // no tick yet: the memory is zero and the IK not seeded
    bool lx, ly, lz, lrx;
    std::vector<double> armAt;  // empty: the arm's positions are not known
    Eigen::Vector3d expected;   // where the solution puts the tool
  };
  const double tx = 0.6, ty = 0.1, tz = 0.5;  // the first target after the start
  const std::vector<Case> cases = {
      {"a fresh follower, z locked", true, false, false, true, false, home, {tx, ty, homeTool.z()}},
      {"after a replay, z locked", false, false, false, true, false, replayed, {tx, ty, 0.35}},
      {"after a replay, x and y locked", false, true, true, false, false, replayed, {0.5, -0.3, tz}},
      {"the arm on the other elbow branch, z locked",
       false,
       false,
       false,
       true,
       false,
       kElbowDown,
       {tx, ty, downTool.z()}},
      {"nothing locked, the arm not known", true, false, false, false, false, {}, {tx, ty, tz}},
      {"only a rotation locked, the arm not known", false, false, false, false, true, {}, {tx, ty, tz}},
  };
  internalState is = initialInternalState();
  is.isRealtime = true;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    JogState jog;
    if (!c.fresh) {
      jog.firstIK = false;
      jog.lasttwPose.twist.linear.x = 0.6;
      jog.lasttwPose.twist.linear.z = 0.4;
      robot.kine_state->setJointGroupPositions(robot.joint_modelGroup, before);
    }
    jog.lasttwPose.twist.angular.x = 0.7;  // a rotation received before the stop
    ArmFeedback arm;
    arm.is_known = !c.armAt.empty();
    arm.positions = c.armAt;
    positionData pos;
    pos.lockX = c.lx;
    pos.lockY = c.ly;
    pos.lockZ = c.lz;
    pos.lockRX = c.lrx;
    pos.isFirst = true;  // as the REALTIME start leaves it
    pos.isTwist = pos.isNew = true;
    pos.twist.twist.linear.x = tx;
    pos.twist.twist.linear.y = ty;
    pos.twist.twist.linear.z = tz;
    pos.twist.twist.angular.x = -0.2;
    trajectory_msgs::JointTrajectory trj;
    LogCapture logs;
    ASSERT_TRUE(solveJogTick(&is, &pos, &robot, &arm, &jog, &trj));
    EXPECT_FALSE(pos.isFirst);
    const std::vector<double>& q = trj.points.at(0).positions;
    EXPECT_LT((toolAt(robot, q) - c.expected).norm(), 1e-6) << toolAt(robot, q).transpose();
    EXPECT_NEAR(jog.lasttwPose.twist.angular.x, c.lrx ? 0.7 : -0.2, 1e-12);
    // Solved from where the arm stands when that is known (on its branch, whatever the follower
    // sent before the stop), otherwise from the follower's own last solution.
    const std::vector<double>& seed = !c.armAt.empty() ? c.armAt : (c.fresh ? home : before);
    const std::vector<double> expected = solvedFrom(robot, seed, c.expected.x(), c.expected.y(), c.expected.z());
    EXPECT_LT(largestDifference(q, expected), 1e-9);
    if (!c.armAt.empty()) {
      EXPECT_EQ(q[2] < 0.0, c.armAt[2] < 0.0) << "elbow " << q[2];
    }
    size_t held = 0;
    for (const auto& l : logs.lines)
      if (l.first == ros::console::Level::Info && l.second.rfind("Locked axes hold where the arm stands: ", 0) == 0)
        ++held;
    EXPECT_EQ(held, c.lx || c.ly || c.lz ? 1u : 0u);
    // Later ticks keep the memory: the axis stays where it was held.
    pos.twist.twist.linear.z = tz + 0.05;
    ASSERT_TRUE(solveJogTick(&is, &pos, &robot, &arm, &jog, &trj));
    EXPECT_NEAR(toolAt(robot, trj.points.at(0).positions).z(), c.lz ? c.expected.z() : tz + 0.05, 1e-6);
  }
  // The follower's log names the held axes with their values.
  robot.kine_state->setJointGroupPositions(robot.joint_modelGroup, before);
  JogState jog;
  jog.firstIK = false;
  ArmFeedback arm;
  arm.is_known = true;
  arm.positions = replayed;
  positionData pos;
  pos.lockX = pos.lockZ = pos.isFirst = pos.isTwist = pos.isNew = true;
  pos.twist.twist.linear.y = ty;
  trajectory_msgs::JointTrajectory trj;
  LogCapture logs;
  ASSERT_TRUE(solveJogTick(&is, &pos, &robot, &arm, &jog, &trj));
  const Eigen::Vector3d r = toolAt(robot, replayed);
  char line[160];
  snprintf(line, sizeof line, "Locked axes hold where the arm stands: x %.4f m, z %.4f m", r.x(), r.z());
  ASSERT_EQ(logs.lines.size(), 1u);
  EXPECT_EQ(logs.lines[0].first, ros::console::Level::Info);
  EXPECT_EQ(logs.lines[0].second, line);
}

// With a linear axis locked the position the axis must hold is not known before the arm's
// joint states: the tick sends nothing (and says so once a second), then holds where the arm
// stands once it is known.
TEST_F(FollowerTick, ALockedAxisWaitsForTheArmsPositions) {
  ros::Time::setNow(ros::Time(7000.0));
  internalState is = initialInternalState();
  is.isRealtime = true;
  positionData pos;
  pos.lockZ = pos.isFirst = pos.isTwist = pos.isNew = true;
  pos.twist.twist.linear.x = 0.6;
  pos.twist.twist.linear.z = 0.5;
  trajectory_msgs::JointTrajectory trj;
  LogCapture logs;
  for (int second = 0; second < 2; ++second) {
    for (int i = 0; i < 10; ++i) EXPECT_FALSE(solveJogTick(&is, &pos, &robot, &arm, &jog, &trj));
    ros::Time::setNow(ros::Time::now() + ros::Duration(1.0));
  }
  ASSERT_EQ(logs.lines.size(), 2u);
  for (const auto& l : logs.lines) {
    EXPECT_EQ(l.first, ros::console::Level::Warn);
    EXPECT_EQ(l.second,
              "Locked axes hold where the arm stands, but no joint states of the arm have come yet: nothing is sent "
              "until they do");
  }
  EXPECT_TRUE(pos.isFirst);
  EXPECT_FALSE(pos.waitIK);
  EXPECT_TRUE(jog.firstIK);  // not even seeded

  arm.is_known = true;
  arm.positions = kElbowDown;
  ASSERT_TRUE(solveJogTick(&is, &pos, &robot, &arm, &jog, &trj));
  EXPECT_NEAR(toolAt(robot, trj.points.at(0).positions).z(), toolAt(robot, kElbowDown).z(), 1e-6);
}

// The first solve starts from where the arm stands, so a far first target is solved on the
// arm's branch, not on the start configuration's.
TEST_F(FollowerTick, TheFirstSolveStartsFromTheArm) {
  const double x = -0.4, y = -0.5, z = 0.3;
  const std::vector<double> fromStart = solvedFrom(robot, jogStartPositions(), x, y, z);
  const std::vector<double> fromArm = solvedFrom(robot, kElbowDown, x, y, z);
  ASSERT_FALSE(fromStart.empty());
  ASSERT_FALSE(fromArm.empty());
  ASSERT_GT(largestDifference(fromStart, fromArm), 1.0);  // the two seeds lead to other branches
  internalState is = initialInternalState();
  is.isRealtime = true;
  positionData pos;
  pos.isTwist = pos.isNew = true;
  pos.twist.twist.linear.x = x;
  pos.twist.twist.linear.y = y;
  pos.twist.twist.linear.z = z;
  arm.is_known = true;
  arm.positions = kElbowDown;
  trajectory_msgs::JointTrajectory trj;
  ASSERT_TRUE(solveJogTick(&is, &pos, &robot, &arm, &jog, &trj));
  const std::vector<double>& q = trj.points.at(0).positions;
  EXPECT_LT(largestDifference(q, fromArm), 1e-9);
  EXPECT_EQ(q[2] < 0.0, kElbowDown[2] < 0.0) << "elbow " << q[2];
  EXPECT_EQ(q[4] < 0.0, kElbowDown[4] < 0.0) << "wrist 2 " << q[4];
}

// Each step's time from start is stretched so that no joint moves faster than its speed limit
// from where the arm is: the first step from rest, again while the arm has not moved, and the
// plain half second once it has arrived.
TEST_F(FollowerTick, EachStepIsStretchedToTheJointSpeedLimitsFromWhereTheArmIs) {
  internalState is = initialInternalState();
  is.isRealtime = true;
  positionData pos;
  pos.isTwist = pos.isNew = true;
  pos.twist.twist.linear.x = -0.4;
  pos.twist.twist.linear.y = -0.5;
  pos.twist.twist.linear.z = 0.3;
  arm.is_known = true;
  arm.positions = kElbowDown;
  trajectory_msgs::JointTrajectory trj;
  ASSERT_TRUE(solveJogTick(&is, &pos, &robot, &arm, &jog, &trj));
  const std::vector<double> q = trj.points.at(0).positions;
  double need = kStepTime;
  for (size_t k = 0; k < 6; ++k) need = std::max(need, std::fabs(q[k] - kElbowDown[k]) / kUr10Limits[k]);
  ASSERT_GT(need, 0.6);
  EXPECT_NEAR(trj.points[0].time_from_start.toSec(), need, 1e-6);

  // The arm has not moved: the next step is as long (not measured from the solution sent).
  ASSERT_TRUE(solveJogTick(&is, &pos, &robot, &arm, &jog, &trj));
  EXPECT_NEAR(trj.points.at(0).time_from_start.toSec(), need, 1e-6);

  // Halfway there, then arrived.
  for (size_t k = 0; k < 6; ++k) arm.positions[k] = (kElbowDown[k] + q[k]) / 2;
  ASSERT_TRUE(solveJogTick(&is, &pos, &robot, &arm, &jog, &trj));
  EXPECT_NEAR(trj.points.at(0).time_from_start.toSec(), std::max(kStepTime, need / 2), 1e-6);
  arm.positions = q;
  ASSERT_TRUE(solveJogTick(&is, &pos, &robot, &arm, &jog, &trj));
  EXPECT_NEAR(trj.points.at(0).time_from_start.toSec(), kStepTime, 1e-12);
}
