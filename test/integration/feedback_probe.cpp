// velantor_feedback in the simulated cell, read where the relay reads it (the three OUT topics):
//   Feedback.ToolPosition*   the arm at rest: its tool where the description's forward kinematics
//                            of the joint states puts it, at the configured rate
//   Feedback.Cell*           with the real recorder and follower, started and ended by the probe:
//                            events of their lines, the modes and nodes in the status, the tool
//                            position while the arm follows and replays
#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <map>
#include <mutex>
#include <signal.h>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <ros/ros.h>
#include <rosgraph_msgs/Log.h>
#include <sensor_msgs/JointState.h>
#include <std_msgs/String.h>

#include "faults_support.h"
#include "velantor_arm_fk.h"
#include "velantor_child.h"
#include "velantor_test_support.h"

using nlohmann::json;

namespace {

const std::vector<std::string> kJoints = {"shoulder_pan_joint", "shoulder_lift_joint", "elbow_joint",
                                          "wrist_1_joint",      "wrist_2_joint",       "wrist_3_joint"};

std::string param(const std::string& name) {
  std::string v;
  ros::param::get(name, v);
  return v;
}

double wallNow() { return ros::WallTime::now().toSec(); }

// A message of an OUT topic as it arrived.
struct Received {
  double at;  // wall clock
  json body;
};

// Everything the probe listens to: the three OUT topics, the arm's joint states (by stamp) and
// the recorder's log lines.
class Listener {
 public:
  explicit Listener(ros::NodeHandle& nh) {
    auto keep = [this](std::vector<Received>* into) {
      return [this, into](const std_msgs::String::ConstPtr& m) {
        std::lock_guard<std::mutex> lock(mutex_);
        into->push_back({wallNow(), json::parse(m->data)});
      };
    };
    subs_.push_back(nh.subscribe<std_msgs::String>(param("/velantor/OUTcoordinates"), 1000, keep(&positions_)));
    subs_.push_back(nh.subscribe<std_msgs::String>(param("/velantor/OUTcommands"), 1000, keep(&events_)));
    subs_.push_back(nh.subscribe<std_msgs::String>(param("/velantor/OUTstate"), 1000, keep(&statuses_)));
    subs_.push_back(nh.subscribe<sensor_msgs::JointState>("/joint_states", 1000, &Listener::onJoints, this));
    subs_.push_back(nh.subscribe<rosgraph_msgs::Log>("/rosout", 1000, &Listener::onLog, this));
  }

  std::vector<Received> positions() { return copy(positions_); }
  std::vector<Received> events() { return copy(events_); }
  std::vector<Received> statuses() { return copy(statuses_); }
  std::size_t registered() {
    std::lock_guard<std::mutex> lock(mutex_);
    return registered_;
  }

  // The joint values of the state stamped `stamp`; empty when none came.
  std::vector<double> jointsAt(double stamp) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = joints_.lower_bound(stamp - 1e-6);
    if (it == joints_.end() || it->first > stamp + 1e-6) return {};
    return it->second;
  }

  double firstJointStamp() {
    std::lock_guard<std::mutex> lock(mutex_);
    return joints_.empty() ? 1e300 : joints_.begin()->first;
  }

  // Waits until a status from index *from on satisfies pred; that status (*from then the index
  // after it), or null.
  json waitStatus(const std::function<bool(const json&)>& pred, double seconds, std::size_t* from) {
    json found;
    velantor::test::pollUntil(
        [&] {
          const std::vector<Received> all = statuses();
          for (std::size_t k = *from; k < all.size(); ++k) {
            if (pred(all[k].body.at("status"))) {
              found = all[k].body.at("status");
              *from = k + 1;
              return true;
            }
          }
          return false;
        },
        seconds, 0.01);
    return found;
  }

  json waitEvent(const std::function<bool(const json&)>& pred, double seconds) {
    json found;
    velantor::test::pollUntil(
        [&] {
          for (const Received& r : events())
            if (pred(r.body.at("event"))) {
              found = r.body.at("event");
              return true;
            }
          return false;
        },
        seconds, 0.01);
    return found;
  }

 private:
  std::vector<Received> copy(const std::vector<Received>& v) {
    std::lock_guard<std::mutex> lock(mutex_);
    return v;
  }
  void onJoints(const sensor_msgs::JointState::ConstPtr& m) {
    std::vector<double> q(kJoints.size(), 0.0);
    for (std::size_t j = 0; j < kJoints.size(); ++j) {
      const auto it = std::find(m->name.begin(), m->name.end(), kJoints[j]);
      if (it == m->name.end()) return;
      q[j] = m->position[it - m->name.begin()];
    }
    std::lock_guard<std::mutex> lock(mutex_);
    joints_[m->header.stamp.toSec()] = q;
  }
  void onLog(const rosgraph_msgs::Log::ConstPtr& m) {
    // The recorder's DEBUG line of each sampled target: the probe sends the next after it.
    if (m->name != "/velantor_recorder" || m->msg != "Registering New DataPoint") return;
    std::lock_guard<std::mutex> lock(mutex_);
    ++registered_;
  }

