// Teaching a path through the ROS topics with the real recorder program against the simulated
// cell: the pair it writes is compared byte for byte; a locked axis holds where the arm stands.
// Also: settings that stop the node at start.
//
// The probe starts the recorder itself, after pointing its path directories at a temporary
// store, and watches the recorder's log lines on /rosout to know when a message has been handled.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <signal.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>
#include <ros/ros.h>
#include <rosgraph_msgs/Log.h>
#include <sensor_msgs/JointState.h>
#include <std_msgs/String.h>

#include "velantor_arm_fk.h"
#include "velantor_child.h"
#include "velantor_test_support.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

using velantor::test::readFile;

// Polls cond until it holds or the deadline passes.
bool waitFor(const std::function<bool()>& cond, double seconds) {
  return velantor::test::pollUntil(cond, seconds, 0.01);
}

// The recorder program as a child process; if the test leaves it running it is stopped with
// SIGINT, as on Ctrl-C, and killed only if that does not end it.
class RecorderProcess : public velantor::test::Child {
 public:
  RecorderProcess() : Child(VELANTOR_RECORDER_PROGRAM, {}, {{}, SIGINT, {}}) {}
};

// Log lines of the recorder node, as they arrive on /rosout.
class RecorderLog {
 public:
  explicit RecorderLog(ros::NodeHandle& nh) : sub_(nh.subscribe("/rosout", 1000, &RecorderLog::onLog, this)) {}
  size_t count(const std::string& prefix) {
    std::lock_guard<std::mutex> lock(mutex_);
    size_t n = 0;
    for (const auto& l : lines_)
      if (l.rfind(prefix, 0) == 0) ++n;
    return n;
  }
  bool waitCount(const std::string& prefix, size_t n, double seconds) {
    return waitFor([&] { return count(prefix) >= n; }, seconds);
  }

 private:
  void onLog(const rosgraph_msgs::Log::ConstPtr& m) {
    if (m->name != "/velantor_recorder") return;
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.push_back(m->msg);
  }
  std::mutex mutex_;
  std::vector<std::string> lines_;
  ros::Subscriber sub_;
};

std::string param(const std::string& name) {
  std::string v;
  ros::param::get(name, v);
  return v;
}

void send(ros::Publisher& pub, const std::string& text) {
  std_msgs::String m;
  m.data = text;
  pub.publish(m);
}

// Whether the recorder answers on its command topic and its log reaches the probe. An unknown
// command changes nothing and is answered with a WARN: repeated until the log link is up, early
// lines of a new node being lost before it is.
bool heard(ros::Publisher& commands, RecorderLog& log) {
  return waitFor(
      [&] {
        send(commands, R"({"command":"PING"})");
        return log.waitCount("Unknown command: PING", 1, 0.2);
      },
      30.0);
}

class RecorderTeach : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "velantor_teach_XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    store = tmpl;
    fs::create_directories(store / "meta");
    fs::create_directories(store / "data");
    const fs::path src = VELANTOR_SOURCE_DIR;
    fs::copy_file(src / "paths/meta/meta_template.json", store / "meta/meta_template.json");
    fs::copy_file(src / "paths/data/data_template.csv", store / "data/data_template.csv");
    ros::param::set("/velantor_ros_recorder/meta_dir", (store / "meta").string() + "/");
    ros::param::set("/velantor_ros_recorder/data_dir", (store / "data").string() + "/");
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(store, ec);
  }
  fs::path store;
  ros::NodeHandle nh;
};

