// Replay of taught paths by the recorder against the simulated arm: the groups it executes,
// whether the tool passed every taught point, where the arm ends, the log lines of playback,
// what it draws in RViz, and the taught outputs it publishes as the arm passes each point.
//
// The probe talks to the recorder only as the panel and RViz would: JSON commands and
// coordinates on the IN topics, its log on /rosout, its markers on its private "rviz_visual_tools", the
// arm's pose from tf and the path the tool took from /joint_states (forward kinematics of the
// robot description, independent of the nodes' own). Path pairs are either taught through the
// topics or written as files into the recorder's configured directories.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <regex>
#include <signal.h>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <moveit/move_group_interface/move_group_interface.h>
#include <nlohmann/json.hpp>
#include <ros/callback_queue.h>
#include <ros/network.h>
#include <ros/ros.h>
#include <rosgraph_msgs/Log.h>
#include <sensor_msgs/JointState.h>
#include <std_msgs/ColorRGBA.h>
#include <std_msgs/String.h>
#include <tf/transform_listener.h>
#include <trajectory_msgs/JointTrajectory.h>
#include <urdf/model.h>
#include <velantor_ros/motion_node.h>
#include <velantor_ros/tools/path_trace.h>
#include <visualization_msgs/MarkerArray.h>
#include <xmlrpcpp/XmlRpc.h>

#include "velantor_arm_fk.h"
#include "velantor_ros_test_support.h"

using nlohmann::json;

namespace {

const char* kRecorder = "/velantor_recorder";
// Where the simulated cell's motion platform sends the trajectories it executes.
const char* kControllerCommand = "/pos_based_pos_traj_controller/command";
// Playback moves every joint at up to a tenth of its velocity limit.
const double kPlaySpeed = 0.1;
// A taught point counts as passed when the tool came this close to it (what the demo checks).
const double kTraced = 0.002;  // m
const char* const kArmJoints[] = {"shoulder_pan_joint", "shoulder_lift_joint", "elbow_joint",
                                  "wrist_1_joint",      "wrist_2_joint",       "wrist_3_joint"};

template <typename Pred>
bool waitFor(Pred p, double seconds) {
  return velantor::test::spinUntil(p, seconds, 0.005);
}

using velantor::test::lookupNode;

// A failure shows when the templates are written into the directory.
void makeDirs(const std::string& path) {
  std::error_code ec;
  std::filesystem::create_directories(path, ec);
}

void writeText(const std::string& path, const std::string& text) {
  std::ofstream f(path, std::ios::trunc);
  f << text;
  ASSERT_TRUE(f.good()) << path;
}

struct Point {
  double x, y, z, dt, ds;
};

// Everything the probe sees of the recorder and the arm.
class Cell {
 public:
  Cell() {
    ros::NodeHandle nh;
    EXPECT_TRUE(ros::param::get("/velantor_ros_recorder/meta_dir", metaDir));
    EXPECT_TRUE(ros::param::get("/velantor_ros_recorder/data_dir", dataDir));
    std::string ns;
    ros::param::get("/velantor_ros_recorder/parameter_ns", ns);
    std::string commands, coordinates, states;
    EXPECT_TRUE(ros::param::get(ns + "INcommands", commands));
    EXPECT_TRUE(ros::param::get(ns + "INcoordinates", coordinates));
    EXPECT_TRUE(ros::param::get(ns + "INstate", states));
    EXPECT_TRUE(ros::param::get(ns + "OUTstate", outState));
    makeDirs(metaDir);
    makeDirs(dataDir);
    // Templates of the kind the cell ships: every meta key present, one data line to drop.
    writeText(metaDir + "meta_template.json",
              R"({"code":"","ds":0.0,"dt":0.0,"n_analog":0,"n_digital":0,"n_point":0,"name":""})"
              "\n");
    writeText(dataDir + "data_template.csv", "N,X,Y,Z,RX,RY,RZ,DT,DS\nN0,0,0,0,0,0,0,0,0\n");

    commandPub = nh.advertise<std_msgs::String>(commands, 100);
    coordPub = nh.advertise<std_msgs::String>(coordinates, 100);
    statePub = nh.advertise<std_msgs::String>(states, 100);
    logSub = nh.subscribe<rosgraph_msgs::Log>("/rosout", 10000, [this](const rosgraph_msgs::Log::ConstPtr& m) {
      if (m->name == kRecorder) logs.push_back(*m);
    });
    markerSub =
        nh.subscribe<visualization_msgs::MarkerArray>(std::string(kRecorder) + "/rviz_visual_tools", 1000,
                                                      [this](const visualization_msgs::MarkerArray::ConstPtr& m) {
                                                        for (const auto& mk : m->markers) markers.push_back(mk);
                                                        arrays.push_back(*m);
                                                      });
    jointSub = nh.subscribe<sensor_msgs::JointState>("/joint_states", 1000,
                                                     [this](const sensor_msgs::JointState::ConstPtr& m) {
                                                       joints = *m;
                                                       haveJoints = true;
                                                       ++jointCount;
                                                       jointLog.push_back(*m);
                                                     });
    trajectorySub = nh.subscribe<trajectory_msgs::JointTrajectory>(
        kControllerCommand, 100, [this](const trajectory_msgs::JointTrajectory::ConstPtr& m) {
          if (!m->points.empty()) sent.push_back(*m);
        });
    // The trajectory lines' colour: the visual tools' blue unless the setting names another.
    std::string colourName = "BLUE";
    ros::param::get("/velantor_ros_recorder/trajectory_colour", colourName);
    if (colourName == "CYAN") {
      lineColour.r = 0.0f;
      lineColour.g = 1.0f;
      lineColour.b = 1.0f;
    } else {
      EXPECT_EQ(colourName, "BLUE") << "a colour these tests do not know";
    }
    urdf::Model model;
    EXPECT_TRUE(model.initParam("robot_description"));
    std::string description;
    EXPECT_TRUE(ros::param::get("robot_description", description) && fk.load(description));
    for (const auto& j : model.joints_)
      if (j.second->limits) velocityLimit[j.first] = j.second->limits->velocity;
    tfListener = std::make_unique<tf::TransformListener>();
    // A move group to jog the arm with, as an operator would. Made now, so that its trajectory
    // publisher has long been connected to the arm when it is used (the probe's own subscriber
    // on that topic would let it publish before the arm listens).
    jog = std::make_unique<velantor::MoveGroupConnection>();
    std::string jogError;
    if (!jog->connect("manipulator", 30.0, &jogError)) {
      ADD_FAILURE() << "move group for jogging: " << jogError;
      jog.reset();
    }
    // The recorder is up once it listens for commands and its start-up log has arrived.
    ready = waitFor(
        [this] {
          return commandPub.getNumSubscribers() > 0 && coordPub.getNumSubscribers() > 0 &&
                 statePub.getNumSubscribers() > 0 && haveJoints && logSub.getNumPublishers() > 0 &&
                 markerSub.getNumPublishers() > 0;
        },
        60.0);
  }

  void command(const std::string& word, const std::string& action, const json& metadata = json()) {
    json c = {{"command", word}, {"params", {{"action", action}}}};
    if (!metadata.is_null()) c["params"]["metadata"] = metadata;
    if (word == "RECORD" || word == "REALTIME")
      c["params"]["lock"] = {{"lx", false},  {"ly", false},  {"lz", false},
                             {"lrx", false}, {"lry", false}, {"lrz", false}};
    std_msgs::String s;
    s.data = c.dump();
    commandPub.publish(s);
  }

  void coordinate(double x, double y, double z) {
    json c = {{"type", "cartesian"},
              {"mode", "pos"},
              {"value", {{"x", x}, {"y", y}, {"z", z}, {"rx", 0.0}, {"ry", 0.0}, {"rz", 0.0}}}};
    std_msgs::String s;
    s.data = c.dump();
    coordPub.publish(s);
  }

  // The panel's aux output states, as a state message.
  void state(const json& digital, const json& analog) {
    std_msgs::String s;
    s.data = json{{"digital", digital}, {"analog", analog}}.dump();
    statePub.publish(s);
  }

  // Index of the first log line at or after from whose text matches re, or -1.
  long findLog(const std::regex& re, std::size_t from = 0) const {
    for (std::size_t k = from; k < logs.size(); ++k)
      if (std::regex_search(logs[k].msg, re)) return static_cast<long>(k);
    return -1;
  }
  long waitLog(const std::string& pattern, std::size_t from, double seconds) {
    const std::regex re(pattern);
    long at = -1;
    waitFor([&] { return (at = findLog(re, from)) >= 0; }, seconds);
    return at;
  }
  std::vector<std::smatch> matches(const std::string& pattern, std::size_t from, std::size_t to) const {
    const std::regex re(pattern);
    std::vector<std::smatch> out;
    for (std::size_t k = from; k < to && k < logs.size(); ++k) {
      std::smatch m;
      if (std::regex_search(logs[k].msg, m, re)) out.push_back(m);
    }
    return out;
  }
  // Played-group indices ("Finished executing first [n] ...") between two log positions.
  std::vector<unsigned> finished(std::size_t from, std::size_t to, std::vector<int>* codes = nullptr) const {
    std::vector<unsigned> out;
    for (const auto& m : matches(R"(^Finished executing first \[(\d+)\] datapoints, execute: (-?\d+)$)", from, to)) {
      out.push_back(static_cast<unsigned>(std::stoul(m[1])));
      if (codes) codes->push_back(std::stoi(m[2]));
    }
    return out;
  }

