// What each drawing call of the visual tools puts on which marker topic.
#include <atomic>
#include <cmath>
#include <memory>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>
#include <moveit/robot_state/robot_state.h>
#include <moveit_visual_tools/moveit_visual_tools.h>
#include <ros/ros.h>
#include <sensor_msgs/Joy.h>
#include <velantor_platform/model_loader.h>
#include <visualization_msgs/MarkerArray.h>

#include "velantor_log_capture.h"
#include "velantor_ros_test_support.h"
#include "velantor_test_support.h"

namespace {

using moveit_visual_tools::MoveItVisualTools;
using rviz_visual_tools::BLUE;
using rviz_visual_tools::CYAN;
using rviz_visual_tools::LARGE;
using rviz_visual_tools::MEDIUM;
using rviz_visual_tools::RED;
using rviz_visual_tools::SMALL;
using rviz_visual_tools::WHITE;
using visualization_msgs::Marker;
using visualization_msgs::MarkerArray;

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

// The MarkerArrays arriving on one topic.
struct Listener {
  ros::Subscriber sub;
  std::vector<MarkerArray> arrays;
  explicit Listener(const std::string& topic) {
    sub = ros::NodeHandle().subscribe<MarkerArray>(topic, 100,
                                                   [this](const MarkerArray::ConstPtr& m) { arrays.push_back(*m); });
  }
  // The next MarkerArray, or an empty one when none comes within the deadline.
  MarkerArray next(double timeout = 5.0) {
    if (!velantor::test::spinUntil([this] { return !arrays.empty(); }, timeout, 0.005)) return MarkerArray();
    MarkerArray a = arrays.front();
    arrays.erase(arrays.begin());
    return a;
  }
};

std::string privateTopic() { return ros::this_node::getName() + "/rviz_visual_tools"; }

moveit::core::RobotModelConstPtr modelWith(const std::string& srdf) {
  std::string urdf, error;
  ros::param::get("robot_description", urdf);
  moveit::core::RobotModelConstPtr m = velantor::platform::loadRobotModel(urdf, srdf, &error);
  EXPECT_TRUE(m) << error;
  return m;
}

std::string shippedSrdf() {
  std::string srdf;
  ros::param::get("robot_description_semantic", srdf);
  return srdf;
}

moveit::core::RobotModelConstPtr model() { return modelWith(shippedSrdf()); }

class VisualTools : public ::testing::Test {
 protected:
  VisualTools() : markers_(privateTopic()) {}

  // A marker tool on the node's private "rviz_visual_tools" with the listener connected.
  std::unique_ptr<MoveItVisualTools> tools(const moveit::core::RobotModelConstPtr& m) {
    std::unique_ptr<MoveItVisualTools> t(m ? new MoveItVisualTools("base_link", "rviz_visual_tools", m)
                                           : new MoveItVisualTools("base_link", "rviz_visual_tools"));
    t->loadMarkerPub();
    t->waitForMarkerPub(5.0);
    EXPECT_TRUE(velantor::test::spinUntil([this] { return markers_.sub.getNumPublishers() > 0; }, 5.0, 0.005));
    return t;
  }