TEST_F(RecorderTeach, TaughtPathIsWrittenAsItWasTaught) {
  RecorderLog log(nh);
  ros::Publisher commands = nh.advertise<std_msgs::String>(param("/velantor/INcommands"), 10);
  ros::Publisher coords = nh.advertise<std_msgs::String>(param("/velantor/INcoordinates"), 10);
  ros::Publisher states = nh.advertise<std_msgs::String>(param("/velantor/INstate"), 10);
  // Nothing may arrive on the outbound topics. Counted by the probe's two spinner threads, which
  // may run the three subscriptions' callbacks at the same time.
  std::atomic<int> outbound{0};
  std::vector<ros::Subscriber> outSubs;
  for (const char* key : {"/velantor/OUTcommands", "/velantor/OUTcoordinates", "/velantor/OUTstate"})
    outSubs.push_back(
        nh.subscribe<std_msgs::String>(param(key), 10, [&](const std_msgs::String::ConstPtr&) { ++outbound; }));

  RecorderProcess recorder;
  ASSERT_TRUE(recorder.started());
  ASSERT_TRUE(waitFor(
      [&] {
        return commands.getNumSubscribers() > 0 && coords.getNumSubscribers() > 0 && states.getNumSubscribers() > 0;
      },
      60.0))
      << "the recorder did not subscribe to its input topics";

  ASSERT_TRUE(heard(commands, log));

  send(commands, R"({"command":"RECORD","params":{"action":"start",)"
                 R"("lock":{"lx":false,"ly":false,"lz":false,"lrx":false,"lry":false,"lrz":false},)"
                 R"("metadata":{"name":"taught","code":"C1","ds":0.05,"dt":1.0}}})");
  ASSERT_TRUE(log.waitCount("Open Data File of [8] cols named [X,Y,Z,RX,RY,RZ,DT,DS]", 1, 10.0));

  auto state = [&](const std::string& text) {
    const size_t seen = log.count("Received aux I/O State Update");
    send(states, text);
    ASSERT_TRUE(log.waitCount("Received aux I/O State Update", seen + 1, 10.0));
  };
  // One coordinate per loop cycle: each is sampled once by the recording step.
  auto coordinate = [&](double x, double y, double z, double rx, double ry, double rz) {
    const size_t seen = log.count("Registering New DataPoint");
    std::ostringstream s;
    s << R"({"type":"cartesian","mode":"pos","value":{"x":)" << x << ",\"y\":" << y << ",\"z\":" << z
      << ",\"rx\":" << rx << ",\"ry\":" << ry << ",\"rz\":" << rz << "}}";
    send(coords, s.str());
    ASSERT_TRUE(log.waitCount("Registering New DataPoint", seen + 1, 10.0));
  };
  state(R"({"digital":{"DO2":false,"DO1":true},"analog":{"AO1":300}})");
  coordinate(0.4, -0.2, 0.3, 0, 0, 0);
  coordinate(0.45, -0.2, 0.3, 0, 0, 0);
  coordinate(0.452, -0.2, 0.3, 0, 0, 0);  // 2 mm: below the minimum move, dropped
  state(R"({"digital":{"DO1":false,"DO2":false},"analog":{"AO1":65535}})");
  coordinate(0.45, -0.1, 0.3, 0.1, 0.2, 0.3);

  send(commands, R"({"command":"RECORD","params":{"action":"stop"}})");
  ASSERT_TRUE(log.waitCount("Saving Meta File: [", 1, 10.0));
  ASSERT_TRUE(waitFor([&] { return fs::exists(store / "meta/taught.meta"); }, 10.0));

  EXPECT_EQ(readFile(store / "meta/taught.meta"),
            "{\"code\":\"C1\",\"ds\":0.05,\"dt\":1.0,\"n_analog\":1,\"n_digital\":2,\"n_point\":3,"
            "\"name\":\"taught\"}\n");

  // The DT cells hold reception times: read them, check them, and compare all the rest.
  const std::string data = readFile(store / "data/taught.data");
  std::vector<std::string> dt;
  {
    std::istringstream lines(data);
    std::string line;
    std::getline(lines, line);
    while (std::getline(lines, line)) {
      std::vector<std::string> cells;
      std::istringstream cs(line);
      for (std::string c; std::getline(cs, c, ',');) cells.push_back(c);
      ASSERT_EQ(cells.size(), 12u) << line;
      dt.push_back(cells[7]);
    }
  }
  ASSERT_EQ(dt.size(), 3u) << data;
  EXPECT_EQ(dt[0], "0.000000");
  EXPECT_GT(std::stod(dt[1]), 0.0);
  EXPECT_GT(std::stod(dt[2]), std::stod(dt[1]));
  EXPECT_LT(std::stod(dt[2]), 60.0);
  EXPECT_EQ(data,
            "N,X,Y,Z,RX,RY,RZ,DT,DS,DO1,DO2,AO1\n"
            "N0,0.400000,-0.200000,0.300000,0.000000,0.000000,0.000000," +
                dt[0] +
                ",0.000000,1,0,300\n"
                "N1,0.450000,-0.200000,0.300000,0.000000,0.000000,0.000000," +
                dt[1] +
                ",0.050000,1,0,300\n"
                "N2,0.450000,-0.100000,0.300000,0.100000,0.200000,0.300000," +
                dt[2] + ",0.100000,0,0,65535\n");

  send(commands, R"({"command":"QUIT"})");
  ASSERT_TRUE(recorder.waitExit(20.0)) << "the recorder did not end on QUIT\n" << recorder.output();
  EXPECT_FALSE(recorder.signalled()) << recorder.output();
  EXPECT_EQ(recorder.status(), 0) << recorder.output();
  EXPECT_EQ(outbound.load(), 0);
}