  // The pose of the tool in the world frame, once tf has it.
  bool toolPose(tf::StampedTransform* t) {
    try {
      tfListener->lookupTransform("world", "ee_link", ros::Time(0), *t);
      return true;
    } catch (const tf::TransformException&) {
      return false;
    }
  }

  // Writes a path pair in the store's format: a meta file and a data file of the points.
  void writePair(const std::string& name, const std::vector<Point>& pts, const json& metaExtra = json::object(),
                 const std::vector<std::string>& dropKeys = {}) {
    json meta = {{"code", "t"},           {"ds", 0.05},  {"dt", 1.0}, {"n_analog", 0}, {"n_digital", 0},
                 {"n_point", pts.size()}, {"name", name}};
    for (auto it = metaExtra.begin(); it != metaExtra.end(); ++it) meta[it.key()] = it.value();
    for (const auto& k : dropKeys) meta.erase(k);
    writeText(metaDir + name + ".meta", meta.dump() + "\n");
    std::string data = "N,X,Y,Z,RX,RY,RZ,DT,DS\n";
    char line[256];
    for (std::size_t k = 0; k < pts.size(); ++k) {
      std::snprintf(line, sizeof line, "N%zu,%f,%f,%f,0.000000,0.000000,0.000000,%f,%f\n", k, pts[k].x, pts[k].y,
                    pts[k].z, pts[k].dt, pts[k].ds);
      data += line;
    }
    writeText(dataDir + name + ".data", data);
  }

  // Trajectory lines drawn since array `from`: each is one MarkerArray holding the spheres of its
  // tip path in the recorder's trajectory colour (the path's points are red).
  std::size_t trajectoryLines(std::size_t from) const {
    std::size_t n = 0;
    for (std::size_t k = from; k < arrays.size(); ++k)
      for (const auto& m : arrays[k].markers)
        if (m.type == visualization_msgs::Marker::SPHERE && m.ns == "Sphere" && m.color.b > m.color.r) {
          EXPECT_NEAR(m.color.r, lineColour.r, 1e-3) << "trajectory line not in the configured colour";
          EXPECT_NEAR(m.color.g, lineColour.g, 1e-3) << "trajectory line not in the configured colour";
          EXPECT_NEAR(m.color.b, lineColour.b, 1e-3) << "trajectory line not in the configured colour";
          ++n;
          break;
        }
    return n;
  }

  std::size_t markerCount(int type, const std::string& ns = "") const {
    std::size_t n = 0;
    for (const auto& m : markers)
      if (m.action == visualization_msgs::Marker::ADD && m.type == type && (ns.empty() || m.ns == ns)) ++n;
    return n;
  }

  // The joint speeds of the trajectories sent from index `from` on, each as a fraction of the
  // playback speed (kPlaySpeed times the joint's URDF limit): the largest of each trajectory.
  // A trajectory whose times do not increase from point to point fails the test.
  std::vector<double> playSpeeds(std::size_t from) const {
    std::vector<double> out;
    for (std::size_t k = from; k < sent.size(); ++k) {
      const trajectory_msgs::JointTrajectory& t = sent[k];
      double fastest = 0.0;
      for (std::size_t i = 1; i < t.points.size(); ++i) {
        const double dt = (t.points[i].time_from_start - t.points[i - 1].time_from_start).toSec();
        EXPECT_GT(dt, 0.0) << "trajectory " << k << ", point " << i << ": times must increase";
        if (dt <= 0.0) continue;
        for (std::size_t j = 0; j < t.joint_names.size(); ++j) {
          const double limit = kPlaySpeed * velocityLimit.at(t.joint_names[j]);
          fastest = std::max(fastest, std::fabs(t.points[i].positions[j] - t.points[i - 1].positions[j]) / dt / limit);
        }
      }
      out.push_back(fastest);
    }
    return out;
  }

  // The tool position of a joint state; false when it lacks an arm joint.
  bool toolOf(const sensor_msgs::JointState& js, Eigen::Vector3d* at) const {
    std::vector<double> q;
    for (const char* joint : kArmJoints)
      for (std::size_t j = 0; j < js.name.size() && j < js.position.size(); ++j)
        if (js.name[j] == joint) q.push_back(js.position[j]);
    if (q.size() != 6) return false;
    const KDL::Vector p = fk.position(q);
    *at = Eigen::Vector3d(p.x(), p.y(), p.z());
    return true;
  }

  // The tool positions of the joint states received from sample `from` on.
  std::vector<Eigen::Vector3d> toolTrace(std::size_t from) const {
    std::vector<Eigen::Vector3d> out;
    Eigen::Vector3d at;
    for (std::size_t k = from; k < jointLog.size(); ++k)
      if (toolOf(jointLog[k], &at)) out.push_back(at);
    return out;
  }

  // How close the tool came to each point of pts from joint sample `from` on.
  velantor::TraceCheck trace(const std::vector<Point>& pts, std::size_t from) const {
    std::vector<Eigen::Vector3d> taught;
    for (const Point& p : pts) taught.emplace_back(p.x, p.y, p.z);
    return velantor::checkTrace(taught, toolTrace(from), kTraced);
  }

  // The largest joint speed the arm moved at from joint sample `from` on, as a fraction of the
  // playback speed (kPlaySpeed times the joint's URDF limit).
  double executedSpeed(std::size_t from) const {
    double fastest = 0.0;
    for (std::size_t k = from + 1; k < jointLog.size(); ++k) {
      const sensor_msgs::JointState &a = jointLog[k - 1], &b = jointLog[k];
      const double dt = (b.header.stamp - a.header.stamp).toSec();
      if (dt <= 0.0 || a.name != b.name) continue;
      for (std::size_t j = 0; j < b.name.size() && j < a.position.size() && j < b.position.size(); ++j) {
        const auto limit = velocityLimit.find(b.name[j]);
        if (limit == velocityLimit.end()) continue;
        fastest = std::max(fastest, std::fabs(b.position[j] - a.position[j]) / dt / (kPlaySpeed * limit->second));
      }
    }
    return fastest;
  }

  // The tool's position now, from the latest joint state.
  Eigen::Vector3d toolNow() const {
    const std::vector<Eigen::Vector3d> last = toolTrace(jointLog.empty() ? 0 : jointLog.size() - 1);
    return last.empty() ? Eigen::Vector3d::Constant(1e9) : last.back();
  }