  std::mutex mutex_;
  std::vector<Received> positions_, events_, statuses_;
  std::map<double, std::vector<double>> joints_;
  std::size_t registered_ = 0;
  std::vector<ros::Subscriber> subs_;
};

// Each position against the forward kinematics of the joint state of its stamp: position within
// 1 mm, orientation (roll, pitch, yaw) within 1 mrad. Returns how many were checked: the probe's
// joint state link may stand a moment after its OUT topics' links, and what came before its
// first joint state is not.
std::size_t checkAgainstJointStates(Listener& l, const velantor::test::ArmFk& fk,
                                    const std::vector<Received>& positions) {
  std::size_t checked = 0;
  for (const Received& r : positions) {
    const json& j = r.body;
    EXPECT_EQ(j.at("source"), "velantor_feedback");
    EXPECT_EQ(j.at("type"), "cartesian");
    EXPECT_EQ(j.at("mode"), "pos");
    EXPECT_EQ(j.at("frame"), "world");
    const double stamp = j.at("stamp").get<double>();
    if (stamp < l.firstJointStamp()) continue;
    const std::vector<double> q = l.jointsAt(stamp);
    EXPECT_FALSE(q.empty()) << "no joint state stamped " << j.at("stamp");
    if (q.empty()) continue;
    const KDL::Frame f = fk.pose(q);
    const json& v = j.at("value");
    const KDL::Vector at(v.at("x").get<double>(), v.at("y").get<double>(), v.at("z").get<double>());
    EXPECT_LT((at - f.p).Norm(), 1e-3) << j.dump();
    KDL::Vector axis;
    const double angle = (f.M.Inverse() * KDL::Rotation::RPY(v.at("rx").get<double>(), v.at("ry").get<double>(),
                                                             v.at("rz").get<double>()))
                             .GetRotAngle(axis);
    EXPECT_LT(std::fabs(angle), 1e-3) << j.dump();
    ++checked;
  }
  return checked;
}

double distanceTo(const json& position, double x, double y, double z) {
  const json& v = position.at("value");
  return std::hypot(v.at("x").get<double>() - x, v.at("y").get<double>() - y, v.at("z").get<double>() - z);
}

class Feedback : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(fk.load(param("/robot_description"))); }
  ros::NodeHandle nh;
  velantor::test::ArmFk fk;
};

TEST_F(Feedback, ToolPositionIsTheArmsAtTheRate) {
  Listener l(nh);
  ASSERT_TRUE(velantor::test::pollUntil([&] { return l.positions().size() >= 3; }, 30.0, 0.01))
      << "no tool position arrived";
  // Three seconds of the arm at rest, at 10 Hz.
  const double start = wallNow();
  ASSERT_TRUE(velantor::test::pollUntil([&] { return wallNow() - start >= 3.0; }, 4.0, 0.01));
  std::vector<Received> window;
  for (const Received& r : l.positions())
    if (r.at >= start && r.at < start + 3.0) window.push_back(r);
  EXPECT_GE(window.size(), 24u);
  EXPECT_LE(window.size(), 36u);
  EXPECT_GE(checkAgainstJointStates(l, fk, window), window.size() - 2);

  // The status came at least once a second meanwhile, and says what is up.
  std::vector<double> at;
  for (const Received& r : l.statuses())
    if (r.at >= start) at.push_back(r.at);
  ASSERT_GE(at.size(), 2u);
  for (std::size_t k = 1; k < at.size(); ++k) EXPECT_LT(at[k] - at[k - 1], 1.5);
  const json s = l.statuses().back().body;
  EXPECT_EQ(s.at("source"), "velantor_feedback");
  EXPECT_EQ(s.at("status").at("arm").at("known"), true);
  EXPECT_EQ(s.at("status").at("nodes"), json({{"velantor_recorder", false},
                                              {"velantor_follower", false},
                                              {"velantor_relay", false},
                                              {"velantor_feedback", true}}));
  EXPECT_EQ(s.at("status").at("recorder").at("mode"), "unknown");
  EXPECT_TRUE(s.at("status").at("follower").at("following").is_null());
}

class Program : public velantor::test::Child {
 public:
  explicit Program(const char* path) : Child(path, {}, {{}, SIGINT, {}}) {}
};

void send(ros::Publisher& pub, const std::string& text) {
  std_msgs::String m;
  m.data = text;
  pub.publish(m);
}