  Listener markers_;
};

void expectColor(const Marker& m, const std_msgs::ColorRGBA& want) {
  EXPECT_FLOAT_EQ(m.color.r, want.r);
  EXPECT_FLOAT_EQ(m.color.g, want.g);
  EXPECT_FLOAT_EQ(m.color.b, want.b);
  EXPECT_FLOAT_EQ(m.color.a, want.a);
}

// A relative marker topic is the node's private one; an absolute one stays. The topic is
// advertised with the first publication.
TEST(MarkerTopic, RelativeNamesResolveUnderTheNodesName) {
  struct Case {
    std::string given, resolved, other;
  };
  const std::vector<Case> cases = {{"rviz_visual_tools", privateTopic(), "/rviz_visual_tools"},
                                   {"/rviz_visual_tools", "/rviz_visual_tools", privateTopic()},
                                   {"/cell/markers", "/cell/markers", privateTopic()}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.given);
    Listener expected(c.resolved), other(c.other);
    rviz_visual_tools::RvizVisualTools t("base_link", c.given);
    const auto advertised = [&c] {
      std::vector<std::string> topics;
      ros::this_node::getAdvertisedTopics(topics);
      return std::find(topics.begin(), topics.end(), c.resolved) != topics.end();
    };
    EXPECT_FALSE(advertised()) << "advertised before anything was published";
    t.publishSphere(poseAt(0.1, 0.2, 0.3), RED, MEDIUM);
    ASSERT_TRUE(t.trigger());
    EXPECT_TRUE(advertised());
    const MarkerArray a = expected.next();
    ASSERT_EQ(a.markers.size(), 1u);
    EXPECT_EQ(a.markers[0].type, Marker::SPHERE);
    EXPECT_TRUE(other.next(0.2).markers.empty()) << "markers also on " << c.other;
  }
}

TEST_F(VisualTools, MarkersWaitForTriggerAndComeAsOneArray) {
  auto t = tools(model());
  EXPECT_FALSE(t->trigger());  // nothing queued, nothing sent
  t->publishSphere(poseAt(0.1, 0.2, 0.3), RED, MEDIUM, "Sphere", 0);
  t->deleteAllMarkers();
  EXPECT_TRUE(markers_.next(0.3).markers.empty()) << "a marker went out before trigger()";
  ASSERT_TRUE(t->trigger());
  const auto a = markers_.next();
  ASSERT_EQ(a.markers.size(), 2u);
  EXPECT_EQ(a.markers[0].type, Marker::SPHERE);
  EXPECT_EQ(a.markers[1].action, Marker::DELETEALL);
  EXPECT_EQ(a.markers[1].header.frame_id, "base_link");
  EXPECT_FALSE(t->trigger());  // the queue was emptied
}