  std::string metaDir, dataDir;
  std::string outState;  // the recorder's OUTstate topic
  ros::Publisher commandPub, coordPub, statePub;
  ros::Subscriber logSub, markerSub, jointSub, trajectorySub;
  std::vector<trajectory_msgs::JointTrajectory> sent;  // to the trajectory controller
  std::map<std::string, double> velocityLimit;         // rad/s, from the URDF
  std::vector<rosgraph_msgs::Log> logs;
  std::vector<visualization_msgs::Marker> markers;
  // The colour the trajectory lines must have (the visual tools' blue by default).
  std_msgs::ColorRGBA lineColour = [] {
    std_msgs::ColorRGBA c;
    c.r = 0.1f;
    c.g = 0.1f;
    c.b = 0.8f;
    c.a = 1.0f;
    return c;
  }();
  std::vector<visualization_msgs::MarkerArray> arrays;
  sensor_msgs::JointState joints;
  std::vector<sensor_msgs::JointState> jointLog;  // every joint state received
  velantor::test::ArmFk fk;
  bool haveJoints = false;
  std::size_t jointCount = 0;
  std::unique_ptr<tf::TransformListener> tfListener;
  std::unique_ptr<velantor::MoveGroupConnection> jog;
  bool ready = false;
};

Cell* cell = nullptr;

// The points the tool did not pass, for failure messages.
std::string untraced(const velantor::TraceCheck& c, const std::vector<Point>& pts) {
  std::string out;
  char line[160];
  for (std::size_t k = 0; k < pts.size(); ++k)
    if (!(c.distance[k] <= kTraced)) {
      std::snprintf(line, sizeof line, " point %zu (%.3f, %.3f, %.3f) %.1f mm;", k + 1, pts[k].x, pts[k].y, pts[k].z,
                    1000.0 * c.distance[k]);
      out += line;
    }
  return out;
}

// Point k of pts as the recorder's messages write it (numbered from 1, rows from N0).
std::string pointPattern(const std::vector<Point>& pts, std::size_t k) {
  char text[160];
  std::snprintf(text, sizeof text, R"(point %zu \(row N%zu\) at \(%.4f, %.4f, %.4f\))", k + 1, k, pts[k].x, pts[k].y,
                pts[k].z);
  return text;
}

// A closed square in a horizontal plane in front of the arm, a point every step along its sides
// and every 0.1 s (41 points).
std::vector<Point> square() {
  const double x0 = 0.6, y0 = -0.1, z = 0.4, side = 0.2, step = 0.02;
  const int per = static_cast<int>(std::lround(side / step));
  std::vector<Point> pts;
  const double cx[] = {x0, x0 + side, x0 + side, x0};
  const double cy[] = {y0, y0, y0 + side, y0 + side};
  for (int s = 0; s < 4; ++s) {
    const int n = (s + 1) % 4;
    for (int k = 0; k < per; ++k) {
      const double f = static_cast<double>(k) / per;
      const double dt = 0.1 * static_cast<double>(pts.size());
      pts.push_back({cx[s] + f * (cx[n] - cx[s]), cy[s] + f * (cy[n] - cy[s]), z, dt, pts.empty() ? 0.0 : step});
    }
  }
  pts.push_back({x0, y0, z, 0.1 * static_cast<double>(pts.size()), step});  // back at the first corner
  return pts;
}

// Play indices after each group of a path whose steps are 0 then `step` each, cut by ds.
std::vector<unsigned> expectedEnds(std::size_t n, double step, double ds) {
  std::vector<unsigned> ends;
  std::size_t i = 0;
  while (i < n) {
    double sum = 0.0;
    std::size_t start = i;
    while (i < n) {
      sum += i == 0 ? 0.0 : step;
      if (i > start && sum >= ds) break;
      ++i;
    }
    ends.push_back(static_cast<unsigned>(i));
  }
  return ends;
}

// A line of points along x from (x0, y, z), 2 cm apart, with point `unreachable` (0 for none,
// else numbered from 1) moved out of the arm's reach. Groups of ds 0.05: points 1-3, 4-5, 6-7, 8.
std::vector<Point> line(int unreachable = 0, double x0 = 0.6, double y = 0.05, double z = 0.45) {
  std::vector<Point> pts;
  for (int k = 0; k < 8; ++k) pts.push_back({x0 + 0.02 * k, y, z, 0.1 * k, k == 0 ? 0.0 : 0.02});
  if (unreachable > 0) pts[unreachable - 1].x = 1.6;
  return pts;
}

json playMeta(const std::string& name) { return {{"name", name}}; }

// A group length between four and five of the square's steps: groups end well away from it.
const double kSquareDs = 0.09;
// The same in time (the square's points are 0.1 s apart): the same groups.
const double kSquareDt = 0.45;

// Plays the pair `name` of the points pts with the arm away from the first point, and checks
// what the operator would: the arm is moved to the start first; one group is executed, with
// success, per play index in `ends`, each logged by a "Built Temp Play Vector" line matching
// groupLine; the tool passes every taught point; the trajectories go to the controller at the
// playback speed and the arm moves at it; the arm ends at the last point with the tool pointing
// down; one trajectory line is drawn per group.
void replayFromAway(const std::string& name, const std::vector<Point>& pts, const std::vector<unsigned>& ends,
                    const std::string& groupLine) {
  std::size_t from = cell->logs.size();
  const std::size_t arraysBefore = cell->arrays.size();
  const std::size_t sentBefore = cell->sent.size();
  const std::size_t samplesBefore = cell->jointLog.size();
  ASSERT_GT((cell->toolNow() - Eigen::Vector3d(pts[0].x, pts[0].y, pts[0].z)).norm(), 0.1);
  cell->command("PLAY", "start", playMeta(name));
  const long start = cell->waitLog(R"(^Start Play file: \[)" + name + R"(\]$)", from, 20.0);
  ASSERT_GE(start, 0);
  const long stop = cell->waitLog(R"(^Stop Play file: \[)" + name + R"(\]$)", start, 240.0);
  ASSERT_GE(stop, 0) << "playback did not end";
  char first[160];
  std::snprintf(first, sizeof first, R"(point 1 at \(%.4f, %.4f, %.4f\), \d+\.\d mm from the tool$)", pts[0].x,
                pts[0].y, pts[0].z);
  const long approach =
      cell->findLog(std::regex(R"(^Moving to the start of \[)" + name + R"(\]: )" + std::string(first)), start);
  ASSERT_GE(approach, 0) << "no approach move";
  EXPECT_LT(approach, cell->findLog(std::regex(R"(^Finished executing first)"), start)) << "approach after a group";

  std::vector<int> codes;
  EXPECT_EQ(cell->finished(start, stop, &codes), ends);
  for (int c : codes) EXPECT_EQ(c, 1) << "a group was not executed successfully";
  EXPECT_EQ(cell->matches(groupLine, start, stop).size(), ends.size());

  // The tool passed every taught point.
  const velantor::TraceCheck traced = cell->trace(pts, samplesBefore);
  EXPECT_EQ(traced.traced, pts.size()) << "not traced:" << untraced(traced, pts);

  // The approach and then each group went to the controller timed at the playback speed: no
  // joint faster than a tenth of its limit, and not much slower either (the longest moves reach
  // that speed). The arm moved at that speed too.
  ASSERT_TRUE(waitFor([&] { return cell->sent.size() >= sentBefore + 1 + ends.size(); }, 10.0));
  const std::vector<double> speeds = cell->playSpeeds(sentBefore);
  ASSERT_EQ(speeds.size(), 1 + ends.size());
  for (std::size_t g = 0; g < speeds.size(); ++g) EXPECT_LE(speeds[g], 1.02) << "trajectory " << g << " too fast";
  EXPECT_GT(*std::max_element(speeds.begin() + 1, speeds.end()), 0.8) << "the replay is much slower than its speed";
  const double executed = cell->executedSpeed(samplesBefore);
  EXPECT_LE(executed, 1.05) << "the arm moved faster than the playback speed";
  EXPECT_GT(executed, 0.8) << "the arm moved much slower than the playback speed";

  // The arm ends at the last point with the tool pointing down.
  const Point last = pts.back();
  tf::StampedTransform t;
  double err = 1.0;
  ASSERT_TRUE(waitFor(
      [&] {
        if (!cell->toolPose(&t)) return false;
        err = std::hypot(t.getOrigin().x() - last.x, t.getOrigin().y() - last.y, t.getOrigin().z() - last.z);
        return err < 1e-3;
      },
      10.0))
      << "tool " << err << " m from the last point";
  const tf::Vector3 toolX = t.getBasis().getColumn(0);
  EXPECT_NEAR(toolX.z(), -1.0, 1e-3);

  // One trajectory line per played group (the approach is not part of the path).
  waitFor([&] { return cell->trajectoryLines(arraysBefore) >= ends.size(); }, 5.0);
  EXPECT_EQ(cell->trajectoryLines(arraysBefore), ends.size());
}

// A taught point the arm cannot reach (point 5 of line(), in the second group of points 4-5):
// the pair `name` (with the meta members metaExtra) stops playback with an ERROR that names
// the group and the point, saying that the group's motion was planned only in part
// (`achieved`: the pattern of how much); the pair stays open and PLAY stops the same way again;
// once the point is mended the path resumes at that group and every point is passed. Returns
// the first ERROR line.
std::string unreachablePointStopsUntilMended(const std::string& name, const std::string& motion,
                                             const std::string& achieved, const json& metaExtra = json::object()) {
  const std::vector<Point> pts = line();
  const std::vector<Point> bad = line(5);
  cell->writePair(name, bad, metaExtra);
  const std::string failure = R"(^Playback of \[)" + name + R"(\] stopped: the )" + motion +
                              R"( of group 2 \(points 4 to 5, rows N3 to N4\) was planned only in part: )" + achieved +
                              "; planning stopped at " + pointPattern(bad, 4) +
                              R"(\. Mend the cause and PLAY again to resume at point 4$)";
  const std::string resuming = R"(^Playback of \[)" + name + R"(\] resuming at point 4 of 8$)";

  std::size_t from = cell->logs.size();
  const std::size_t samplesBefore = cell->jointLog.size();
  cell->command("PLAY", "start", playMeta(name));
  long err = cell->waitLog(failure, from, 120.0);
  EXPECT_GE(err, 0) << "no ERROR for the group";
  if (err < 0) return "";
  std::string first = cell->logs[err].msg;
  EXPECT_EQ(cell->logs[err].level, rosgraph_msgs::Log::ERROR);
  EXPECT_EQ(cell->finished(from, err), std::vector<unsigned>{3}) << "the partial group was reported as played";
  EXPECT_LT(cell->findLog(std::regex("^Stop Play file"), from), 0);

  // The pair stays open and playing stops: PLAY again resumes at the group without loading the
  // pair, and stops the same way.
  from = cell->logs.size();
  cell->command("PLAY", "start", playMeta(name));
  EXPECT_GE(cell->waitLog(resuming, from, 20.0), 0);
  EXPECT_GE(cell->waitLog(failure, from, 120.0), 0);
  EXPECT_LT(cell->findLog(std::regex("^Opening Meta File"), from), 0) << "the pair was not kept open";
  EXPECT_TRUE(cell->finished(from, cell->logs.size()).empty());

  // Mended: the point moved back onto the line, the pair closed and played again.
  cell->writePair(name, pts, metaExtra);
  from = cell->logs.size();
  cell->command("OPEN", "close");
  cell->command("PLAY", "start", playMeta(name));
  EXPECT_GE(cell->waitLog(resuming, from, 20.0), 0);
  const long end = cell->waitLog(R"(^Stop Play file: \[)" + name + R"(\]$)", from, 120.0);
  EXPECT_GE(end, 0);
  EXPECT_EQ(cell->finished(from, end), (std::vector<unsigned>{5, 7, 8}));
  const velantor::TraceCheck traced = cell->trace(pts, samplesBefore);
  EXPECT_EQ(traced.traced, pts.size()) << "not traced:" << untraced(traced, pts);
  return first;
}

}  // namespace

