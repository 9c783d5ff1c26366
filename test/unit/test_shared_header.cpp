// The shared header used the way its callers write it: every record with its fields in their
// order and types, the conversions with their own counters, the locks, the measures and the
// jump check, all by their unqualified names through a using-directive.
#include <cstdint>
#include <map>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <ros/time.h>
#include <velantor_ros/velantor_utils.h>

namespace {
template <class T, class = void>
struct IsComplete : std::false_type {};
template <class T>
struct IsComplete<T, std::void_t<decltype(sizeof(T))>> : std::true_type {};
}  // namespace

// The header alone declares the motion-planning types and defines none of them, so the records
// need no motion-planning header (the core links no motion layer).
static_assert(!IsComplete<moveit::core::RobotModel>::value, "the shared header defines RobotModel");
static_assert(!IsComplete<moveit::core::RobotState>::value, "the shared header defines RobotState");
static_assert(!IsComplete<moveit::core::JointModelGroup>::value, "the shared header defines JointModelGroup");
static_assert(!IsComplete<moveit_visual_tools::MoveItVisualTools>::value, "the shared header defines the visual tools");
static_assert(!IsComplete<moveit_msgs::RobotTrajectory>::value, "the shared header defines RobotTrajectory");

// The motion-planning headers after those declarations: they agree (the nodes include them the
// other way round, through motion_records.h).
#include <moveit/robot_model/robot_model.h>
#include <moveit/robot_state/robot_state.h>
#include <moveit_msgs/RobotTrajectory.h>
#include <moveit_visual_tools/moveit_visual_tools.h>

using namespace velantor;
using nlohmann::json;