// Sizes in metres and colours of the enumerations the programs draw with, as RViz shows
// them; the global scale multiplies every size.
TEST_F(VisualTools, SizesAndColoursOfTheEnumerations) {
  auto t = tools(model());
  const std::vector<std::pair<rviz_visual_tools::scales, double>> sizes = {{rviz_visual_tools::XXXXSMALL, 0.001},
                                                                           {rviz_visual_tools::XSMALL, 0.0065},
                                                                           {SMALL, 0.0075},
                                                                           {MEDIUM, 0.01},
                                                                           {LARGE, 0.025},
                                                                           {rviz_visual_tools::XLARGE, 0.05},
                                                                           {rviz_visual_tools::XXXXLARGE, 0.5}};
  for (const auto& s : sizes) t->publishSphere(poseAt(0, 0, 0), RED, s.first);
  t->setGlobalScale(2.0);
  t->publishSphere(poseAt(0, 0, 0), RED, LARGE);
  t->publishText(poseAt(0, 0, 0), "label", WHITE, rviz_visual_tools::XLARGE);
  t->setGlobalScale(1.0);
  ASSERT_TRUE(t->trigger());
  const auto a = markers_.next();
  ASSERT_EQ(a.markers.size(), sizes.size() + 2);
  for (std::size_t k = 0; k < sizes.size(); ++k) {
    EXPECT_DOUBLE_EQ(a.markers[k].scale.x, sizes[k].second) << "size " << k;
    EXPECT_DOUBLE_EQ(a.markers[k].scale.y, sizes[k].second) << "size " << k;
    EXPECT_DOUBLE_EQ(a.markers[k].scale.z, sizes[k].second) << "size " << k;
  }
  EXPECT_DOUBLE_EQ(a.markers[sizes.size()].scale.x, 0.05);
  const Marker& label = a.markers[sizes.size() + 1];
  EXPECT_DOUBLE_EQ(label.scale.z, 0.1);  // a text has only a height
  EXPECT_EQ(label.scale.x, 0.0);

  struct Colour {
    rviz_visual_tools::colors c;
    float r, g, b;
  };
  for (const Colour& c :
       {Colour{RED, 0.8f, 0.1f, 0.1f}, Colour{WHITE, 1.0f, 1.0f, 1.0f}, Colour{BLUE, 0.1f, 0.1f, 0.8f},
        Colour{CYAN, 0.0f, 1.0f, 1.0f}, Colour{rviz_visual_tools::LIME_GREEN, 0.6f, 1.0f, 0.2f}}) {
    const std_msgs::ColorRGBA got = t->getColor(c.c);
    EXPECT_FLOAT_EQ(got.r, c.r) << c.c;
    EXPECT_FLOAT_EQ(got.g, c.g) << c.c;
    EXPECT_FLOAT_EQ(got.b, c.b) << c.c;
    EXPECT_FLOAT_EQ(got.a, 1.0f) << c.c;
  }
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
  const auto a = markers_.next();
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
    expectColor(m, t->getColor(RED));
    sphere_ids.push_back(m.id);
  }
  // id 0 numbers the spheres, so none replaces another in RViz.
  EXPECT_NE(sphere_ids[0], sphere_ids[1]);
  EXPECT_NE(sphere_ids[1], sphere_ids[2]);
  EXPECT_NE(sphere_ids[0], sphere_ids[2]);
  EXPECT_DOUBLE_EQ(a.markers[0].scale.x, 0.01);
  EXPECT_DOUBLE_EQ(a.markers[1].scale.x, 0.025);
  EXPECT_DOUBLE_EQ(a.markers[3].scale.x, 0.025);

  const Marker& start = a.markers[2];
  const Marker& end = a.markers[4];
  EXPECT_EQ(start.type, Marker::TEXT_VIEW_FACING);
  EXPECT_EQ(start.text, "START");
  EXPECT_EQ(end.text, "END");
  expectColor(start, t->getColor(WHITE));
  EXPECT_DOUBLE_EQ(start.pose.position.x, 0.4);
  EXPECT_DOUBLE_EQ(start.scale.z, 0.025);
  // A static id is the same every time; without it every text gets its own.
  EXPECT_EQ(start.id, end.id);
  EXPECT_EQ(start.ns, end.ns);
  EXPECT_NE(a.markers[5].id, a.markers[6].id);
  EXPECT_NE(a.markers[5].id, start.id);
}

// One cylinder from each point to the next: centred between them, as long as the gap, its
// axis along it.
void expectSegment(const Marker& m, const geometry_msgs::Point& from, const geometry_msgs::Point& to, double diameter) {
  EXPECT_EQ(m.type, Marker::CYLINDER);
  const Eigen::Vector3d a(from.x, from.y, from.z), b(to.x, to.y, to.z);
  const Eigen::Vector3d centre(m.pose.position.x, m.pose.position.y, m.pose.position.z);
  EXPECT_NEAR((centre - 0.5 * (a + b)).norm(), 0.0, 1e-9);
  EXPECT_NEAR(m.scale.z, (b - a).norm(), 1e-9);
  EXPECT_DOUBLE_EQ(m.scale.x, diameter);
  EXPECT_DOUBLE_EQ(m.scale.y, diameter);
  if ((b - a).norm() > 1e-9) {
    const Eigen::Quaterniond q(m.pose.orientation.w, m.pose.orientation.x, m.pose.orientation.y, m.pose.orientation.z);
    const Eigen::Vector3d axis = q.normalized() * Eigen::Vector3d::UnitZ();
    EXPECT_NEAR(std::fabs(axis.dot((b - a).normalized())), 1.0, 1e-9);
  }
}