// A point the arm cannot reach with the tool orientation is named when it is registered, while
// the operator is still teaching; the recording goes on and keeps it.
TEST_F(RecorderTeach, AnUnreachablePointIsNamedWhenItIsTaught) {
  RecorderLog log(nh);
  ros::Publisher commands = nh.advertise<std_msgs::String>(param("/velantor/INcommands"), 10);
  ros::Publisher coords = nh.advertise<std_msgs::String>(param("/velantor/INcoordinates"), 10);
  RecorderProcess recorder;
  ASSERT_TRUE(recorder.started());
  ASSERT_TRUE(waitFor([&] { return commands.getNumSubscribers() > 0 && coords.getNumSubscribers() > 0; }, 60.0))
      << "the recorder did not subscribe to its input topics";
  ASSERT_TRUE(heard(commands, log));
  send(commands, R"({"command":"RECORD","params":{"action":"start",)"
                 R"("lock":{"lx":false,"ly":false,"lz":false,"lrx":false,"lry":false,"lrz":false},)"
                 R"("metadata":{"name":"far","code":"F1","ds":0.05,"dt":1.0}}})");
  ASSERT_TRUE(log.waitCount("Open Data File of [8] cols", 1, 10.0));
  auto coordinate = [&](double x, double y, double z) {
    const size_t seen = log.count("Registering New DataPoint");
    std::ostringstream s;
    s << R"({"type":"cartesian","mode":"pos","value":{"x":)" << x << ",\"y\":" << y << ",\"z\":" << z
      << R"(,"rx":0,"ry":0,"rz":0}})";
    send(coords, s.str());
    ASSERT_TRUE(log.waitCount("Registering New DataPoint", seen + 1, 10.0));
  };
  coordinate(0.4, -0.2, 0.3);
  coordinate(2.0, 0.0, 0.3);  // about 0.7 m beyond the arm's reach
  coordinate(0.45, -0.2, 0.3);
  send(commands, R"({"command":"RECORD","params":{"action":"stop"}})");
  ASSERT_TRUE(waitFor([&] { return fs::exists(store / "meta/far.meta"); }, 10.0));

  EXPECT_EQ(log.count("Taught point "), 1u);
  EXPECT_EQ(log.count("Taught point 2 at (2.0000, 0.0000, 0.3000) cannot be reached: no IK solution with the tool "
                      "orientation"),
            1u);
  const std::string data = readFile(store / "data/far.data");
  EXPECT_NE(data.find("\nN1,2.000000,0.000000,0.300000,"), std::string::npos) << data;
  EXPECT_NE(data.find("\nN2,0.450000,-0.200000,0.300000,"), std::string::npos) << data;

  send(commands, R"({"command":"QUIT"})");
  ASSERT_TRUE(recorder.waitExit(20.0)) << recorder.output();
  EXPECT_EQ(recorder.status(), 0) << recorder.output();
}

