// End-to-end latency of real-time following: a cartesian target published on MQTT, through
// the broker, the relay and the follower, to the joint trajectory on the controller topic.
//
// Starts everything it measures on free loopback ports: a ROS master, a mosquitto broker, the
// simulated arm, velantor_relay and velantor_follower, with the shipped parameter file and
// the jog and loop rates given here. Sends a moving target at a fixed rate, identifies the
// target of each received trajectory by its forward kinematics, and prints the latency
// percentiles, the relay leg alone (MQTT to the follower's input topic) as the reference,
// and the jog ticks that produced no trajectory (missed) or came late.
//
//   bench_follower_e2e [--seconds 60] [--jog-rate 125] [--loop-rate 500] [--send-rate 100]
#include <atomic>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <mqtt/async_client.h>
#include <ros/callback_queue.h>
#include <ros/ros.h>
#include <std_msgs/String.h>
#include <trajectory_msgs/JointTrajectory.h>

#include "bench_follower_support.h"

#ifndef VELANTOR_SOURCE_DIR
#define VELANTOR_SOURCE_DIR "."
#endif

namespace {

using Clock = std::chrono::steady_clock;

struct Options {
  double seconds = 60;
  int jogRate = 125;
  int loopRate = 500;
  int sendRate = 100;
};

// Target k of the run: a helix of 10 cm radius in the reachable workspace, tool down, one
// turn in 4 s, rising 10 um per target so that no two targets (nor their texts) are equal.
KDL::Vector target(long k, int sendRate) {
  const double a = 2 * M_PI * k / (4.0 * sendRate);
  return KDL::Vector(0.4 + 0.1 * std::cos(a), -0.5 + 0.1 * std::sin(a), 0.25 + 1e-5 * k);
}

std::string coordinateText(const KDL::Vector& p) {
  char buf[256];
  snprintf(buf, sizeof buf,
           R"({"type":"cartesian","mode":"pos","value":{"x":%.17g,"y":%.17g,"z":%.17g,"rx":0,"ry":0,"rz":0}})", p.x(),
           p.y(), p.z());
  return buf;
}

struct Sample {
  Clock::time_point at;
  double stamp;  // when the follower built it (its header stamp, wall clock)
  std::vector<double> q;
};

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

}  // namespace