TEST_F(VisualTools, PathIsACylinderBetweenNeighbours) {
  auto t = tools(model());
  std::vector<geometry_msgs::Pose> wp = {poseAt(0.0, 0.5, 0.3), poseAt(0.25, 0.5, 0.3), poseAt(0.25, 1.0, 0.05)};
  ASSERT_TRUE(t->publishPath(wp, CYAN, SMALL, "Path"));
  EXPECT_FALSE(t->publishPath(std::vector<geometry_msgs::Pose>{wp[0]}, CYAN, SMALL, "Path"));  // one point is no path
  ASSERT_TRUE(t->trigger());
  const auto a = markers_.next();
  ASSERT_EQ(a.markers.size(), 2u);
  for (std::size_t k = 0; k < 2; ++k) {
    EXPECT_EQ(a.markers[k].ns, "Path");
    expectColor(a.markers[k], t->getColor(CYAN));
    expectSegment(a.markers[k], wp[k].position, wp[k + 1].position, 0.0075);
  }
  EXPECT_NE(a.markers[0].id, a.markers[1].id);
}

moveit_msgs::RobotTrajectory trajectoryOf(const std::vector<std::vector<double>>& points) {
  moveit_msgs::RobotTrajectory t;
  t.joint_trajectory.joint_names = kJoints;
  for (size_t k = 0; k < points.size(); ++k) {
    trajectory_msgs::JointTrajectoryPoint p;
    p.positions = points[k];
    p.time_from_start = ros::Duration(0.5 * static_cast<double>(k));
    t.joint_trajectory.points.push_back(p);
  }
  return t;
}

const std::vector<std::vector<double>> kConfigs = {{M_PI / 2, -3 * M_PI / 4, 3 * M_PI / 4, -M_PI / 2, -M_PI / 2, 0.0},
                                                   {M_PI / 2, -M_PI / 2, M_PI / 2, -M_PI / 2, -M_PI / 2, 0.0},
                                                   {0.3, -1.2, 1.1, -1.4, -1.6, 0.2}};

// The line follows the flange: a sphere at the forward kinematics of ee_link at every point and
// a cylinder between neighbours, in the model frame (the world, which the base link sits at).
void expectTrajectoryLine(const MarkerArray& a, const moveit::core::RobotModelConstPtr& model,
                          const std::vector<std::vector<double>>& points, const std_msgs::ColorRGBA& colour) {
  std::vector<const Marker*> spheres, cylinders;
  for (const Marker& m : a.markers) {
    EXPECT_EQ(m.header.frame_id, "base_link");
    expectColor(m, colour);
    if (m.type == Marker::SPHERE) spheres.push_back(&m);
    if (m.type == Marker::CYLINDER) cylinders.push_back(&m);
  }
  ASSERT_EQ(spheres.size(), points.size());
  ASSERT_EQ(cylinders.size(), points.size() - 1);
  ASSERT_EQ(a.markers.size(), 2 * points.size() - 1);
  moveit::core::RobotState state(model);
  state.setToDefaultValues();
  std::vector<geometry_msgs::Point> tips;
  for (size_t k = 0; k < points.size(); ++k) {
    for (size_t j = 0; j < kJoints.size(); ++j) state.setVariablePosition(kJoints[j], points[k][j]);
    const Eigen::Isometry3d tip = state.getGlobalLinkTransform("ee_link");
    const Marker& s = *spheres[k];
    EXPECT_EQ(s.ns, "Sphere");
    EXPECT_DOUBLE_EQ(s.scale.x, 0.01);
    EXPECT_NEAR(s.pose.position.x, tip.translation().x(), 1e-9) << "point " << k;
    EXPECT_NEAR(s.pose.position.y, tip.translation().y(), 1e-9) << "point " << k;
    EXPECT_NEAR(s.pose.position.z, tip.translation().z(), 1e-9) << "point " << k;
    tips.push_back(s.pose.position);
  }
  for (size_t k = 0; k + 1 < points.size(); ++k) {
    EXPECT_EQ(cylinders[k]->ns, "Path");
    expectSegment(*cylinders[k], tips[k], tips[k + 1], 0.005);
  }
}