TEST(Play, TaughtSquareIsReplayedGroupByGroup) {
  ASSERT_TRUE(cell->ready) << "recorder, arm or rosout not up";
  const std::vector<Point> pts = square();

  // Teach: one coordinate per registration, so the recorder samples each of them.
  std::size_t from = cell->logs.size();
  cell->command("RECORD", "start", {{"name", "square"}, {"code", "sq"}, {"ds", kSquareDs}, {"dt", 1.0}});
  ASSERT_GE(cell->waitLog(R"(^Open Data File of)", from, 10.0), 0);
  for (const Point& p : pts) {
    from = cell->logs.size();
    cell->coordinate(p.x, p.y, p.z);
    ASSERT_GE(cell->waitLog("^Registering New DataPoint$", from, 10.0), 0);
  }
  from = cell->logs.size();
  cell->command("RECORD", "stop");
  ASSERT_GE(cell->waitLog(R"(^Saving Meta File: \[)", from, 10.0), 0);

  // Replay. The arm stands where the cell started it, far from the square (a straight line
  // from there to the first point fails near the base): it is moved to the first point first.
  replayFromAway("square", pts, expectedEnds(pts.size(), 0.02, kSquareDs),
                 R"(^Built Temp Play Vector; mode:\[dist\], size:\[\d+\], dist:\[ 0\.1\]$)");
}

TEST(Play, StopResumeAndStartOver) {
  ASSERT_TRUE(cell->ready);
  const std::vector<Point> pts = square();
  const std::vector<unsigned> all = expectedEnds(pts.size(), 0.02, kSquareDs);
  const std::string n = std::to_string(pts.size());

  // The file was closed at the end of the last playback: starting again opens it again and
  // plays from the first point, where the arm stands (the square is closed): no approach.
  std::size_t from = cell->logs.size();
  const std::size_t sentBefore = cell->sent.size();
  const std::size_t samplesBefore = cell->jointLog.size();
  cell->command("PLAY", "start", playMeta("square"));
  ASSERT_GE(cell->waitLog(R"(^Opening Meta File: \[)", from, 20.0), 0);
  const long start = cell->waitLog(R"(^Start Play file: \[square\]$)", from, 20.0);
  ASSERT_GE(start, 0);
  ASSERT_GE(cell->waitLog(R"(^Finished executing first \[)", start, 60.0), 0);
  cell->command("PLAY", "stop");
  const long stopped =
      cell->waitLog(R"(^Playback of \[square\] stopped after group \d+ at point \d+ of \d+$)", start, 60.0);
  ASSERT_GE(stopped, 0);
  EXPECT_LT(cell->findLog(std::regex("^Moving to the start"), start), 0) << "approach although at the first point";
  const std::vector<unsigned> before = cell->finished(start, stopped);
  ASSERT_FALSE(before.empty());
  ASSERT_LT(before.back(), all.back()) << "path ended before the stop took effect";
  // The stop says how far the path was played, and the arm stays at that point.
  EXPECT_EQ(cell->logs[stopped].msg, "Playback of [square] stopped after group " + std::to_string(before.size()) +
                                         " at point " + std::to_string(before.back()) + " of " + n);
  const Point at = pts[before.back() - 1];
  ASSERT_TRUE(waitFor([&] { return cell->jointCount > 0; }, 1.0));
  const std::size_t seen = cell->jointCount;
  ASSERT_TRUE(waitFor([&] { return cell->jointCount >= seen + 20; }, 10.0));
  EXPECT_LT((cell->toolNow() - Eigen::Vector3d(at.x, at.y, at.z)).norm(), 1e-3)
      << "the arm left the point it stopped at";

  // Started again: the file is opened again and the path resumes at the next point. The arm is
  // not there (it stands a step before), so it is first moved there.
  from = cell->logs.size();
  cell->command("PLAY", "start", playMeta("square"));
  const long resumed = cell->waitLog(R"(^Playback of \[square\] resuming at point \d+ of \d+$)", from, 20.0);
  ASSERT_GE(resumed, 0);
  EXPECT_EQ(cell->logs[resumed].msg,
            "Playback of [square] resuming at point " + std::to_string(before.back() + 1) + " of " + n);
  const long end = cell->waitLog(R"(^Stop Play file: \[square\]$)", resumed, 240.0);
  ASSERT_GE(end, 0);
  EXPECT_GE(cell->findLog(std::regex(R"(^Opening Meta File: \[)"), from), 0) << "stop did not close the file";
  EXPECT_LT(cell->findLog(std::regex(R"(^Start Play file)"), from), 0) << "restart began at the first point";
  EXPECT_GE(cell->findLog(std::regex(R"(^Moving to the start of \[square\]: point )" +
                                     std::to_string(before.back() + 1) + " at "),
                          resumed),
            0);
  EXPECT_TRUE(cell->finished(stopped, resumed).empty()) << "played while stopped";
  std::vector<unsigned> played = before;
  for (unsigned e : cell->finished(resumed, end)) played.push_back(e);
  EXPECT_EQ(played, all);
  // Stopped and resumed, the tool passed every point all the same.
  const velantor::TraceCheck traced = cell->trace(pts, samplesBefore);
  EXPECT_EQ(traced.traced, pts.size()) << "not traced:" << untraced(traced, pts);
  // Also the group that starts where the arm stands goes out with increasing times.
  for (double speed : cell->playSpeeds(sentBefore)) EXPECT_LE(speed, 1.02);

  // Stopped after a group or two, then started over: "from_start" plays from point 1 again,
  // and the arm is brought back there.
  from = cell->logs.size();
  cell->command("PLAY", "start", playMeta("square"));
  ASSERT_GE(cell->waitLog(R"(^Finished executing first \[)", from, 60.0), 0);
  cell->command("PLAY", "stop");
  ASSERT_GE(cell->waitLog(R"(^Playback of \[square\] stopped after group \d+ at point \d+ of \d+$)", from, 60.0), 0);
  from = cell->logs.size();
  const std::size_t samplesOver = cell->jointLog.size();
  cell->command("PLAY", "start", {{"name", "square"}, {"from_start", true}});
  ASSERT_GE(cell->waitLog(R"(^Start Play file: \[square\]$)", from, 20.0), 0);
  ASSERT_GE(cell->waitLog(R"(^Moving to the start of \[square\]: point 1 at )", from, 20.0), 0);
  const long first = cell->waitLog(R"(^Finished executing first \[)", from, 60.0);
  ASSERT_GE(first, 0);
  EXPECT_LT(cell->findLog(std::regex("resuming"), from), 0);
  EXPECT_EQ(cell->finished(first, first + 1), std::vector<unsigned>{all.front()});
  const std::vector<Point> firstGroup(pts.begin(), pts.begin() + all.front());
  const velantor::TraceCheck again = cell->trace(firstGroup, samplesOver);
  EXPECT_EQ(again.traced, firstGroup.size()) << "not traced:" << untraced(again, firstGroup);
  cell->command("PLAY", "stop");
  ASSERT_GE(cell->waitLog(R"(^Playback of \[square\] stopped after group)", first, 60.0), 0);

  // A "from_start" that is not a flag is a command that cannot be read.
  from = cell->logs.size();
  cell->command("PLAY", "start", {{"name", "square"}, {"from_start", "yes"}});
  ASSERT_GE(cell->waitLog(R"(^Failed to parse command: \[.*from_start)", from, 20.0), 0);
}

