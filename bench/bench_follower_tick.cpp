// Cost of one jog tick of the follower: axis locks, pose, inverse kinematics, trajectory
// composition and publication to one subscriber in another process.
//
// Starts its own ROS master on a free loopback port and a subscriber process (this program
// with --sink), so it needs nothing running. References measured in the same run: the
// inverse kinematics alone, and composition + publication alone.
#include <cmath>
#include <cstring>
#include <memory>
#include <string>

#include <benchmark/benchmark.h>
#include <ros/ros.h>
#include <trajectory_msgs/JointTrajectory.h>
#include <velantor_platform/model_loader.h>
#include <velantor_ros/follower/follower.h>

#include "bench_follower_support.h"

using namespace velantor;

#ifndef VELANTOR_SOURCE_DIR
#define VELANTOR_SOURCE_DIR "."
#endif

namespace {

const char* const kTopic = "/bench/traj_jog";

struct Rig {
  internalState is = initialInternalState();
  positionData pos;
  robotData robot;
  velantor::follower::ArmFeedback arm;
  velantor::follower::JogState jog;
  publisherMap pubs;
  ros::Publisher trj_pub;
};
Rig* g_rig = nullptr;

void setTarget(positionData& pos, double x, double y, double z) {
  pos.twist.twist.linear.x = x;
  pos.twist.twist.linear.y = y;
  pos.twist.twist.linear.z = z;
  pos.isNew = true;  // taken in since the REALTIME start, as the coordinate intake marks it
}

// The same reachable target every tick: the steady state of following a target at rest.
void BM_TickSteady(benchmark::State& state) {
  Rig& r = *g_rig;
  r.is.isRealtime = true;
  r.pos.isTwist = true;
  setTarget(r.pos, 0.4, -0.5, 0.3);
  const ros::TimerEvent ev;
  for (auto _ : state) velantor::follower::timedPublishCallback(ev, &r.is, &r.pubs, &r.pos, &r.robot, &r.arm, &r.jog);
}

// A target moving 0.1 mm per tick along a 10 cm line and back: following a jogged target.
void BM_TickTracking(benchmark::State& state) {
  Rig& r = *g_rig;
  r.is.isRealtime = true;
  r.pos.isTwist = true;
  const ros::TimerEvent ev;
  long k = 0;
  for (auto _ : state) {
    const long phase = k++ % 2000;
    const double s = (phase < 1000 ? phase : 2000 - phase) * 1e-4;
    setTarget(r.pos, 0.35 + s, -0.5, 0.3);
    velantor::follower::timedPublishCallback(ev, &r.is, &r.pubs, &r.pos, &r.robot, &r.arm, &r.jog);
  }
}

// Reference: the inverse kinematics of the steady tick alone.
void BM_IKOnly(benchmark::State& state) {
  Rig& r = *g_rig;
  geometry_msgs::TwistStamped tw;
  tw.twist.linear.x = 0.4;
  tw.twist.linear.y = -0.5;
  tw.twist.linear.z = 0.3;
  const geometry_msgs::Pose pose = twist2Pose(tw).pose;
  for (auto _ : state) benchmark::DoNotOptimize(r.robot.kine_state->setFromIK(r.robot.joint_modelGroup, pose, 0.1));
}

// Reference: building and publishing the trajectory alone.
void BM_ComposePublish(benchmark::State& state) {
  Rig& r = *g_rig;
  const std::vector<double> q = {1.0, -1.2, 1.4, -1.6, -1.5, 0.1};
  for (auto _ : state) r.trj_pub.publish(velantor::follower::composeTrjMessage(q, &r.jog.trajectory_seq));
}

int runSink(int argc, char** argv) {
  ros::init(argc, argv, "bench_follower_sink", ros::init_options::AnonymousName);
  ros::NodeHandle nh;
  long n = 0;
  ros::Subscriber sub = nh.subscribe<trajectory_msgs::JointTrajectory>(
      kTopic, 1000, [&n](const trajectory_msgs::JointTrajectory::ConstPtr&) { ++n; });
  ros::spin();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "--sink") == 0) return runSink(argc, argv);

  const int masterPort = velantor::bench::freePort();
  const std::string master = "http://localhost:" + std::to_string(masterPort);
  setenv("ROS_MASTER_URI", master.c_str(), 1);
  if (!getenv("ROS_HOSTNAME") && !getenv("ROS_IP")) setenv("ROS_HOSTNAME", "localhost", 1);
  const std::string logDir = velantor::bench::makeRunDir("bench_follower_tick");
  setenv("ROS_LOG_DIR", logDir.c_str(), 1);
  velantor::bench::Process rosmaster({"rosmaster", "--core", "-p", std::to_string(masterPort)}, logDir + "/master.log");
  if (!velantor::bench::waitForPort(masterPort, 20)) {
    fprintf(stderr, "no ROS master on port %d (see %s)\n", masterPort, logDir.c_str());
    return 1;
  }
  const std::string self = velantor::bench::selfDir() + "/bench_follower_tick";
  velantor::bench::Process sink({self, "--sink"}, logDir + "/sink.log");

  ros::init(argc, argv, "bench_follower_tick", ros::init_options::NoSigintHandler);
  ros::NodeHandle nh;
  ros::console::set_logger_level(ROSCONSOLE_DEFAULT_NAME, ros::console::levels::Info);
  ros::console::notifyLoggerLevelsChanged();

  std::string error;
  const std::string src = VELANTOR_SOURCE_DIR;
  moveit::core::RobotModelConstPtr model =
      velantor::platform::loadRobotModelFromFiles(src + "/robot/ur10.urdf", src + "/robot/ur10.srdf", &error);
  if (!model) {
    fprintf(stderr, "robot model: %s\n", error.c_str());
    return 1;
  }
  Rig rig;
  rig.robot.move_group_name = "manipulator";
  rig.robot.kine_model = model;
  rig.robot.kine_state = std::make_shared<moveit::core::RobotState>(model);
  rig.robot.joint_modelGroup = rig.robot.kine_state->getJointModelGroup("manipulator");
  rig.trj_pub = nh.advertise<trajectory_msgs::JointTrajectory>(kTopic, 100);
  rig.pubs["trj_pub"] = &rig.trj_pub;
  g_rig = &rig;
  const ros::WallTime end = ros::WallTime::now() + ros::WallDuration(20);
  while (rig.trj_pub.getNumSubscribers() == 0 && ros::WallTime::now() < end) ros::WallDuration(0.01).sleep();
  if (rig.trj_pub.getNumSubscribers() == 0) {
    fprintf(stderr, "the subscriber process did not connect (see %s)\n", logDir.c_str());
    return 1;
  }

  benchmark::RegisterBenchmark("BM_TickSteady", BM_TickSteady);
  benchmark::RegisterBenchmark("BM_TickTracking", BM_TickTracking);
  benchmark::RegisterBenchmark("BM_IKOnly", BM_IKOnly);
  benchmark::RegisterBenchmark("BM_ComposePublish", BM_ComposePublish);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  ros::shutdown();
  return 0;
}
