// Helpers of the probes that run the recorder and the follower as child processes and feed them
// bad input and faults: the child with its output and exit status, its log lines from /rosout,
// publishers on the IN topics, and a temporary path store. The probe's main starts an
// AsyncSpinner, so every wait here only polls.
#pragma once

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>
#include <ros/ros.h>
#include <rosgraph_msgs/Log.h>
#include <std_msgs/String.h>

#include "velantor_child.h"
#include "velantor_test_support.h"

namespace velantor::test::faults {

namespace fs = std::filesystem;

using velantor::test::readFile;

inline bool waitFor(const std::function<bool()>& cond, double seconds) {
  return velantor::test::pollUntil(cond, seconds, 0.005);
}

// Waits until the master lists the node no more: it has left the graph.
inline bool leftGraph(const std::string& node, double seconds) {
  return waitFor(
      [&] {
        ros::V_string nodes;
        ros::master::getNodes(nodes);
        return std::find(nodes.begin(), nodes.end(), node) == nodes.end();
      },
      seconds);
}

// Files below dir left over from a write that did not finish.
inline std::vector<std::string> leftovers(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(dir))
    if (e.path().filename().string().find(".tmp") != std::string::npos) out.push_back(e.path().string());
  return out;
}

// A program of the package (built beside the probe) as a child process, its output collected;
// its process group is killed if the test leaves it running. prefix runs before the program
// (for example a command that changes its mount namespace).
class Child : public velantor::test::Child {
 public:
  explicit Child(const std::string& program, const std::vector<std::string>& prefix = {})
      : velantor::test::Child(velantor::test::selfDir() + "/" + program, {}, {prefix, SIGKILL, {}}) {}
};

// The log lines of one node, as they arrive on /rosout.
class NodeLog {
 public:
  NodeLog(ros::NodeHandle& nh, const std::string& node)
      : node_(node), sub_(nh.subscribe("/rosout", 5000, &NodeLog::onLog, this)) {}
  size_t count(const std::string& prefix, int level = 0) {
    std::lock_guard<std::mutex> l(mutex_);
    size_t n = 0;
    for (const auto& m : lines_)
      if ((level == 0 || m.level == level) && m.msg.rfind(prefix, 0) == 0) ++n;
    return n;
  }
  bool waitCount(const std::string& prefix, size_t n, double seconds, int level = 0) {
    return waitFor([&] { return count(prefix, level) >= n; }, seconds);
  }
  std::vector<rosgraph_msgs::Log> lines() {
    std::lock_guard<std::mutex> l(mutex_);
    return lines_;
  }
  size_t size() {
    std::lock_guard<std::mutex> l(mutex_);
    return lines_.size();
  }

 private:
  void onLog(const rosgraph_msgs::Log::ConstPtr& m) {
    if (m->name != node_) return;
    std::lock_guard<std::mutex> l(mutex_);
    lines_.push_back(*m);
  }
  std::string node_;
  std::mutex mutex_;
  std::vector<rosgraph_msgs::Log> lines_;
  ros::Subscriber sub_;
};

// Publishers on the three IN topics of the cell, and the round trip that shows a node is up and
// has handled every command sent before: an unknown word, answered with a WARN naming it.
class Inputs {
 public:
  explicit Inputs(ros::NodeHandle& nh)
      : commands_(nh.advertise<std_msgs::String>("/velantor/in/commands", 1000)),
        coordinates_(nh.advertise<std_msgs::String>("/velantor/in/coordinates", 1000)),
        states_(nh.advertise<std_msgs::String>("/velantor/in/state", 1000)) {}
  void command(const std::string& s) { send(commands_, s); }
  void coordinate(const std::string& s) { send(coordinates_, s); }
  void state(const std::string& s) { send(states_, s); }
  bool linked(double seconds = 60.0) {
    return waitFor(
        [&] {
          return commands_.getNumSubscribers() > 0 && coordinates_.getNumSubscribers() > 0 &&
                 states_.getNumSubscribers() > 0;
        },
        seconds);
  }
  bool sync(NodeLog& log, double seconds = 30.0) {
    const std::string word = "SYNC" + std::to_string(++syncs_);
    auto next = std::chrono::steady_clock::now();
    return waitFor(
        [&] {
          if (std::chrono::steady_clock::now() >= next) {
            command(R"({"command":")" + word + "\"}");
            next = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
          }
          return log.count("Unknown command: " + word, rosgraph_msgs::Log::WARN) > 0;
        },
        seconds);
  }

 private:
  static void send(ros::Publisher& p, const std::string& s) {
    std_msgs::String m;
    m.data = s;
    p.publish(m);
  }
  ros::Publisher commands_, coordinates_, states_;
  int syncs_ = 0;
};

// A temporary path store with the templates, and the recorder's directories pointed at it.
class Store {
 public:
  Store() {
    std::string tmpl = (fs::temp_directory_path() / "velantor_faults_XXXXXX").string();
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    root = tmpl;
    fs::create_directories(root / "meta");
    fs::create_directories(root / "data");
    const fs::path src = VELANTOR_SOURCE_DIR;
    fs::copy_file(src / "paths/meta/meta_template.json", root / "meta/meta_template.json");
    fs::copy_file(src / "paths/data/data_template.csv", root / "data/data_template.csv");
    ros::param::set("/velantor_ros_recorder/meta_dir", (root / "meta").string() + "/");
    ros::param::set("/velantor_ros_recorder/data_dir", (root / "data").string() + "/");
  }
  ~Store() {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
  // Files left over from a write that did not finish.
  std::vector<std::string> leftovers() const { return velantor::test::faults::leftovers(root); }
  fs::path root;
};

inline std::string recordStart(const std::string& name) {
  return R"({"command":"RECORD","params":{"action":"start",)"
         R"("lock":{"lx":false,"ly":false,"lz":false,"lrx":false,"lry":false,"lrz":false},)"
         R"("metadata":{"name":")" +
         name + R"(","code":"C1","ds":0.05,"dt":1.0}}})";
}
inline const char* recordStop() { return R"({"command":"RECORD","params":{"action":"stop"}})"; }
inline std::string realtimeStart() {
  return R"({"command":"REALTIME","params":{"action":"start",)"
         R"("lock":{"lx":false,"ly":false,"lz":false,"lrx":false,"lry":false,"lrz":false}}})";
}
inline std::string cartesian(double x, double y, double z) {
  std::ostringstream s;
  s << R"({"type":"cartesian","mode":"pos","value":{"x":)" << x << ",\"y\":" << y << ",\"z\":" << z
    << R"(,"rx":0,"ry":0,"rz":0}})";
  return s.str();
}

}  // namespace velantor::test::faults