#define FIELD_HAS_TYPE(record, field, ...)                                                     \
  static_assert(std::is_same<decltype(record::field), __VA_ARGS__>::value, #record "::" #field \
                                                                                   " is "      \
                                                                                   "not " #__VA_ARGS__)

namespace {
// Field types as the records declare them.
FIELD_HAS_TYPE(MQTT_topics, mqttQoS, int32_t);
FIELD_HAS_TYPE(auxData, digital, std::vector<std::pair<std::string, bool>>);
FIELD_HAS_TYPE(auxData, analog, std::vector<std::pair<std::string, uint16_t>>);
FIELD_HAS_TYPE(pointRecord, point, geometry_msgs::TwistStamped);
FIELD_HAS_TYPE(pointRecord, pointNumber, uint64_t);
FIELD_HAS_TYPE(pointRecord, dS, double);
FIELD_HAS_TYPE(pointRecord, pointAux, auxData);
FIELD_HAS_TYPE(positionData, twist, geometry_msgs::TwistStamped);
FIELD_HAS_TYPE(positionData, joint, trajectory_msgs::JointTrajectory);
FIELD_HAS_TYPE(robotData, joint_modelGroup, const moveit::core::JointModelGroup*);
FIELD_HAS_TYPE(robotData, kine_model, moveit::core::RobotModelConstPtr);
FIELD_HAS_TYPE(robotData, kine_state, moveit::core::RobotStatePtr);
FIELD_HAS_TYPE(robotData, joint_names, std::vector<std::string>);
FIELD_HAS_TYPE(rvizData, vtools, moveit_visual_tools::MoveItVisualToolsPtr);
static_assert(std::is_same<publisherMap, std::map<std::string, ros::Publisher*>>::value, "publisherMap");
static_assert(std::is_same<moveit::core::RobotModelConstPtr, std::shared_ptr<const moveit::core::RobotModel>>::value,
              "RobotModelConstPtr");
static_assert(std::is_same<moveit_msgs::RobotTrajectoryPtr, boost::shared_ptr<moveit_msgs::RobotTrajectory>>::value,
              "RobotTrajectoryPtr");

// The functions with their signatures: every argument but getLockInfo's record by value.
geometry_msgs::TwistStamped (*const kTwist)(json) = &jstr2Twist;
trajectory_msgs::JointTrajectory (*const kJoint)(json) = &jstr2Joint;
void (*const kLocks)(positionData*, json) = &getLockInfo;
geometry_msgs::TwistStamped (*const kLock)(geometry_msgs::TwistStamped, geometry_msgs::TwistStamped,
                                           positionData) = &lockTwistPose;
geometry_msgs::PoseStamped (*const kPose)(geometry_msgs::TwistStamped) = &twist2Pose;
double (*const kDist)(geometry_msgs::Twist, geometry_msgs::Twist) = &e3dist;
double (*const kDeg)(double) = &rad2deg;
bool (*const kJump)(moveit_msgs::RobotTrajectoryPtr, double) = &checkJointJump;

json cval(double x, double y, double z) { return json{{"x", x}, {"y", y}, {"z", z}, {"rx", 0}, {"ry", 0}, {"rz", 0}}; }
json joints() { return json{{"J1", 1}, {"J2", 2}, {"J3", 3}, {"J4", 4}, {"J5", 5}, {"J6", 6}}; }
}  // namespace

// Every record filled in its declared field order, each field read back by name.
TEST(SharedHeader, RecordsTakeTheirFieldsInOrder) {
  MQTT_topics mqtt{"cP", "coP", "sP", "cS", "coS", "sS", "tcp://127.0.0.1:1883", 1};
  EXPECT_EQ(std::vector<std::string>({mqtt.MQTTcommandPub, mqtt.MQTTcoordPub, mqtt.MQTTstatePub, mqtt.MQTTcommandSub,
                                      mqtt.MQTTcoordSub, mqtt.MQTTstateSub, mqtt.mqttHost}),
            std::vector<std::string>({"cP", "coP", "sP", "cS", "coS", "sS", "tcp://127.0.0.1:1883"}));
  EXPECT_EQ(mqtt.mqttQoS, 1);

  ROS_topics ros_topics{"cP", "coP", "sP", "cS", "coS", "sS", "dj", "djj", "tj"};
  EXPECT_EQ(std::vector<std::string>({ros_topics.commandPub, ros_topics.coordPub, ros_topics.statePub,
                                      ros_topics.commandSub, ros_topics.coordSub, ros_topics.stateSub,
                                      ros_topics.delta_jog, ros_topics.delta_joint_jog, ros_topics.traj_jog}),
            std::vector<std::string>({"cP", "coP", "sP", "cS", "coS", "sS", "dj", "djj", "tj"}));

  auxData aux{{{"DO1", true}}, {{"AO1", 512}}};
  pointRecord point{geometry_msgs::TwistStamped(), 3, 0.25, aux};
  EXPECT_EQ(point.pointNumber, 3u);
  EXPECT_DOUBLE_EQ(point.dS, 0.25);
  EXPECT_EQ(point.pointAux.digital[0].first, "DO1");
  EXPECT_EQ(point.pointAux.analog[0].second, 512);

  internalState is{true, false, true, false, true};
  EXPECT_TRUE(is.isFileOpen && !is.isPlaying && is.isRecording && !is.isRealtime && is.isRunning);

  const bool t = true, f = false;  // the flags alternate, starting with waitIK set
  positionData pos{
      geometry_msgs::TwistStamped(), trajectory_msgs::JointTrajectory(), t, f, t, f, t, f, t, f, t, f, t, f, t};
  EXPECT_TRUE(pos.waitIK && !pos.isFirst && pos.isNew && !pos.isJoint && pos.isTwist && !pos.isVel && pos.isPos);
  EXPECT_TRUE(!pos.lockX && pos.lockY && !pos.lockZ && pos.lockRX && !pos.lockRY && pos.lockRZ);

  const std::vector<std::string> names = {"shoulder_pan_joint"};
  robotData robot{"ur10", "manipulator", "base_link", "dist", "path", nullptr, nullptr, nullptr, names};
  EXPECT_EQ(std::vector<std::string>({robot.robot_model_name, robot.move_group_name, robot.base_frame,
                                      robot.point_group_mode, robot.planning_mode}),
            std::vector<std::string>({"ur10", "manipulator", "base_link", "dist", "path"}));
  EXPECT_EQ(robot.joint_modelGroup, nullptr);
  EXPECT_FALSE(robot.kine_model || robot.kine_state);
  EXPECT_EQ(robot.joint_names, names);

  rvizData rviz;
  EXPECT_FALSE(rviz.vtools);
  publisherMap pubs;
  pubs["trj_pub"] = nullptr;
  EXPECT_EQ(pubs.count("trj_pub"), 1u);
}

// The only case of this program that calls the one-argument converters: their counters belong
// to the process, so each starts at 0 here in every run order.
TEST(SharedHeader, ConvertersNumberWithTheirOwnCounters) {
  ros::Time::init();
  EXPECT_EQ(kTwist(cval(1, 2, 3)).header.seq, 0u);
  EXPECT_EQ(jstr2Twist(cval(0.4, -0.5, 0.3)).header.seq, 1u);
  // The joint conversion counts on its own, from 0, and leaves the twist counter alone.
  const trajectory_msgs::JointTrajectory j = kJoint(joints());
  EXPECT_EQ(j.header.seq, 0u);
  ASSERT_EQ(j.points.size(), 1u);
  EXPECT_EQ(j.points[0].positions, (std::vector<double>{1, 2, 3, 4, 5, 6}));
  const geometry_msgs::TwistStamped t = jstr2Twist(cval(0.6, 0, 0.4));
  EXPECT_EQ(t.header.seq, 2u);
  EXPECT_DOUBLE_EQ(t.twist.linear.x, 0.6);
  // A conversion that fails on a member has used its number.
  EXPECT_THROW(jstr2Joint(json{{"J1", 1}}), nlohmann::json::exception);
  EXPECT_EQ(jstr2Joint(joints()).header.seq, 2u);
  // A node's own counters are apart from them.
  ConversionCounters counters;
  EXPECT_EQ(jstr2Twist(cval(0, 0, 0), &counters).header.seq, 0u);
  EXPECT_EQ(jstr2Twist(cval(0, 0, 0)).header.seq, 3u);
}

TEST(SharedHeader, LocksPoseMeasuresAndJumpCheckByTheirNames) {
  ros::Time::init();
  positionData pos;
  kLocks(&pos, json{{"lx", false}, {"ly", false}, {"lz", true}, {"lrx", false}, {"lry", false}, {"lrz", false}});
  EXPECT_TRUE(pos.lockZ);
  geometry_msgs::TwistStamped twtMem;
  twtMem.twist.linear.z = 0.35;
  geometry_msgs::TwistStamped twtNew;
  twtNew.twist.linear.x = 0.6;
  twtNew.twist.linear.z = 0.5;
  const geometry_msgs::TwistStamped locked = kLock(twtNew, twtMem, pos);
  EXPECT_DOUBLE_EQ(locked.twist.linear.x, 0.6);
  EXPECT_DOUBLE_EQ(locked.twist.linear.z, 0.35);
  const geometry_msgs::PoseStamped pose = kPose(locked);
  EXPECT_DOUBLE_EQ(pose.pose.position.z, 0.35);
  EXPECT_NEAR(pose.pose.orientation.w, 0.5, 1e-12);
  EXPECT_DOUBLE_EQ(kDist(twtNew.twist, locked.twist), 0.15);
  EXPECT_DOUBLE_EQ(kDeg(3.141592653589793), 180.0);

  moveit_msgs::RobotTrajectoryPtr traj(new moveit_msgs::RobotTrajectory);
  traj->joint_trajectory.joint_names = {"shoulder_pan_joint"};
  traj->joint_trajectory.points.resize(2);
  traj->joint_trajectory.points[0].positions = {0.0};
  traj->joint_trajectory.points[1].positions = {0.5};
  EXPECT_TRUE(kJump(traj, 10.0));
  EXPECT_FALSE(checkJointJump(traj, 30.0));
}