int main(int argc, char** argv) {
  Options opt;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string k = argv[i];
    if (k == "--seconds")
      opt.seconds = std::atof(argv[i + 1]);
    else if (k == "--jog-rate")
      opt.jogRate = std::atoi(argv[i + 1]);
    else if (k == "--loop-rate")
      opt.loopRate = std::atoi(argv[i + 1]);
    else if (k == "--send-rate")
      opt.sendRate = std::atoi(argv[i + 1]);
    else {
      fprintf(stderr, "unknown option %s\n", k.c_str());
      return 2;
    }
  }

  const std::string src = VELANTOR_SOURCE_DIR;
  const std::string bin = velantor::bench::selfDir();
  const std::string runDir = velantor::bench::makeRunDir("bench_follower_e2e");
  const int masterPort = velantor::bench::freePort();
  const int brokerPort = velantor::bench::freePort();
  setenv("ROS_MASTER_URI", ("http://localhost:" + std::to_string(masterPort)).c_str(), 1);
  if (!getenv("ROS_HOSTNAME") && !getenv("ROS_IP")) setenv("ROS_HOSTNAME", "localhost", 1);
  setenv("ROS_LOG_DIR", runDir.c_str(), 1);

  velantor::bench::Process rosmaster({"rosmaster", "--core", "-p", std::to_string(masterPort)}, runDir + "/master.log");
  velantor::bench::Process broker({velantor::test::mosquittoProgram(), "-p", std::to_string(brokerPort)},
                                  runDir + "/mosquitto.log");
  if (!velantor::bench::waitForPort(masterPort, 20) || !velantor::bench::waitForPort(brokerPort, 20)) {
    fprintf(stderr, "master or broker did not start (logs in %s)\n", runDir.c_str());
    return 1;
  }

  ros::init(argc, argv, "bench_follower_e2e", ros::init_options::NoSigintHandler);
  ros::NodeHandle nh;
  {
    velantor::bench::Process load({"rosparam", "load", src + "/config/velantor.yaml"}, runDir + "/rosparam.log");
    velantor::test::pollUntil([&load] { return !load.running(); }, 30.0, 0.02);
    // The IK solver of the follower's planning group, as the simulated cell loads it.
    velantor::bench::Process kinematics(
        {"rosparam", "load", src + "/config/moveit/kinematics.yaml", "/robot_description_kinematics"},
        runDir + "/rosparam_kinematics.log");
    velantor::test::pollUntil([&kinematics] { return !kinematics.running(); }, 30.0, 0.02);
  }
  std::string ns;
  if (!ros::param::get("/velantor_ros_relay/parameter_ns", ns)) {
    fprintf(stderr, "config/velantor.yaml did not load (see %s)\n", runDir.c_str());
    return 1;
  }
  const std::string urdf = velantor::bench::readFile(src + "/robot/ur10.urdf");
  ros::param::set("/robot_description", urdf);
  ros::param::set("/robot_description_semantic", velantor::bench::readFile(src + "/robot/ur10.srdf"));
  ros::param::set(ns + "loop_rate", opt.loopRate);
  ros::param::set("/velantor_ros_follower/jog_pub_rate", opt.jogRate);
  ros::param::set("/velantor_ros_relay/mqtt_host", "tcp://127.0.0.1:" + std::to_string(brokerPort));
  std::string trajTopic, coordTopic, mqttCoord, mqttCommands;
  ros::param::get(ns + "OUTtraj_jog", trajTopic);
  ros::param::get(ns + "INcoordinates", coordTopic);
  ros::param::get("/velantor_ros_relay/mqtt_INcoordinates", mqttCoord);
  ros::param::get("/velantor_ros_relay/mqtt_INcommands", mqttCommands);

  velantor::bench::ArmFk fk;
  if (!fk.load(urdf)) {
    fprintf(stderr, "robot description does not give the arm chain\n");
    return 1;
  }

  // Received on their own thread, stamped on arrival.
  ros::CallbackQueue queue;
  ros::NodeHandle qnh;
  qnh.setCallbackQueue(&queue);
  std::mutex mu;
  std::vector<Sample> trajectories;
  std::map<std::string, Clock::time_point> relayed;
  ros::Subscriber trjSub = qnh.subscribe<trajectory_msgs::JointTrajectory>(
      trajTopic, 1000, [&](const trajectory_msgs::JointTrajectory::ConstPtr& m) {
        const auto now = Clock::now();
        if (m->points.size() != 1) return;
        std::lock_guard<std::mutex> l(mu);
        trajectories.push_back({now, m->header.stamp.toSec(), m->points[0].positions});
      });
  ros::Subscriber coordSub =
      qnh.subscribe<std_msgs::String>(coordTopic, 1000, [&](const std_msgs::String::ConstPtr& m) {
        const auto now = Clock::now();
        std::lock_guard<std::mutex> l(mu);
        relayed.emplace(m->data, now);
      });
  ros::AsyncSpinner spinner(1, &queue);
  spinner.start();

  velantor::bench::Process arm({bin + "/velantor_sim_arm"}, runDir + "/sim_arm.log");
  velantor::bench::Process relay({bin + "/velantor_relay"}, runDir + "/relay.log");
  velantor::bench::Process follower({bin + "/velantor_follower"}, runDir + "/follower.log");

  mqtt::async_client panel("tcp://127.0.0.1:" + std::to_string(brokerPort), "bench_follower_panel");
  try {
    mqtt::connect_options co;
    co.set_clean_session(true);
    co.set_mqtt_version(MQTTVERSION_3_1_1);
    co.set_connect_timeout(5);
    panel.connect(co)->wait();
  } catch (const mqtt::exception& e) {
    fprintf(stderr, "panel cannot connect to the broker: %s\n", e.what());
    return 1;
  }
  const auto publish = [&](const std::string& topic, const std::string& text) {
    panel.publish(topic, text.data(), text.size(), 1, false);
  };

  // Until the first trajectory: the nodes start, connect, and real time is switched on.
  const std::string start =
      R"({"command":"REALTIME","params":{"action":"start","lock":{"lx":false,"ly":false,"lz":false,"lrx":false,"lry":false,"lrz":false}}})";
  const auto warmEnd = Clock::now() + std::chrono::seconds(60);
  bool warm = false;
  while (!warm && Clock::now() < warmEnd) {
    publish(mqttCommands, start);
    publish(mqttCoord, coordinateText(target(0, opt.sendRate)));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    std::lock_guard<std::mutex> l(mu);
    warm = !trajectories.empty();
  }
  if (!warm) {
    fprintf(stderr, "no trajectory from the follower within 60 s (logs in %s)\n", runDir.c_str());
    return 1;
  }
  std::this_thread::sleep_for(std::chrono::seconds(1));
  {
    std::lock_guard<std::mutex> l(mu);
    trajectories.clear();
    relayed.clear();
  }

  // The run: one new target every 1 / sendRate seconds.
  std::vector<Clock::time_point> sent;
  std::vector<double> sentWall;
  std::vector<std::string> texts;
  const auto period = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / opt.sendRate));
  const auto t0 = Clock::now();
  const double t0Wall = ros::WallTime::now().toSec();
  const long count = static_cast<long>(opt.seconds * opt.sendRate);
  for (long k = 1; k <= count; ++k) {
    std::this_thread::sleep_until(t0 + period * k);
    texts.push_back(coordinateText(target(k, opt.sendRate)));
    sent.push_back(Clock::now());
    sentWall.push_back(ros::WallTime::now().toSec());
    publish(mqttCoord, texts.back());
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const auto t1 = t0 + period * count;
  spinner.stop();

  // Latency of target k: from its send to the first trajectory whose tool lies on it.
  // Legs of target k: MQTT -> ROS input (the relay), ROS input -> trajectory built (the
  // follower: waiting for its spin and its tick, IK), built -> received (transport).
  std::vector<double> e2e, relayLeg, followerLeg, outLeg;
  std::vector<Clock::time_point> firstAt(count);
  std::vector<double> firstStamp(count);
  long unmatched = 0, superseded = 0;
  std::vector<Sample> got;
  {
    std::lock_guard<std::mutex> l(mu);
    got = trajectories;
  }
  std::vector<bool> seen(count, false);
  long lastMatched = -1;
  for (const Sample& s : got) {
    const KDL::Vector p = fk.position(s.q);
    long match = -1;
    for (long k = std::max(0L, lastMatched); k < count && k < lastMatched + 200; ++k) {
      if ((p - target(k + 1, opt.sendRate)).Norm() < 1e-6) {
        match = k;
        break;
      }
    }
    if (match < 0) {
      ++unmatched;
      continue;
    }
    if (!seen[match]) {
      seen[match] = true;
      e2e.push_back(ms(s.at - sent[match]));
      outLeg.push_back(ms(s.at - sent[match]) - 1000.0 * (s.stamp - sentWall[match]));
      firstAt[match] = s.at;
      firstStamp[match] = s.stamp;
    }
    lastMatched = match;
  }
  for (long k = 0; k < count; ++k) {
    if (!seen[k]) ++superseded;
    auto it = relayed.find(texts[k]);
    if (it == relayed.end()) continue;
    relayLeg.push_back(ms(it->second - sent[k]));
    if (seen[k]) followerLeg.push_back(1000.0 * (firstStamp[k] - sentWall[k]) - ms(it->second - sent[k]));
  }

  // Ticks: trajectories built within the run against the periods of the jog rate (a missed
  // tick built nothing); a late one came more than 1.5 periods after the previous one, and
  // the timer made it up with the next.
  long inRun = 0, builtInRun = 0, lateGaps = 0, lateBuilt = 0;
  double firstBuilt = 0, lastBuilt = 0;
  Clock::time_point prev{};
  double prevStamp = 0;
  const double tick = 1.0 / opt.jogRate;
  for (const Sample& s : got) {
    if (s.stamp >= t0Wall && s.stamp < t0Wall + count * (1.0 / opt.sendRate)) {
      ++builtInRun;
      if (firstBuilt == 0) firstBuilt = s.stamp;
      lastBuilt = s.stamp;
    }
    if (s.at < t0 || s.at > t1) continue;
    ++inRun;
    if (prev != Clock::time_point{}) {
      const double gap = std::chrono::duration<double>(s.at - prev).count();
      if (gap > 1.5 * tick) ++lateGaps;
      if (s.stamp - prevStamp > 1.5 * tick) ++lateBuilt;
    }
    prev = s.at;
    prevStamp = s.stamp;
  }
  // Periods from the first to the last tick built in the run, both counted.
  const long expected = builtInRun ? std::lround((lastBuilt - firstBuilt) * opt.jogRate) + 1 : 0;

  const double bound = 1000.0 / opt.jogRate + 1000.0 / opt.loopRate + 2.0;
  std::vector<double> e2eCopy = e2e, relayCopy = relayLeg;
  const double p50 = velantor::bench::percentile(e2eCopy, 50), p99 = velantor::bench::percentile(e2eCopy, 99),
               mx = e2eCopy.empty() ? 0 : e2eCopy.back();
  const double r50 = velantor::bench::percentile(relayCopy, 50), r99 = velantor::bench::percentile(relayCopy, 99);
  const double f50 = velantor::bench::percentile(followerLeg, 50), f99 = velantor::bench::percentile(followerLeg, 99);
  const double o50 = velantor::bench::percentile(outLeg, 50), o99 = velantor::bench::percentile(outLeg, 99);
  printf("follower end-to-end: jog %d Hz, loop %d Hz, %d targets/s for %.0f s\n", opt.jogRate, opt.loopRate,
         opt.sendRate, opt.seconds);
  printf("  MQTT -> trajectory   p50 %.2f ms   p99 %.2f ms   max %.2f ms   (%zu targets)\n", p50, p99, mx, e2e.size());
  printf("  MQTT -> ROS input    p50 %.2f ms   p99 %.2f ms   (reference: the relay leg, %zu)\n", r50, r99,
         relayLeg.size());
  printf("  ROS input -> built    p50 %.2f ms   p99 %.2f ms   (the follower: its spin, its tick, IK)\n", f50, f99);
  printf("  built -> received    p50 %.2f ms   p99 %.2f ms\n", o50, o99);
  printf("  p50 / relay p50      %.1f\n", r50 > 0 ? p50 / r50 : 0.0);
  printf("  p99 bound            %.2f ms (one jog period + one loop period + 2 ms): %s\n", bound,
         p99 <= bound ? "within" : "OVER");
  printf(
      "  ticks                %ld periods, %ld built, %ld missed; late (gap above 1.5 periods, made up by the "
      "timer): %ld built, %ld received\n",
      expected, builtInRun, std::max(0L, expected - builtInRun), lateBuilt, lateGaps);
  printf("  targets              %ld superseded before a tick, %ld trajectories matched no target\n", superseded,
         unmatched);
  printf("  logs                 %s\n", runDir.c_str());

  try {
    panel.disconnect()->wait();
  } catch (const mqtt::exception&) {
  }
  follower.stop();
  relay.stop();
  arm.stop();
  ros::shutdown();
  return 0;
}