std::string target(double x, double y, double z) {
  std::ostringstream s;
  s << R"({"type":"cartesian","mode":"pos","value":{"x":)" << x << ",\"y\":" << y << ",\"z\":" << z
    << R"(,"rx":0,"ry":0,"rz":0}})";
  return s.str();
}

const char* const kFreeLocks = R"("lock":{"lx":false,"ly":false,"lz":false,"lrx":false,"lry":false,"lrz":false})";

TEST_F(Feedback, CellEventsModesAndNodesAsTheNodesConfirmThem) {
  // The recorder's pairs go to a store of this run.
  velantor::test::faults::Store store;
  Listener l(nh);
  ros::Publisher commands = nh.advertise<std_msgs::String>(param("/velantor/INcommands"), 10);
  ros::Publisher coords = nh.advertise<std_msgs::String>(param("/velantor/INcoordinates"), 10);
  auto recorder = std::make_unique<Program>(VELANTOR_RECORDER_PROGRAM);
  auto follower = std::make_unique<Program>(VELANTOR_FOLLOWER_PROGRAM);
  ASSERT_TRUE(recorder->started() && follower->started());

  std::size_t from = 0;
  json s = l.waitStatus(
      [](const json& st) {
        return st["nodes"]["velantor_recorder"] == true && st["nodes"]["velantor_follower"] == true;
      },
      60.0, &from);
  ASSERT_FALSE(s.is_null()) << "the status never showed the recorder and the follower up\n"
                            << recorder->output() << follower->output();
  EXPECT_EQ(s["nodes"]["velantor_relay"], false);
  ASSERT_TRUE(velantor::test::pollUntil([&] { return commands.getNumSubscribers() >= 2; }, 60.0, 0.01));

  // An unknown word is answered with a WARN by both: repeated until their log reaches the node.
  auto answered = [](const char* node) {
    return [node](const json& e) {
      return e["node"] == node && e["level"] == "WARN" && e["text"] == "Unknown command: PING";
    };
  };
  ASSERT_TRUE(velantor::test::pollUntil(
      [&] {
        send(commands, R"({"command":"PING"})");
        return !l.waitEvent(answered("velantor_recorder"), 0.3).is_null() &&
               !l.waitEvent(answered("velantor_follower"), 0.3).is_null();
      },
      30.0, 0.0));

  // Following on: both nodes confirm it.
  from = l.statuses().size();
  send(commands, std::string(R"({"command":"REALTIME","params":{"action":"start",)") + kFreeLocks + "}}");
  EXPECT_FALSE(
      l.waitStatus(
           [](const json& st) { return st["follower"]["following"] == true && st["recorder"]["mode"] == "realtime"; },
           10.0, &from)
          .is_null());

  // A refusal of the recorder reaches the panel with node, level and text.
  const double asked = ros::Time::now().toSec();
  send(commands, R"({"command":"PLAY","params":{"action":"start","metadata":{"name":"fb1"}}})");
  const json refusal = l.waitEvent(
      [](const json& e) {
        return e["text"] == "Real-time following is on, cannot play a file: send REALTIME/stop first";
      },
      10.0);
  ASSERT_FALSE(refusal.is_null());
  EXPECT_EQ(refusal["node"], "velantor_recorder");
  EXPECT_EQ(refusal["level"], "WARN");
  EXPECT_GE(refusal["stamp"].get<double>(), asked - 1.0);

  // The arm follows a target; the tool position shows it arriving.
  const double tx = 0.4, ty = -0.5, tz = 0.3;
  send(coords, target(tx, ty, tz));
  EXPECT_TRUE(velantor::test::pollUntil(
      [&] {
        const std::vector<Received> p = l.positions();
        return !p.empty() && distanceTo(p.back().body, tx, ty, tz) < 2e-3;
      },
      20.0, 0.01))
      << "the tool position did not arrive at the target";

  from = l.statuses().size();
  send(commands, R"({"command":"REALTIME","params":{"action":"stop"}})");
  EXPECT_FALSE(
      l.waitStatus(
           [](const json& st) { return st["follower"]["following"] == false && st["recorder"]["mode"] == "idle"; },
           10.0, &from)
          .is_null());

  // Teaching three points: recording, then idle once the pair is saved.
  from = l.statuses().size();
  send(commands, velantor::test::faults::recordStart("fb1"));
  s = l.waitStatus([](const json& st) { return st["recorder"]["mode"] == "recording"; }, 10.0, &from);
  ASSERT_FALSE(s.is_null());
  EXPECT_EQ(s["recorder"]["path"], "fb1");
  const std::vector<std::vector<double>> taught = {{0.4, -0.5, 0.3}, {0.45, -0.5, 0.3}, {0.45, -0.45, 0.3}};
  for (const auto& p : taught) {
    const std::size_t seen = l.registered();
    send(coords, target(p[0], p[1], p[2]));
    ASSERT_TRUE(velantor::test::pollUntil([&] { return l.registered() > seen; }, 10.0, 0.01));
  }
  from = l.statuses().size();
  send(commands, R"({"command":"RECORD","params":{"action":"stop"}})");
  EXPECT_FALSE(
      l.waitEvent([](const json& e) { return e["text"] == "Recording of [fb1] saved: 3 points"; }, 10.0).is_null());
  EXPECT_FALSE(l.waitStatus([](const json& st) { return st["recorder"]["mode"] == "idle"; }, 10.0, &from).is_null());

  // The replay: playing fb1 up to its last point, then idle with the arm on that point.
  from = l.statuses().size();
  send(commands, R"({"command":"PLAY","params":{"action":"start","metadata":{"name":"fb1"}}})");
  s = l.waitStatus([](const json& st) { return st["recorder"]["mode"] == "playing"; }, 10.0, &from);
  ASSERT_FALSE(s.is_null());
  EXPECT_EQ(s["recorder"]["path"], "fb1");
  EXPECT_EQ(s["recorder"]["points"], 3);
  EXPECT_FALSE(
      l.waitStatus([](const json& st) { return st["recorder"]["mode"] == "playing" && st["recorder"]["point"] == 3; },
                   60.0, &from)
          .is_null());
  s = l.waitStatus([](const json& st) { return st["recorder"]["mode"] == "idle"; }, 30.0, &from);
  ASSERT_FALSE(s.is_null());
  EXPECT_EQ(s["recorder"], json({{"mode", "idle"}, {"path", ""}, {"point", 0}, {"points", 0}}));
  EXPECT_TRUE(velantor::test::pollUntil([&] { return distanceTo(l.positions().back().body, 0.45, -0.45, 0.3) < 2e-3; },
                                        10.0, 0.01))
      << "the tool position did not show the arm at the last point";

  // Every position so far, at rest, following and replaying, where the joint states put the tool.
  const std::vector<Received> all = l.positions();
  EXPECT_GE(checkAgainstJointStates(l, fk, all), all.size() - 2);

  // A relay whose outbound command topic is its inbound one hands every event back as a command,
  // which both nodes refuse with lines of their own: more events than came in. The probe plays
  // that relay; the events stay bounded, and the panel is told that lines were not forwarded.
  {
    ros::Subscriber echo =
        nh.subscribe<std_msgs::String>(param("/velantor/OUTcommands"), 1000,
                                       [&commands](const std_msgs::String::ConstPtr& m) { commands.publish(*m); });
    ASSERT_TRUE(velantor::test::pollUntil([&] { return echo.getNumPublishers() > 0; }, 10.0, 0.01));
    const std::size_t before = l.events().size();
    const double start = wallNow();
    send(commands, "not a command");
    EXPECT_FALSE(l.waitEvent(
                      [](const json& e) {
                        return e["node"] == "velantor_feedback" && e["level"] == "WARN" &&
                               e["text"].get<std::string>().find("not forwarded") != std::string::npos;
                      },
                      10.0)
                     .is_null());
    ASSERT_TRUE(velantor::test::pollUntil([&] { return wallNow() - start >= 3.0; }, 4.0, 0.01));
    const double took = wallNow() - start;
    echo.shutdown();
    const std::size_t looped = l.events().size() - before;
    EXPECT_GT(looped, 100u);  // it did loop
    EXPECT_LE(static_cast<double>(looped), 200.0 + 100.0 * took + 10.0);
  }

  // QUIT ends both: down in the status, their modes unknown again.
  from = l.statuses().size();
  send(commands, R"({"command":"QUIT"})");
  EXPECT_TRUE(recorder->waitExit(20.0)) << recorder->output();
  EXPECT_TRUE(follower->waitExit(20.0)) << follower->output();
  s = l.waitStatus(
      [](const json& st) {
        return st["nodes"]["velantor_recorder"] == false && st["nodes"]["velantor_follower"] == false;
      },
      10.0, &from);
  ASSERT_FALSE(s.is_null());
  EXPECT_EQ(s["recorder"]["mode"], "unknown");
  EXPECT_TRUE(s["follower"]["following"].is_null());

  // A follower started again is up again.
  from = l.statuses().size();
  follower = std::make_unique<Program>(VELANTOR_FOLLOWER_PROGRAM);
  EXPECT_FALSE(
      l.waitStatus([](const json& st) { return st["nodes"]["velantor_follower"] == true; }, 60.0, &from).is_null());
}

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  ros::init(argc, argv, "feedback_probe");
  ros::AsyncSpinner spinner(2);
  spinner.start();
  const int rc = RUN_ALL_TESTS();
  ros::shutdown();
  return rc;
}