// On a fresh recorder, a locked axis holds where the arm's tool stands, not at 0.
TEST_F(RecorderTeach, ALockedAxisHoldsWhereTheArmStands) {
  velantor::test::ArmFk fk;
  std::string urdf;
  ASSERT_TRUE(ros::param::get("/robot_description", urdf));
  ASSERT_TRUE(fk.load(urdf));
  std::mutex mutex;
  std::vector<double> q;
  ros::Subscriber joints =
      nh.subscribe<sensor_msgs::JointState>("/joint_states", 10, [&](const sensor_msgs::JointState::ConstPtr& m) {
        std::vector<double> arm;
        for (const char* j : {"shoulder_pan_joint", "shoulder_lift_joint", "elbow_joint", "wrist_1_joint",
                              "wrist_2_joint", "wrist_3_joint"}) {
          const auto it = std::find(m->name.begin(), m->name.end(), j);
          if (it == m->name.end()) return;
          arm.push_back(m->position.at(static_cast<size_t>(it - m->name.begin())));
        }
        std::lock_guard<std::mutex> lock(mutex);
        q = arm;
      });
  ASSERT_TRUE(waitFor(
      [&] {
        std::lock_guard<std::mutex> lock(mutex);
        return !q.empty();
      },
      30.0));
  double armZ = 0;
  {
    std::lock_guard<std::mutex> lock(mutex);
    armZ = fk.position(q).z();
  }
  // The check tells the arm's z apart from the zero memory and from the targets' z.
  ASSERT_GT(std::fabs(armZ), 0.05);

  RecorderLog log(nh);
  ros::Publisher commands = nh.advertise<std_msgs::String>(param("/velantor/INcommands"), 10);
  ros::Publisher coords = nh.advertise<std_msgs::String>(param("/velantor/INcoordinates"), 10);
  RecorderProcess recorder;
  ASSERT_TRUE(recorder.started());
  ASSERT_TRUE(waitFor([&] { return commands.getNumSubscribers() > 0 && coords.getNumSubscribers() > 0; }, 60.0));
  ASSERT_TRUE(heard(commands, log));
  send(commands, R"({"command":"RECORD","params":{"action":"start",)"
                 R"("lock":{"lx":false,"ly":false,"lz":true,"lrx":false,"lry":false,"lrz":false},)"
                 R"("metadata":{"name":"zlock","code":"Z1","ds":0.05,"dt":1.0}}})");
  ASSERT_TRUE(log.waitCount("Locked axes hold where the arm's tool stands", 1, 10.0));
  for (double x : {0.5, 0.55}) {
    const size_t seen = log.count("Registering New DataPoint");
    std::ostringstream c;
    c << R"({"type":"cartesian","mode":"pos","value":{"x":)" << x << R"(,"y":-0.2,"z":)" << armZ + 0.3
      << R"(,"rx":0,"ry":0,"rz":0}})";
    send(coords, c.str());
    ASSERT_TRUE(log.waitCount("Registering New DataPoint", seen + 1, 10.0));
  }
  send(commands, R"({"command":"RECORD","params":{"action":"stop"}})");
  ASSERT_TRUE(waitFor([&] { return fs::exists(store / "meta/zlock.meta"); }, 10.0));

  std::istringstream lines(readFile(store / "data/zlock.data"));
  std::string line;
  std::getline(lines, line);
  int rows = 0;
  while (std::getline(lines, line)) {
    std::vector<std::string> cells;
    std::istringstream cs(line);
    for (std::string c; std::getline(cs, c, ',');) cells.push_back(c);
    ASSERT_GE(cells.size(), 4u) << line;
    EXPECT_NEAR(std::stod(cells[3]), armZ, 1e-3) << line;
    ++rows;
  }
  EXPECT_EQ(rows, 2);

  send(commands, R"({"command":"QUIT"})");
  ASSERT_TRUE(recorder.waitExit(20.0)) << recorder.output();
  EXPECT_EQ(recorder.status(), 0) << recorder.output();
}

TEST_F(RecorderTeach, SettingsItCannotRunWithStopTheNodeAtStart) {
  struct Case {
    const char* name;
    const char* value;  // null: the parameter is removed
  } cases[] = {
      {"/velantor/min_nonzero_move", nullptr},
      {"/velantor/msg_buffer", nullptr},
      {"/velantor/INcommands", nullptr},
      {"/velantor/move_group_name", nullptr},
      {"/velantor/move_group_name", "no_such_group"},
      {"/velantor/move_group_timeout", "soon"},
  };
  for (const Case& c : cases) {
    XmlRpc::XmlRpcValue saved;
    const bool had = ros::param::get(c.name, saved);
    if (c.value)
      ros::param::set(c.name, std::string(c.value));
    else
      ros::param::del(c.name);
    RecorderProcess recorder;
    ASSERT_TRUE(recorder.started());
    const bool ended = recorder.waitExit(30.0);
    if (had)
      ros::param::set(c.name, saved);
    else
      ros::param::del(c.name);
    ASSERT_TRUE(ended) << "the recorder ran on with " << c.name << " = " << (c.value ? c.value : "(none)") << "\n"
                       << recorder.output();
    // An orderly exit with a failure status, not a crash.
    EXPECT_TRUE(!recorder.signalled() && recorder.status() != 0) << c.name << "\n" << recorder.output();
  }
}

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  ros::init(argc, argv, "recorder_teach_probe");
  ros::AsyncSpinner spinner(2);
  spinner.start();
  const int rc = RUN_ALL_TESTS();
  ros::shutdown();
  return rc;
}
