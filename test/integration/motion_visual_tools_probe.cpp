// What each drawing call of the visual tools puts on the marker topic.
#include <atomic>
#include <cmath>
#include <thread>
#include <memory>

#include <gtest/gtest.h>
#include <moveit/robot_state/robot_state.h>
#include <moveit_visual_tools/moveit_visual_tools.h>
#include <ros/ros.h>
#include <sensor_msgs/Joy.h>
#include <velantor_platform/model_loader.h>
#include <visualization_msgs/MarkerArray.h>

#include "../support/velantor_ros_test_support.h"
#include "../support/velantor_test_support.h"

namespace {

using rviz_visual_tools::BLUE;
using rviz_visual_tools::CYAN;
using rviz_visual_tools::LARGE;
using rviz_visual_tools::MEDIUM;
using rviz_visual_tools::RED;
using rviz_visual_tools::SMALL;
using rviz_visual_tools::WHITE;
using visualization_msgs::Marker;

const std::vector<std::string> kJoints = {"shoulder_pan_joint", "shoulder_lift_joint", "elbow_joint",
                                          "wrist_1_joint",      "wrist_2_joint",       "wrist_3_joint"};

geometry_msgs::Pose poseAt(double x, double y, double z) {
  geometry_msgs::Pose p;
  p.position.x = x;
  p.position.y = y;
  p.position.z = z;
  p.orientation.x = -0.5;
  p.orientation.y = 0.5;
  p.orientation.z = 0.5;
  p.orientation.w = 0.5;
  return p;
}

class VisualTools : public ::testing::Test {
 protected:
  void SetUp() override {
    sub_ = nh_.subscribe<visualization_msgs::MarkerArray>(
        "rviz_visual_tools", 100, [this](const visualization_msgs::MarkerArray::ConstPtr& m) { arrays_.push_back(*m); });
  }

  // A marker tool on "rviz_visual_tools" that this node already listens to.
  std::unique_ptr<moveit_visual_tools::MoveItVisualTools> tools(moveit::core::RobotModelConstPtr model) {
    std::unique_ptr<moveit_visual_tools::MoveItVisualTools> t;
    if (model)
      t.reset(new moveit_visual_tools::MoveItVisualTools("base_link", "rviz_visual_tools", model));
    else
      t.reset(new moveit_visual_tools::MoveItVisualTools("base_link", "rviz_visual_tools"));
    EXPECT_TRUE(t->waitForMarkerSub(5.0));
    return t;
  }

  // The next MarkerArray, or an empty one when none comes within the deadline.
  visualization_msgs::MarkerArray next(double timeout = 5.0) {
    if (!velantortest::spinUntil([this] { return !arrays_.empty(); }, timeout, 0.005))
      return visualization_msgs::MarkerArray();
    visualization_msgs::MarkerArray a = arrays_.front();
    arrays_.erase(arrays_.begin());
    return a;
  }

  static moveit::core::RobotModelConstPtr model() {
    std::string urdf, srdf, error;
    ros::param::get("robot_description", urdf);
    ros::param::get("robot_description_semantic", srdf);
    moveit::core::RobotModelConstPtr m = velantor_platform::loadRobotModel(urdf, srdf, &error);
    EXPECT_TRUE(m) << error;
    return m;
  }