// Real-time following drives the arm: a replay is refused, and nothing moves.
TEST(Play, RefusedWhileRealtimeFollowingIsOn) {
  ASSERT_TRUE(cell->ready);
  const std::vector<Point> pts = {{0.7, 0.0, 0.5, 0.0, 0.0}, {0.72, 0.0, 0.5, 0.1, 0.02}};
  cell->writePair("rt", pts);
  std::size_t from = cell->logs.size();
  cell->command("REALTIME", "start");
  ASSERT_GE(cell->waitLog(R"(^Received command: \[.*REALTIME)", from, 20.0), 0);
  const std::size_t sentBefore = cell->sent.size();
  ASSERT_TRUE(waitFor([&] { return cell->haveJoints; }, 10.0));
  const std::vector<double> before = cell->joints.position;
  from = cell->logs.size();
  cell->command("PLAY", "start", playMeta("rt"));
  const long refused = cell->waitLog("REALTIME/stop", from, 20.0);
  ASSERT_GE(refused, 0);
  EXPECT_EQ(cell->logs[refused].level, rosgraph_msgs::Log::WARN);
  // The recorder answers the next command; by then nothing played and the arm has not moved.
  const std::size_t seen = cell->jointCount;
  cell->command("OPEN", "close");
  ASSERT_GE(cell->waitLog(R"(^Received command: \[.*close)", refused, 20.0), 0);
  ASSERT_TRUE(waitFor([&] { return cell->jointCount >= seen + 20; }, 10.0));
  EXPECT_LT(cell->findLog(std::regex(R"(^Start Play file|^Opening Meta File)"), from), 0);
  EXPECT_EQ(cell->sent.size(), sentBefore) << "a trajectory went to the controller";
  for (std::size_t k = 0; k < before.size(); ++k) EXPECT_NEAR(cell->joints.position[k], before[k], 1e-6);

  // Once following is off, the same command plays.
  from = cell->logs.size();
  const std::size_t samplesBefore = cell->jointLog.size();
  cell->command("REALTIME", "stop");
  cell->command("PLAY", "start", playMeta("rt"));
  ASSERT_GE(cell->waitLog(R"(^Stop Play file: \[rt\]$)", from, 120.0), 0);
  const velantor::TraceCheck traced = cell->trace(pts, samplesBefore);
  EXPECT_EQ(traced.traced, pts.size()) << "not traced:" << untraced(traced, pts);
}

// A taught point the arm cannot reach: the group's cartesian path stops short of it.
TEST(Play, GroupNotPlannedWholeStopsPlaybackUntilMended) {
  ASSERT_TRUE(cell->ready);
  const std::string error =
      unreachablePointStopsUntilMended("reach", "cartesian path", R"((\d+\.\d)% achieved, error code 1)");
  std::smatch m;
  ASSERT_TRUE(std::regex_search(error, m, std::regex(R"(only in part: (\d+\.\d)% achieved)")));
  const double fraction = std::stod(m[1]);
  EXPECT_GE(fraction, 50.0);  // the first waypoint of the group was reached, the second not
  EXPECT_LT(fraction, 100.0);
}

TEST(Play, OnePointAndEmptyPaths) {
  ASSERT_TRUE(cell->ready);
  cell->writePair("dot", {{0.7, 0.0, 0.5, 0.0, 0.0}});
  cell->writePair("empty", {});

  std::size_t from = cell->logs.size();
  cell->command("PLAY", "start", playMeta("dot"));
  long start = cell->waitLog(R"(^Start Play file: \[dot\]$)", from, 20.0);
  ASSERT_GE(start, 0);
  long stop = cell->waitLog(R"(^Stop Play file: \[dot\]$)", start, 120.0);
  ASSERT_GE(stop, 0);
  EXPECT_EQ(cell->finished(start, stop), (std::vector<unsigned>{1}));
  tf::StampedTransform t;
  EXPECT_TRUE(waitFor(
      [&] {
        return cell->toolPose(&t) &&
               std::hypot(t.getOrigin().x() - 0.7, t.getOrigin().y(), t.getOrigin().z() - 0.5) < 1e-3;
      },
      10.0));

  from = cell->logs.size();
  cell->command("PLAY", "start", playMeta("empty"));
  start = cell->waitLog(R"(^Start Play file: \[empty\]$)", from, 20.0);
  ASSERT_GE(start, 0);
  stop = cell->waitLog(R"(^Stop Play file: \[empty\]$)", start, 20.0);
  ASSERT_GE(stop, 0);
  EXPECT_TRUE(cell->finished(start, stop).empty());
  EXPECT_LT(cell->findLog(std::regex("^Built Temp Play Vector"), start), 0);
}

TEST(Play, MetaWithoutThresholdEndsPlayback) {
  ASSERT_TRUE(cell->ready);
  cell->writePair("nods", {{0.7, 0.0, 0.5, 0.0, 0.0}, {0.72, 0.0, 0.5, 0.1, 0.02}}, json::object(), {"ds"});
  std::size_t from = cell->logs.size();
  cell->command("PLAY", "start", playMeta("nods"));
  const long err = cell->waitLog(R"(^Failed to read path meta data: \[.*"ds")", from, 20.0);
  ASSERT_GE(err, 0);
  EXPECT_EQ(cell->logs[err].level, rosgraph_msgs::Log::ERROR);
  EXPECT_TRUE(cell->finished(from, cell->logs.size()).empty());
  // Playback has ended and the file is closed: the recorder answers and opens the pair anew.
  from = cell->logs.size();
  cell->command("PLAY", "start", playMeta("nods"));
  ASSERT_GE(cell->waitLog(R"(^Opening Meta File: \[)", from, 20.0), 0);
  ASSERT_GE(cell->waitLog(R"(^Failed to read path meta data: \[.*"ds")", from, 20.0), 0);
  EXPECT_FALSE(lookupNode(kRecorder).empty());
}

TEST(Play, OpenWithPlotDrawsPointsAndCloseDeletesAll) {
  ASSERT_TRUE(cell->ready);
  const std::vector<Point> one = {{0.65, 0.05, 0.45, 0.0, 0.0}};
  cell->writePair("one", one);

  std::size_t mark = cell->markers.size();
  std::size_t from = cell->logs.size();
  cell->command("OPEN", "open", {{"name", "one"}, {"plot", true}});
  ASSERT_TRUE(waitFor([&] { return cell->markers.size() >= mark + 5; }, 20.0));
  // The open's own log line travels through /rosout apart from the markers: wait for it here, so
  // that it cannot arrive after the play below has taken its log mark.
  ASSERT_GE(cell->waitLog(R"(^Opening Meta File)", from, 20.0), 0);
  std::vector<visualization_msgs::Marker> spheres, texts;
  for (std::size_t k = mark; k < cell->markers.size(); ++k) {
    const auto& m = cell->markers[k];
    if (m.type == visualization_msgs::Marker::SPHERE) spheres.push_back(m);
    if (m.type == visualization_msgs::Marker::TEXT_VIEW_FACING) texts.push_back(m);
  }
  ASSERT_EQ(spheres.size(), 3u);  // one medium, then a large one for each end
  EXPECT_LT(spheres[0].scale.x, spheres[1].scale.x);
  EXPECT_DOUBLE_EQ(spheres[1].scale.x, spheres[2].scale.x);
  for (const auto& s : spheres) {
    EXPECT_EQ(s.ns, "Sphere");
    EXPECT_NEAR(s.pose.position.x, 0.65, 1e-9);
    EXPECT_NEAR(s.pose.position.y, 0.05, 1e-9);
    EXPECT_NEAR(s.pose.position.z, 0.45, 1e-9);
    EXPECT_GT(s.color.r, 2 * s.color.g);  // red
    EXPECT_GT(s.color.r, 2 * s.color.b);
  }
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(texts[0].text, "START");
  EXPECT_EQ(texts[1].text, "END");
  // RViz keeps one marker per namespace and id: with one id for both, END would replace START.
  EXPECT_FALSE(texts[0].ns == texts[1].ns && texts[0].id == texts[1].id) << "START and END share one marker id";
  for (const auto& t : texts) {
    EXPECT_NEAR(t.pose.position.x, 0.65, 1e-9);
    EXPECT_GT(std::min({t.color.r, t.color.g, t.color.b}), 0.9f);  // white
  }

  // Playing the opened file adds exactly one trajectory line for its one group.
  mark = cell->markers.size();
  const std::size_t arrayMark = cell->arrays.size();
  from = cell->logs.size();
  const std::size_t samplesBefore = cell->jointLog.size();
  cell->command("PLAY", "start", playMeta("one"));
  const long stop = cell->waitLog(R"(^Stop Play file: \[one\]$)", from, 120.0);
  ASSERT_GE(stop, 0);
  EXPECT_EQ(cell->trace(one, samplesBefore).traced, 1u) << "the point was not passed";
  EXPECT_LT(cell->findLog(std::regex(R"(^Opening Meta File)"), from), 0) << "the open file should be played";
  std::size_t deletes = 0;
  for (std::size_t k = mark; k < cell->markers.size(); ++k)
    if (cell->markers[k].action == visualization_msgs::Marker::DELETEALL) ++deletes;
  waitFor([&] { return cell->trajectoryLines(arrayMark) >= 1; }, 5.0);
  EXPECT_EQ(cell->trajectoryLines(arrayMark), 1u);
  EXPECT_EQ(deletes, 0u) << "the end of playback keeps the drawing";

  // Closing deletes every marker, also with no file open.
  mark = cell->markers.size();
  cell->command("OPEN", "close");
  ASSERT_TRUE(waitFor(
      [&] {
        for (std::size_t k = mark; k < cell->markers.size(); ++k)
          if (cell->markers[k].action == visualization_msgs::Marker::DELETEALL) return true;
        return false;
      },
      20.0));
}