// With the model given, and with the model read from the description parameters.
TEST_F(VisualTools, TrajectoryLineFollowsTheEndEffectorTip) {
  const auto m = model();
  for (bool given : {true, false}) {
    SCOPED_TRACE(given ? "model given" : "model from the parameters");
    auto t = tools(given ? m : nullptr);
    ASSERT_TRUE(t->getRobotModel());
    const auto* group = t->getRobotModel()->getJointModelGroup("manipulator");
    ASSERT_TRUE(t->publishTrajectoryLine(trajectoryOf(kConfigs), group, BLUE));
    ASSERT_TRUE(t->trigger());
    expectTrajectoryLine(markers_.next(), m, kConfigs, t->getColor(BLUE));
  }
}

// Without an end effector on the arm the line is refused with the library's error and nothing
// is drawn: an SRDF without one, and one that names the arm itself as the end effector.
TEST_F(VisualTools, TrajectoryLineWithoutEndEffectorDrawsNothing) {
  const std::string srdf = shippedSrdf();
  const std::string eef = "<end_effector name=\"moveit_ee\" parent_link=\"ee_link\" group=\"endeffector\"/>";
  ASSERT_NE(srdf.find(eef), std::string::npos);
  for (const std::string& replacement :
       {std::string(),
        std::string("<end_effector name=\"moveit_ee\" parent_link=\"ee_link\" group=\"manipulator\"/>")}) {
    SCOPED_TRACE(replacement.empty() ? "no end effector" : "the arm as end effector");
    const auto m = modelWith(velantor::test::replaceAll(srdf, eef, replacement));
    auto t = tools(m);
    velantor::test::LogCapture log;
    EXPECT_FALSE(t->publishTrajectoryLine(trajectoryOf(kConfigs), m->getJointModelGroup("manipulator"), BLUE));
    bool logged = false;
    for (const auto& l : log.lines)
      logged |= l.first == ros::console::levels::Error && l.second == "Unable to get end effector tips from jmg";
    EXPECT_TRUE(logged);
    EXPECT_FALSE(t->trigger()) << "a refused line left markers behind";
  }
}

// What the tools do with trajectories they cannot draw as asked.
TEST_F(VisualTools, TrajectoryLineOfOddTrajectories) {
  const auto m = model();
  auto t = tools(m);
  const auto* group = m->getJointModelGroup("manipulator");
  EXPECT_FALSE(t->publishTrajectoryLine(trajectoryOf(kConfigs), nullptr, BLUE));
  EXPECT_FALSE(t->trigger());

  // No points: nothing to draw, and not an error.
  EXPECT_TRUE(t->publishTrajectoryLine(trajectoryOf({}), group, BLUE));
  EXPECT_FALSE(t->trigger());

  // One point: its sphere, no path.
  EXPECT_TRUE(t->publishTrajectoryLine(trajectoryOf({kConfigs[0]}), group, BLUE));
  ASSERT_TRUE(t->trigger());
  expectTrajectoryLine(markers_.next(), m, {kConfigs[0]}, t->getColor(BLUE));

  // A joint the model does not have is an error of the caller.
  moveit_msgs::RobotTrajectory unknown = trajectoryOf(kConfigs);
  unknown.joint_trajectory.joint_names[2] = "no_such_joint";
  EXPECT_THROW(t->publishTrajectoryLine(unknown, group, BLUE), std::runtime_error);
}

// The panel's "next" button ends a prompt; without the remote control a prompt does not wait.
TEST_F(VisualTools, RemoteControlPromptEndsOnNext) {
  auto t = tools(model());
  EXPECT_FALSE(t->prompt("not loaded"));
  t->loadRemoteControl();
  ros::NodeHandle nh;
  ros::Publisher panel = nh.advertise<sensor_msgs::Joy>("/rviz_visual_tools_gui", 1);
  const ros::WallTime deadline = ros::WallTime::now() + ros::WallDuration(5.0);
  velantor::test::pollUntil([&panel] { return panel.getNumSubscribers() > 0; }, 5.0, 0.01);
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