  ros::NodeHandle nh_;
  ros::Subscriber sub_;
  std::vector<visualization_msgs::MarkerArray> arrays_;
};

void expectColor(const Marker& m, rviz_visual_tools::colors c) {
  const std_msgs::ColorRGBA want = rviz_visual_tools::RvizVisualTools::getColor(c);
  EXPECT_FLOAT_EQ(m.color.r, want.r);
  EXPECT_FLOAT_EQ(m.color.g, want.g);
  EXPECT_FLOAT_EQ(m.color.b, want.b);
  EXPECT_FLOAT_EQ(m.color.a, want.a);
}

TEST_F(VisualTools, MarkersWaitForTriggerAndComeAsOneArray) {
  auto t = tools(model());
  EXPECT_FALSE(t->trigger());  // nothing queued, nothing sent
  t->publishSphere(poseAt(0.1, 0.2, 0.3), RED, MEDIUM, "Sphere", 0);
  t->deleteAllMarkers();
  EXPECT_TRUE(next(0.3).markers.empty()) << "a marker went out before trigger()";
  ASSERT_TRUE(t->trigger());
  const auto a = next();
  ASSERT_EQ(a.markers.size(), 2u);
  EXPECT_EQ(a.markers[0].type, Marker::SPHERE);
  EXPECT_EQ(a.markers[1].action, Marker::DELETEALL);
  EXPECT_FALSE(t->trigger());  // the queue was emptied
}

// The start and end markers of a one-point path: three spheres and two texts at one place.
TEST_F(VisualTools, SpheresAndTextsOfAOnePointPath) {
  auto t = tools(model());
  const geometry_msgs::Pose p = poseAt(0.4, -0.2, 0.3);
  t->publishSphere(p, RED, MEDIUM, "Sphere", 0);
  t->publishSphere(p, RED, LARGE, "Sphere", 0);
  t->publishText(p, "START", WHITE, LARGE, true);
  t->publishSphere(p, RED, LARGE, "Sphere", 0);
  t->publishText(p, "END", WHITE, LARGE, true);
  t->publishText(p, "free", WHITE, LARGE, false);
  t->publishText(p, "free", WHITE, LARGE, false);
  ASSERT_TRUE(t->trigger());
  const auto a = next();
  ASSERT_EQ(a.markers.size(), 7u);
  std::vector<int> sphere_ids;
  for (int k : {0, 1, 3}) {
    const Marker& m = a.markers[k];
    EXPECT_EQ(m.type, Marker::SPHERE);
    EXPECT_EQ(m.action, Marker::ADD);
    EXPECT_EQ(m.ns, "Sphere");
    EXPECT_EQ(m.header.frame_id, "base_link");
    EXPECT_DOUBLE_EQ(m.pose.position.x, 0.4);
    EXPECT_DOUBLE_EQ(m.pose.position.y, -0.2);
    EXPECT_DOUBLE_EQ(m.pose.position.z, 0.3);
    expectColor(m, RED);
    sphere_ids.push_back(m.id);
  }
  // id 0 numbers the spheres, so none replaces another in RViz.
  EXPECT_NE(sphere_ids[0], sphere_ids[1]);
  EXPECT_NE(sphere_ids[1], sphere_ids[2]);
  EXPECT_NE(sphere_ids[0], sphere_ids[2]);
  EXPECT_LT(a.markers[0].scale.x, a.markers[1].scale.x);  // MEDIUM is smaller than LARGE
  EXPECT_DOUBLE_EQ(a.markers[1].scale.x, a.markers[3].scale.x);

  const Marker& start = a.markers[2];
  const Marker& end = a.markers[4];
  EXPECT_EQ(start.type, Marker::TEXT_VIEW_FACING);
  EXPECT_EQ(start.text, "START");
  EXPECT_EQ(end.text, "END");
  expectColor(start, WHITE);
  EXPECT_DOUBLE_EQ(start.pose.position.x, 0.4);
  EXPECT_GT(start.scale.z, 0.0);
  // A static id is the same every time; without it every text gets its own.
  EXPECT_EQ(start.id, end.id);
  EXPECT_EQ(start.ns, end.ns);
  EXPECT_NE(a.markers[5].id, a.markers[6].id);
  EXPECT_NE(a.markers[5].id, start.id);
}

TEST_F(VisualTools, PathIsOneLineThroughThePositions) {
  auto t = tools(model());
  std::vector<geometry_msgs::Pose> wp = {poseAt(0.0, 0.5, 0.3), poseAt(0.25, 0.5, 0.3), poseAt(0.25, 1.0, 0.3)};
  ASSERT_TRUE(t->publishPath(wp, CYAN, SMALL, "Path"));
  EXPECT_FALSE(t->publishPath(std::vector<geometry_msgs::Pose>{wp[0]}, CYAN, SMALL, "Path"));  // one point is no line
  ASSERT_TRUE(t->trigger());
  const auto a = next();
  ASSERT_EQ(a.markers.size(), 1u);
  const Marker& m = a.markers[0];
  EXPECT_EQ(m.type, Marker::LINE_STRIP);
  EXPECT_EQ(m.ns, "Path");
  expectColor(m, CYAN);
  ASSERT_EQ(m.points.size(), 3u);
  for (size_t k = 0; k < 3; ++k) {
    EXPECT_DOUBLE_EQ(m.points[k].x, wp[k].position.x);
    EXPECT_DOUBLE_EQ(m.points[k].y, wp[k].position.y);
    EXPECT_DOUBLE_EQ(m.points[k].z, wp[k].position.z);
  }
}

moveit_msgs::RobotTrajectory trajectoryOf(const std::vector<std::vector<double>>& points) {
  moveit_msgs::RobotTrajectory t;
  t.joint_trajectory.joint_names = kJoints;
  for (size_t k = 0; k < points.size(); ++k) {
    trajectory_msgs::JointTrajectoryPoint p;
    p.positions = points[k];
    p.time_from_start = ros::Duration(0.5 * k);
    t.joint_trajectory.points.push_back(p);
  }
  return t;
}

// The line follows the flange: forward kinematics of ee_link at every point, in base_link.
void expectTrajectoryLine(const Marker& m, const moveit::core::RobotModelConstPtr& model,
                          const std::vector<std::vector<double>>& points) {
  EXPECT_EQ(m.type, Marker::LINE_STRIP);
  EXPECT_EQ(m.header.frame_id, "base_link");
  expectColor(m, BLUE);
  ASSERT_EQ(m.points.size(), points.size());
  moveit::core::RobotState state(model);
  state.setToDefaultValues();
  for (size_t k = 0; k < points.size(); ++k) {
    for (size_t j = 0; j < kJoints.size(); ++j) state.setVariablePosition(kJoints[j], points[k][j]);
    const Eigen::Isometry3d tip =
        state.getGlobalLinkTransform("base_link").inverse() * state.getGlobalLinkTransform("ee_link");
    EXPECT_NEAR(m.points[k].x, tip.translation().x(), 1e-9) << "point " << k;
    EXPECT_NEAR(m.points[k].y, tip.translation().y(), 1e-9) << "point " << k;
    EXPECT_NEAR(m.points[k].z, tip.translation().z(), 1e-9) << "point " << k;
  }
}

const std::vector<std::vector<double>> kConfigs = {{M_PI / 2, -3 * M_PI / 4, 3 * M_PI / 4, -M_PI / 2, -M_PI / 2, 0.0},
                                                   {M_PI / 2, -M_PI / 2, M_PI / 2, -M_PI / 2, -M_PI / 2, 0.0},
                                                   {0.3, -1.2, 1.1, -1.4, -1.6, 0.2}};

TEST_F(VisualTools, TrajectoryLineWithTheGivenModel) {
  const auto m = model();
  auto t = tools(m);
  const auto* group = m->getJointModelGroup("manipulator");
  ASSERT_TRUE(group);
  ASSERT_TRUE(t->publishTrajectoryLine(trajectoryOf(kConfigs), group, BLUE));
  ASSERT_TRUE(t->trigger());
  const auto a = next();
  ASSERT_EQ(a.markers.size(), 1u);
  expectTrajectoryLine(a.markers[0], m, kConfigs);
}

// Without a model the tools read it from the description parameters.
TEST_F(VisualTools, TrajectoryLineWithTheModelOfTheParameters) {
  const auto m = model();
  auto t = tools(nullptr);
  ASSERT_TRUE(t->publishTrajectoryLine(trajectoryOf(kConfigs), m->getJointModelGroup("manipulator"), BLUE));
  ASSERT_TRUE(t->trigger());
  const auto a = next();
  ASSERT_EQ(a.markers.size(), 1u);
  expectTrajectoryLine(a.markers[0], m, kConfigs);
}

TEST_F(VisualTools, TrajectoryLineRefusesWhatItCannotDraw) {
  const auto m = model();
  auto t = tools(m);
  const auto* group = m->getJointModelGroup("manipulator");
  moveit_msgs::RobotTrajectory unknown = trajectoryOf(kConfigs);
  unknown.joint_trajectory.joint_names[2] = "no_such_joint";
  moveit_msgs::RobotTrajectory short_point = trajectoryOf(kConfigs);
  short_point.joint_trajectory.points[1].positions.pop_back();
  EXPECT_FALSE(t->publishTrajectoryLine(unknown, group, BLUE));
  EXPECT_FALSE(t->publishTrajectoryLine(short_point, group, BLUE));
  EXPECT_FALSE(t->publishTrajectoryLine(trajectoryOf({}), group, BLUE));
  EXPECT_FALSE(t->publishTrajectoryLine(trajectoryOf(kConfigs), nullptr, BLUE));
  EXPECT_FALSE(t->trigger()) << "a refused line left markers behind";
}

// The panel's "next" button ends a prompt; without the remote control a prompt does not wait.
TEST_F(VisualTools, RemoteControlPromptEndsOnNext) {
  auto t = tools(model());
  EXPECT_FALSE(t->prompt("not loaded"));
  t->loadRemoteControl();
  ros::Publisher panel = nh_.advertise<sensor_msgs::Joy>("rviz_visual_tools_gui", 1);
  const ros::WallTime deadline = ros::WallTime::now() + ros::WallDuration(5.0);
  velantortest::pollUntil([&panel] { return panel.getNumSubscribers() > 0; }, 5.0, 0.01);
  ASSERT_GT(panel.getNumSubscribers(), 0u);
  std::atomic<bool> answered{false};
  std::thread press([&] {
    sensor_msgs::Joy joy;
    joy.buttons = {0, 1, 0, 0, 0};
    // Press until the prompt has seen it (a press before the prompt began does not count).
    while (!answered && ros::WallTime::now() < deadline + ros::WallDuration(5.0)) {
      panel.publish(joy);
      ros::WallDuration(0.05).sleep();
    }
  });
  EXPECT_TRUE(t->prompt("waiting for next"));
  answered = true;
  press.join();
}

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  ros::init(argc, argv, "motion_visual_tools_probe");
  ros::NodeHandle nh;
  return RUN_ALL_TESTS();
}