// "joint" planning mode with time grouping (recorder started with those settings): each taught
// point is reached by joint-space motion, group by group, as "path" mode reaches it by a straight
// line: the far square is passed point by point from an arm that starts away from it.
TEST(PlayJoint, FarSquareIsReplayedPointByPoint) {
  ASSERT_TRUE(cell->ready) << "recorder, arm or rosout not up";
  const std::vector<Point> pts = square();
  cell->writePair("jsquare", pts, {{"dt", kSquareDt}});
  replayFromAway("jsquare", pts, expectedEnds(pts.size(), 0.1, kSquareDt),
                 R"(^Built Temp Play Vector; mode:\[time\], size:\[\d+\], time:\[ 0\.[45]\]$)");
}

// A point without an inverse kinematics solution stops "joint" playback as an incomplete
// cartesian path stops "path" playback. Time groups of 0.25 s: points 1-3, 4-5, 6-7, 8.
TEST(PlayJoint, PointWithoutSolutionStopsPlaybackUntilMended) {
  ASSERT_TRUE(cell->ready);
  unreachablePointStopsUntilMended(
      "jreach", "joint motion",
      R"(1 of 2 points solved, error code -31 \(no inverse kinematics solution with the tool orientation\))",
      {{"dt", 0.25}});
}

// Without the approach move (the operator jogs to the start), the first group's straight line
// starts where the arm stands. From where the cell starts the arm, that line runs through the
// robot's base: playback stops before anything moves, and once the operator has jogged the
// arm to the first point the path plays whole.
TEST(PlayNoApproach, FirstGroupFromAwayStopsUntilTheArmIsAtTheStart) {
  ASSERT_TRUE(cell->ready);
  // From the arm's start pose (tool at about (-0.16, 0.26, 0.47)) the straight line to this
  // first point passes next to the base's axis, where the arm cannot follow it.
  const std::vector<Point> pts = line(0, 0.55, -0.1, 0.4);
  cell->writePair("away", pts);
  ASSERT_TRUE(waitFor([&] { return cell->haveJoints; }, 10.0));
  const std::vector<double> before = cell->joints.position;
  std::size_t from = cell->logs.size();
  const std::size_t samplesBefore = cell->jointLog.size();
  std::size_t sentBefore = cell->sent.size();
  cell->command("PLAY", "start", playMeta("away"));
  const long err = cell->waitLog(
      R"(^Playback of \[away\] stopped: the cartesian path of group 1 \(points 1 to 3, rows N0 to N2\) was planned )"
      R"(only in part: \d+\.\d% achieved, error code 1; planning stopped at )" +
          pointPattern(pts, 0),
      from, 60.0);
  ASSERT_GE(err, 0);
  EXPECT_LT(cell->findLog(std::regex("^Moving to the start"), from), 0);
  EXPECT_TRUE(cell->finished(from, cell->logs.size()).empty());
  const std::size_t seen = cell->jointCount;
  ASSERT_TRUE(waitFor([&] { return cell->jointCount >= seen + 20; }, 10.0));
  EXPECT_EQ(cell->sent.size(), sentBefore) << "a part of the group was executed";
  for (std::size_t k = 0; k < before.size(); ++k) EXPECT_NEAR(cell->joints.position[k], before[k], 1e-6);

  // The operator jogs the arm to the first point (as with the motion planning plugin of RViz),
  // then plays again: the path starts at point 1 and is passed whole.
  {
    ASSERT_TRUE(cell->jog) << "no move group to jog the arm with";
    moveit::planning_interface::MoveGroupInterface& arm = cell->jog->moveGroup();
    tf::Quaternion down;
    down.setRPY(0.0, M_PI / 2.0, M_PI / 2.0);
    geometry_msgs::Pose target;
    target.position.x = pts[0].x;
    target.position.y = pts[0].y;
    target.position.z = pts[0].z;
    tf::quaternionTFToMsg(down, target.orientation);
    arm.setMaxVelocityScalingFactor(0.5);
    arm.setMaxAccelerationScalingFactor(0.5);
    ASSERT_TRUE(arm.setPoseTarget(target));
    ASSERT_TRUE(static_cast<bool>(arm.move())) << "could not jog the arm to the first point";
  }
  from = cell->logs.size();
  sentBefore = cell->sent.size();
  cell->command("PLAY", "start", playMeta("away"));
  ASSERT_GE(cell->waitLog(R"(^Start Play file: \[away\]$)", from, 20.0), 0);
  const long end = cell->waitLog(R"(^Stop Play file: \[away\]$)", from, 120.0);
  ASSERT_GE(end, 0);
  EXPECT_EQ(cell->finished(from, end), (std::vector<unsigned>{3, 5, 7, 8}));
  EXPECT_LT(cell->findLog(std::regex("^Moving to the start"), from), 0);
  const velantor::TraceCheck traced = cell->trace(pts, samplesBefore);
  EXPECT_EQ(traced.traced, pts.size()) << "not traced:" << untraced(traced, pts);
}

// With partial groups allowed, a group planned only in part is executed as far as it was
// planned and playback goes on. The points of that group after the one where planning stopped
// are never passed (what such a cell accepts); every other point is.
TEST(PlayPartial, PartialGroupIsExecutedAndPlaybackGoesOn) {
  ASSERT_TRUE(cell->ready);
  const std::vector<Point> pts = line(5);
  cell->writePair("partial", pts);
  std::size_t from = cell->logs.size();
  const std::size_t samplesBefore = cell->jointLog.size();
  cell->command("PLAY", "start", playMeta("partial"));
  const long start = cell->waitLog(R"(^Start Play file: \[partial\]$)", from, 20.0);
  ASSERT_GE(start, 0);
  const long end = cell->waitLog(R"(^Stop Play file: \[partial\]$)", start, 120.0);
  ASSERT_GE(end, 0) << "playback did not go on to the end";
  const long warn = cell->findLog(std::regex(R"(^Cartesian path of the group planned only in part: \d+\.\d% achieved, )"
                                             R"(error code 1; planning stopped at )" +
                                             pointPattern(pts, 4) + "$"),
                                  start);
  ASSERT_GE(warn, 0);
  EXPECT_EQ(cell->logs[warn].level, rosgraph_msgs::Log::WARN);
  EXPECT_LT(cell->findLog(std::regex(R"(^Playback of \[partial\] stopped)"), start), 0);
  std::vector<int> codes;
  EXPECT_EQ(cell->finished(start, end, &codes), (std::vector<unsigned>{3, 5, 7, 8}));
  for (int c : codes) EXPECT_EQ(c, 1);
  const velantor::TraceCheck traced = cell->trace(pts, samplesBefore);
  for (std::size_t k = 0; k < pts.size(); ++k)
    if (k == 4)
      EXPECT_GT(traced.distance[k], 0.1) << "the unreachable point";
    else
      EXPECT_LE(traced.distance[k], kTraced) << "point " << k + 1 << " not traced";
}

// An invalid grouping or planning mode ends playback and shuts the recorder down.
TEST(PlayInvalid, InvalidModeShutsTheRecorderDown) {
  ASSERT_TRUE(cell->ready);
  std::string expected;
  ASSERT_TRUE(ros::param::get("~expected_error", expected));
  cell->writePair("bad", {{0.6, 0.0, 0.4, 0.0, 0.0}});
  std::size_t from = cell->logs.size();
  cell->command("PLAY", "start", playMeta("bad"));
  const long err = cell->waitLog("^" + expected + "$", from, 20.0);
  ASSERT_GE(err, 0);
  EXPECT_EQ(cell->logs[err].level, rosgraph_msgs::Log::ERROR);
  EXPECT_TRUE(waitFor([] { return lookupNode(kRecorder).empty(); }, 30.0)) << "recorder still running";
  EXPECT_TRUE(cell->finished(from, cell->logs.size()).empty());
}

// What arrives on the recorder's OUTstate topic and when: on a queue and spinner of its own, so
// that each message's time is taken as it arrives, not when the probe's main loop next spins;
// without Nagle's delay on the connection, as a latency-minded subscriber (the relay) would want.
class StateHeard {
 public:
  struct Message {
    ros::Time at;
    std::string text;
  };
  explicit StateHeard(const std::string& topic) : spinner_(1, &queue_) {
    nh_.setCallbackQueue(&queue_);
    sub_ = nh_.subscribe<std_msgs::String>(
        topic, 1000,
        [this](const std_msgs::String::ConstPtr& m) {
          const ros::Time now = ros::Time::now();
          std::lock_guard<std::mutex> lock(mutex_);
          heard_.push_back({now, m->data});
        },
        ros::VoidConstPtr(), ros::TransportHints().tcpNoDelay());
    spinner_.start();
  }
  ~StateHeard() { spinner_.stop(); }
  bool connected() const { return sub_.getNumPublishers() > 0; }
  std::vector<Message> heard() {
    std::lock_guard<std::mutex> lock(mutex_);
    return heard_;
  }

 private:
  ros::CallbackQueue queue_;
  ros::NodeHandle nh_;
  ros::AsyncSpinner spinner_;
  ros::Subscriber sub_;
  std::mutex mutex_;
  std::vector<Message> heard_;
};

// The outputs the panel sets while a point is taught.
struct Outputs {
  bool do1, do2;
  int ao1;
};
json digitalOf(const Outputs& o) { return {{"DO1", o.do1}, {"DO2", o.do2}}; }
json analogOf(const Outputs& o) { return {{"AO1", o.ao1}}; }

// Teaches the path `name` through the topics as the panel does: before each point its outputs
// (a state message, taken in before the point's coordinate), then the coordinate; then saves it.
void teachWithOutputs(const std::string& name, const std::vector<Point>& pts, const std::vector<Outputs>& outs,
                      double ds) {
  std::size_t from = cell->logs.size();
  cell->command("RECORD", "start", {{"name", name}, {"code", "io"}, {"ds", ds}, {"dt", 1.0}});
  ASSERT_GE(cell->waitLog(R"(^Open Data File of)", from, 10.0), 0);
  for (std::size_t k = 0; k < pts.size(); ++k) {
    from = cell->logs.size();
    cell->state(digitalOf(outs[k]), analogOf(outs[k]));
    ASSERT_GE(cell->waitLog(R"(^Received aux I/O State Update: )", from, 10.0), 0);
    cell->coordinate(pts[k].x, pts[k].y, pts[k].z);
    ASSERT_GE(cell->waitLog("^Registering New DataPoint$", from, 10.0), 0);
  }
  from = cell->logs.size();
  cell->command("RECORD", "stop");
  ASSERT_GE(cell->waitLog(R"(^Saving Meta File: \[)", from, 10.0), 0);
}

// A taught point counts as reached by every joint-state sample within this much of the
// nearest the tool came to it: at a point where the arm rests (the start, a group's end) that
// is the whole rest; where it passes at speed, the sample or two of the pass.
const double kAtPoint = 0.0002;  // m
// A replayed output must arrive this close in time to the arm being at its point.
const double kOutputLatency = 0.05;  // s

// A glue line of nine points 2 cm apart, the gun (DO1) on from point 3 to 6 and a second output
// (DO2) from point 7, the flow (AO1) rising point by point. Groups of ds 0.09: points 1-5 and
// 6-9, so points 2-4 and 6-8 are passed at speed and 1, 5 and 9 where the arm rests.
TEST(PlayOutputs, EachPointsOutputsArriveAsTheArmPassesIt) {
  ASSERT_TRUE(cell->ready) << "recorder, arm or rosout not up";
  StateHeard heard(cell->outState);
  ASSERT_TRUE(waitFor([&] { return heard.connected(); }, 10.0)) << "the recorder does not publish " << cell->outState;
  std::vector<Point> pts;
  std::vector<Outputs> outs;
  for (int k = 1; k <= 9; ++k) {
    pts.push_back({0.58 + 0.02 * k, 0.05, 0.45, 0.0, k == 1 ? 0.0 : 0.02});
    outs.push_back({k >= 3 && k <= 6, k >= 7, 100 * k});
  }
  teachWithOutputs("glue", pts, outs, 0.09);
  ASSERT_TRUE(heard.heard().empty()) << "outputs published while teaching";

  const std::size_t samplesBefore = cell->jointLog.size();
  const std::size_t from = cell->logs.size();
  cell->command("PLAY", "start", playMeta("glue"));
  const long stop = cell->waitLog(R"(^Stop Play file: \[glue\]$)", from, 120.0);
  ASSERT_GE(stop, 0) << "playback did not end";
  EXPECT_EQ(cell->finished(from, stop), expectedEnds(pts.size(), 0.02, 0.09));
  ASSERT_GE(cell->findLog(std::regex(R"(^Moving to the start of \[glue\])"), from), 0) << "no approach move";
  waitFor([&] { return heard.heard().size() >= pts.size(); }, 5.0);
  const std::vector<StateHeard::Message> got = heard.heard();

  // One state payload per point, in order, each with the outputs taught at its point.
  ASSERT_EQ(got.size(), pts.size());
  for (std::size_t k = 0; k < got.size(); ++k) {
    SCOPED_TRACE("message " + std::to_string(k + 1) + ": " + got[k].text);
    const json m = json::parse(got[k].text);
    EXPECT_EQ(m.value("source", ""), "velantor_recorder");
    EXPECT_EQ(m.value("path", ""), "glue");
    EXPECT_EQ(m.value("point", 0), static_cast<int>(k + 1));
    EXPECT_EQ(m.value("digital", json()), digitalOf(outs[k]));
    EXPECT_EQ(m.value("analog", json()), analogOf(outs[k]));
  }

  // Each arrived while the arm was at its point, within kOutputLatency: from the joint states
  // and the forward kinematics of the description, when the tool was nearest the point.
  struct Sample {
    ros::Time at;
    Eigen::Vector3d tool;
  };
  std::vector<Sample> samples;
  for (std::size_t j = samplesBefore; j < cell->jointLog.size(); ++j) {
    Eigen::Vector3d tool;
    if (cell->toolOf(cell->jointLog[j], &tool)) samples.push_back({cell->jointLog[j].header.stamp, tool});
  }
  ASSERT_FALSE(samples.empty());
  std::vector<double> lead;  // per point: the time of the nearest sample minus the arrival
  for (std::size_t k = 0; k < pts.size() && k < got.size(); ++k) {
    SCOPED_TRACE("point " + std::to_string(k + 1));
    const Eigen::Vector3d p(pts[k].x, pts[k].y, pts[k].z);
    double nearest = 1e9;
    ros::Time when;
    for (const Sample& s : samples) {
      const double d = (s.tool - p).norm();
      if (d < nearest) {
        nearest = d;
        when = s.at;
      }
    }
    EXPECT_LE(nearest, kTraced) << "the tool did not pass the point";
    ros::Time first, last;
    for (const Sample& s : samples)
      if ((s.tool - p).norm() <= nearest + kAtPoint) {
        if (first.isZero()) first = s.at;
        last = s.at;
      }
    const double early = (first - got[k].at).toSec(), late = (got[k].at - last).toSec();
    EXPECT_LE(early, kOutputLatency) << "arrived " << 1000 * early << " ms before the arm was at the point";
    EXPECT_LE(late, kOutputLatency) << "arrived " << 1000 * late << " ms after the arm left the point";
    lead.push_back((when - got[k].at).toSec());
  }
  // The figure for the README: how far ahead of the arm the outputs arrive.
  std::sort(lead.begin(), lead.end());
  std::printf(
      "replayed outputs of %zu points: arrival ahead of the nearest joint state by %.1f ms (median), %.1f to %.1f ms\n",
      lead.size(), 1000 * lead[lead.size() / 2], 1000 * lead.front(), 1000 * lead.back());
}

// With replay_outputs off (the code's default; the launch file sets it false), a path taught with
// outputs replays whole and nothing is published on OUTstate.
TEST(PlayJoint, TaughtOutputsAreNotPublishedWithTheSettingOff) {
  ASSERT_TRUE(cell->ready);
  StateHeard heard(cell->outState);
  ASSERT_TRUE(waitFor([&] { return heard.connected(); }, 10.0)) << "the recorder does not advertise " << cell->outState;
  const std::vector<Point> pts = {
      {0.6, 0.05, 0.45, 0.0, 0.0}, {0.62, 0.05, 0.45, 0.0, 0.02}, {0.64, 0.05, 0.45, 0.0, 0.02}};
  teachWithOutputs("quiet", pts, {{true, false, 100}, {false, true, 200}, {true, true, 300}}, 0.05);
  const std::size_t samplesBefore = cell->jointLog.size();
  const std::size_t from = cell->logs.size();
  cell->command("PLAY", "start", playMeta("quiet"));
  ASSERT_GE(cell->waitLog(R"(^Stop Play file: \[quiet\]$)", from, 120.0), 0) << "playback did not end";
  const velantor::TraceCheck traced = cell->trace(pts, samplesBefore);
  EXPECT_EQ(traced.traced, pts.size()) << "not traced:" << untraced(traced, pts);
  // A payload would have been published before the group's log line, straight to the probe,
  // while that line comes through /rosout: it would be here by now.
  const std::vector<StateHeard::Message> got = heard.heard();
  EXPECT_EQ(got.size(), 0u) << got.front().text;
}

// ---- A stop that stops: stop_during_motion (as shipped) -------------------------------------

// The process id of a node, from its slave API; 0 when it cannot be asked.
pid_t nodePid(const std::string& name) {
  const std::string uri = lookupNode(name);
  std::string host;
  uint32_t port = 0;
  if (uri.empty() || !ros::network::splitURI(uri, host, port)) return 0;
  XmlRpc::XmlRpcClient client(host.c_str(), static_cast<int>(port), "/");
  XmlRpc::XmlRpcValue args, result;
  args[0] = ros::this_node::getName();
  if (!client.execute("getPid", args, result) || result.getType() != XmlRpc::XmlRpcValue::TypeArray ||
      result.size() < 3 || static_cast<int>(result[0]) != 1)
    return 0;
  return static_cast<pid_t>(static_cast<int>(result[2]));
}

// Two groups at the meta's ds 0.25, then one point: points 1-3 12 cm apart, then points 4-15 2 cm
// apart on a straight line (group 2, 22 cm: a few seconds of motion at the playback speed), and
// point 16.
std::vector<Point> longGroupPath() {
  std::vector<Point> pts;
  double y = -0.2;
  for (int k = 0; k < 16; ++k) {
    const double step = k == 0 ? 0.0 : (k < 3 ? 0.12 : 0.02);
    y += step;
    pts.push_back({0.6, y, 0.4, 0.1 * k, step});
  }
  return pts;
}

// The trajectory sent to the controller from index `from` on that ends at `end`, as group 2 of
// longGroupPath() does, once it has been sent (up to `seconds`).
bool waitForGroupEndingAt(const Point& end, std::size_t from, double seconds, trajectory_msgs::JointTrajectory* out) {
  return waitFor(
      [&] {
        for (std::size_t k = from; k < cell->sent.size(); ++k) {
          sensor_msgs::JointState last;
          last.name = cell->sent[k].joint_names;
          last.position = cell->sent[k].points.back().positions;
          Eigen::Vector3d at;
          if (cell->toolOf(last, &at) && (at - Eigen::Vector3d(end.x, end.y, end.z)).norm() < 1e-3) {
            *out = cell->sent[k];
            return true;
          }
        }
        return false;
      },
      seconds);
}

double largestSpeed(const sensor_msgs::JointState& js) {
  double v = 0.0;
  for (double x : js.velocity) v = std::max(v, std::fabs(x));
  return v;
}

// Whether the arm was at rest 0.3 s after `at` and stayed there for half a second: every joint
// state stamped in that span has every joint's velocity below 1e-3 rad/s and the positions of the
// first of them. *rest receives those positions' joint state.
::testing::AssertionResult atRestAfter(const ros::Time& at, sensor_msgs::JointState* rest) {
  const ros::Time from = at + ros::Duration(0.3), to = at + ros::Duration(0.8);
  if (!waitFor([&] { return !cell->jointLog.empty() && cell->jointLog.back().header.stamp >= to; }, 10.0))
    return ::testing::AssertionFailure() << "no joint states after the stop";
  const sensor_msgs::JointState* first = nullptr;
  for (const sensor_msgs::JointState& js : cell->jointLog) {
    if (js.header.stamp < from || js.header.stamp > to) continue;
    if (!first) first = &js;
    if (largestSpeed(js) > 1e-3)
      return ::testing::AssertionFailure() << "a joint moves at " << largestSpeed(js) << " rad/s, "
                                           << (js.header.stamp - at).toSec() << " s after the stop";
    for (std::size_t j = 0; j < js.position.size() && j < first->position.size(); ++j)
      if (std::fabs(js.position[j] - first->position[j]) > 1e-6)
        return ::testing::AssertionFailure()
               << "joint " << js.name[j] << " still moves " << (js.header.stamp - at).toSec() << " s after the stop";
  }
  if (!first) return ::testing::AssertionFailure() << "no joint state 0.3 to 0.8 s after the stop";
  *rest = *first;
  return ::testing::AssertionSuccess();
}

// Starts `meta`'s play of longGroupPath() and waits until its group 2 has moved for 1 s; the
// moment then is in *now.
void oneSecondIntoGroup2(const json& meta, ros::Time* now) {
  const std::vector<Point> pts = longGroupPath();
  const std::size_t sentBefore = cell->sent.size();
  cell->command("PLAY", "start", meta);
  trajectory_msgs::JointTrajectory group2;
  ASSERT_TRUE(waitForGroupEndingAt(pts[14], sentBefore, 120.0, &group2)) << "group 2 was not sent";
  ASSERT_GT(group2.points.back().time_from_start.toSec(), 1.8) << "group 2 is too short to stop in the middle";
  const ros::Time began = group2.header.stamp;
  ASSERT_TRUE(waitFor([&] { return ros::Time::now() >= began + ros::Duration(1.0); }, 10.0));
  ASSERT_FALSE(cell->jointLog.empty());
  EXPECT_GT(largestSpeed(cell->jointLog.back()), 0.01) << "the arm is not moving 1 s into group 2";
  *now = ros::Time::now();
}

// PLAY stop 1 s into a long group: the arm is at rest within 0.3 s, where the log line says it
// stopped; PLAY resumes at the group's first point, with the move back there, and by the end the
// tool has passed every point of the path.
TEST(PlayStop, StopMidGroupHoldsTheArmAndResumeTracesEveryPoint) {
  ASSERT_TRUE(cell->ready) << "recorder, arm or rosout not up";
  const std::vector<Point> pts = longGroupPath();
  cell->writePair("long", pts, {{"ds", 0.25}});
  const std::size_t samplesBefore = cell->jointLog.size();
  std::size_t from = cell->logs.size();
  ros::Time stopAt;
  ASSERT_NO_FATAL_FAILURE(oneSecondIntoGroup2(playMeta("long"), &stopAt));
  cell->command("PLAY", "stop");
  sensor_msgs::JointState rest;
  EXPECT_TRUE(atRestAfter(stopAt, &rest));

  const long stopped =
      cell->waitLog(R"(^Playback of \[long\] stopped during group 2, between points \d+ and \d+$)", from, 20.0);
  ASSERT_GE(stopped, 0);
  std::smatch m;
  const std::string line = cell->logs[stopped].msg;
  ASSERT_TRUE(std::regex_search(line, m, std::regex(R"(between points (\d+) and (\d+))")));
  const std::size_t n = std::stoul(m[1]);
  ASSERT_GE(n, 4u);
  ASSERT_LE(n, 14u);
  Eigen::Vector3d at;
  ASSERT_TRUE(cell->toolOf(rest, &at));
  const Point& a = pts[n - 1];
  const Point& b = pts[n];
  EXPECT_LT(velantor::distanceToTrace(at, {{a.x, a.y, a.z}, {b.x, b.y, b.z}}), 0.005)
      << line << ", but the tool stands at (" << at.x() << ", " << at.y() << ", " << at.z() << ")";
  EXPECT_EQ(cell->finished(from, stopped), std::vector<unsigned>{3}) << "group 2 reported as played";

  from = cell->logs.size();
  cell->command("PLAY", "start", playMeta("long"));
  ASSERT_GE(cell->waitLog(R"(^Playback of \[long\] resuming at point 4 of 16$)", from, 20.0), 0);
  ASSERT_GE(cell->waitLog(R"(^Moving to the start of \[long\]: point 4 at )", from, 20.0), 0);
  const long end = cell->waitLog(R"(^Stop Play file: \[long\]$)", from, 120.0);
  ASSERT_GE(end, 0) << "playback did not end";
  EXPECT_EQ(cell->finished(from, end), (std::vector<unsigned>{15, 16}));
  const velantor::TraceCheck traced = cell->trace(pts, samplesBefore);
  EXPECT_EQ(traced.traced, pts.size()) << "not traced:" << untraced(traced, pts);
}

// SIGINT 1 s into a long group: the arm is at rest within 0.3 s, and the recorder ends. It ends
// the recorder of this run: the last test.
TEST(PlayStop, SigintMidGroupHoldsTheArmAndEndsTheRecorder) {
  ASSERT_TRUE(cell->ready);
  cell->writePair("long", longGroupPath(), {{"ds", 0.25}});
  const pid_t pid = nodePid(kRecorder);
  ASSERT_GT(pid, 0) << "no process id of the recorder";
  ros::Time stopAt;
  ASSERT_NO_FATAL_FAILURE(oneSecondIntoGroup2({{"name", "long"}, {"from_start", true}}, &stopAt));
  ASSERT_EQ(kill(pid, SIGINT), 0);
  sensor_msgs::JointState rest;
  EXPECT_TRUE(atRestAfter(stopAt, &rest));
  EXPECT_TRUE(waitFor([] { return lookupNode(kRecorder).empty(); }, 30.0)) << "recorder still running";
}

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  ros::init(argc, argv, "recorder_play_probe");
  ros::NodeHandle nh;
  Cell c;
  cell = &c;
  const int rc = RUN_ALL_TESTS();
  cell = nullptr;
  // The pairs of this run live in <run>/meta/ and <run>/data/.
  if (!c.metaDir.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(std::filesystem::path(c.metaDir).parent_path().parent_path(), ec);
  }
  return rc;
}
