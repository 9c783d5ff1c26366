// Runs velantor_test against the simulated arm, as a child process of this probe, and checks
// what it shows from outside: its log lines (read from its stdout and stderr, with the logger
// name in each line), its direct commands to the position trajectory controller, its RViz
// markers, and how it ends after SIGINT.
//
// Scenario (private parameter "~scenario"):
//   "stop"      SIGINT soon after the first direct command; once the cartesian path is drawn,
//               a second SIGINT stops its motion and the program finishes its sequence.
//   "shutdown"  waits for the second direct command, then shuts the node down over its slave
//               API (as "rosnode kill" does): the rest of the sequence runs with ROS down and
//               the program must still end promptly with status 0.
//   "interrupt" SIGINT while the first move (to the cartesian goal) is under way: the arm must
//               come to rest at once, short of the move's end, and the program end with status 0.
#include <climits>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <regex>
#include <signal.h>
#include <sstream>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>
#include <ros/network.h>
#include <ros/ros.h>
#include <sensor_msgs/JointState.h>
#include <tf/transform_listener.h>
#include <trajectory_msgs/JointTrajectory.h>
#include <visualization_msgs/MarkerArray.h>
#include <xmlrpcpp/XmlRpc.h>

#include "velantor_ros_test_support.h"
#include "velantor_test_support.h"

namespace {

// The group "manipulator" is the chain base_link..ee_link: six arm joints and the fixed
// flange joint.
const std::vector<std::string> kJointModelNames = {"shoulder_pan_joint", "shoulder_lift_joint", "elbow_joint",
                                                   "wrist_1_joint",      "wrist_2_joint",       "wrist_3_joint",
                                                   "ee_fixed_joint"};
const std::vector<double> kCommand = {M_PI / 2, -M_PI / 2, M_PI / 2, -M_PI / 2, -M_PI / 2, 0.0};
// Waypoint offsets from the pose at the start of the cartesian path.
const double kWaypointOffsets[6][3] = {{0.0, 0.0, 0.0},   {0.25, 0.0, 0.0},  {0.25, 0.5, 0.0},
                                       {0.0, 0.5, -0.25}, {-0.25, 0.5, 0.0}, {-0.25, 0.0, 0.0}};
const char* const kPackageLogger = "ros.velantor_ros";
const char* const kUr10Logger = "ros.velantor_ros.UR10";
const int kMoveItSuccess = 1;

using velantor::test::selfDir;

struct LogLine {
  std::string severity;
  std::string logger;
  std::string message;
  ros::WallTime received;
};

struct Command {
  trajectory_msgs::JointTrajectory msg;
  ros::WallTime received;
};

// velantor_test as a child process. Its rosconsole output goes through a pipe in a format that
// names the logger; a reader thread splits it into lines.
class Program {
 public:
  Program() {
    int fds[2];
    if (pipe(fds) != 0) return;
    const std::string exe = selfDir() + "/velantor_test";
    const pid_t parent = getpid();
    pid_ = fork();
    if (pid_ == 0) {
      // Never outlive the probe, whatever way it ends.
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (getppid() != parent) _exit(126);
      dup2(fds[1], STDOUT_FILENO);
      dup2(fds[1], STDERR_FILENO);
      close(fds[0]);
      close(fds[1]);
      setenv("ROSCONSOLE_FORMAT", "@@${severity}|${logger}|${message}", 1);
      setenv("ROSCONSOLE_STDOUT_LINE_BUFFERED", "1", 1);
      execl(exe.c_str(), exe.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    close(fds[1]);
    if (pid_ < 0) {
      close(fds[0]);
      return;
    }
    fd_ = fds[0];
    reader_ = std::thread([this] { readLines(); });
  }

  ~Program() {
    if (pid_ > 0 && !status_) {
      kill(pid_, SIGKILL);
      int st = 0;
      waitpid(pid_, &st, 0);
    }
    if (reader_.joinable()) reader_.join();
    if (fd_ >= 0) close(fd_);
  }

  bool started() const { return pid_ > 0; }
  void interrupt() const { kill(pid_, SIGINT); }

  // Exit status once the program has ended, within the deadline.
  std::optional<int> waitExit(double seconds) {
    const ros::WallTime end = ros::WallTime::now() + ros::WallDuration(seconds);
    while (!status_) {
      int st = 0;
      const pid_t r = waitpid(pid_, &st, WNOHANG);
      if (r == pid_) {
        status_ = st;
        break;
      }
      if (ros::WallTime::now() > end) break;
      ros::WallDuration(0.02).sleep();
    }
    return status_;
  }

  std::vector<LogLine> lines() {
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
  }

  // Index of the first line at or after `from` whose message matches, waiting up to the deadline.
  std::optional<std::size_t> waitLine(const std::regex& re, double seconds, std::size_t from = 0) {
    std::unique_lock<std::mutex> lock(mutex_);
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    std::size_t next = from;
    while (true) {
      for (; next < lines_.size(); ++next) {
        if (std::regex_search(lines_[next].message, re)) return next;
      }
      if (eof_ || cv_.wait_until(lock, end) == std::cv_status::timeout) {
        for (; next < lines_.size(); ++next) {
          if (std::regex_search(lines_[next].message, re)) return next;
        }
        return std::nullopt;
      }
    }
  }

  std::string transcript() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::string out;
    for (const auto& l : lines_) out += "  [" + l.severity + "] [" + l.logger + "] " + l.message + "\n";
    return out;
  }

 private:
  void readLines() {
    std::string pending;
    char buf[4096];
    while (true) {
      const ssize_t n = read(fd_, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      pending.append(buf, n);
      std::size_t nl;
      while ((nl = pending.find('\n')) != std::string::npos) {
        addLine(pending.substr(0, nl));
        pending.erase(0, nl + 1);
      }
    }
    if (!pending.empty()) addLine(pending);
    std::lock_guard<std::mutex> lock(mutex_);
    eof_ = true;
    cv_.notify_all();
  }

  void addLine(const std::string& raw) {
    LogLine line;
    line.received = ros::WallTime::now();
    const std::size_t at = raw.find("@@");
    if (at == std::string::npos) {
      line.message = raw;  // not rosconsole output
    } else {
      std::string rest = raw.substr(at + 2);
      const std::size_t colour = rest.rfind("\x1b[");
      if (colour != std::string::npos) rest.erase(colour);
      const std::size_t a = rest.find('|');
      const std::size_t b = a == std::string::npos ? a : rest.find('|', a + 1);
      if (b == std::string::npos) {
        line.message = rest;
      } else {
        line.severity = rest.substr(0, a);
        line.severity.erase(0, line.severity.find_first_not_of(' '));
        line.logger = rest.substr(a + 1, b - a - 1);
        line.message = rest.substr(b + 1);
      }
    }
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.push_back(line);
    cv_.notify_all();
  }

  pid_t pid_ = -1;
  int fd_ = -1;
  std::thread reader_;
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<LogLine> lines_;
  bool eof_ = false;
  std::optional<int> status_;
};

// What the probe sees on the topics, filled by callbacks on a spinner thread.
struct Observed {
  std::mutex mutex;
  std::vector<Command> commands;                           // on the direct command topic
  std::vector<trajectory_msgs::JointTrajectory> executed;  // multi-point trajectories, any controller
  std::vector<ros::WallTime> executedAt;                   // when each of them arrived
  std::vector<visualization_msgs::Marker> markers;         // flattened, in arrival order
  sensor_msgs::JointState joints;                          // latest
  std::vector<std::pair<ros::WallTime, sensor_msgs::JointState>> jointHistory;
};

template <typename Pred>
bool waitFor(Pred p, double seconds) {
  return velantor::test::pollUntil(p, seconds, 0.01);
}

std::optional<double> jointPosition(const sensor_msgs::JointState& js, const std::string& name) {
  for (std::size_t i = 0; i < js.name.size() && i < js.position.size(); ++i) {
    if (js.name[i] == name) return js.position[i];
  }
  return std::nullopt;
}

double deg(double rad) { return rad * 180.0 / M_PI; }

class MotionTest : public ::testing::Test {
 protected:
  template <typename F>
  auto lock(F f) {
    std::lock_guard<std::mutex> l(seen_.mutex);
    return f(seen_);
  }

  void SetUp() override {
    ros::NodeHandle nh;
    tfListener_ = std::make_unique<tf::TransformListener>();
    commandSub_ = nh.subscribe<trajectory_msgs::JointTrajectory>(
        "/pos_based_pos_traj_controller/command", 100, [this](const trajectory_msgs::JointTrajectory::ConstPtr& m) {
          std::lock_guard<std::mutex> lock(seen_.mutex);
          // The motion platform may execute on this topic too: its trajectories have more
          // points than the direct command's one (and a stop has none).
          if (m->points.size() == 1) {
            seen_.commands.push_back({*m, ros::WallTime::now()});
          } else if (m->points.size() > 1) {
            seen_.executed.push_back(*m);
            seen_.executedAt.push_back(ros::WallTime::now());
          }
        });
    // Where the simulated cell's MoveIt stand-in executes trajectories.
    executeSub_ = nh.subscribe<trajectory_msgs::JointTrajectory>(
        "/pos_joint_traj_controller/command", 100, [this](const trajectory_msgs::JointTrajectory::ConstPtr& m) {
          std::lock_guard<std::mutex> lock(seen_.mutex);
          if (m->points.size() > 1) {
            seen_.executed.push_back(*m);
            seen_.executedAt.push_back(ros::WallTime::now());
          }
        });
    markerSub_ = nh.subscribe<visualization_msgs::MarkerArray>(
        "/velantor_test/rviz_visual_tools", 100, [this](const visualization_msgs::MarkerArray::ConstPtr& m) {
          std::lock_guard<std::mutex> lock(seen_.mutex);
          seen_.markers.insert(seen_.markers.end(), m->markers.begin(), m->markers.end());
        });
    jointSub_ =
        nh.subscribe<sensor_msgs::JointState>("/joint_states", 10, [this](const sensor_msgs::JointState::ConstPtr& m) {
          std::lock_guard<std::mutex> lock(seen_.mutex);
          seen_.joints = *m;
          seen_.jointHistory.emplace_back(ros::WallTime::now(), *m);
        });
    // The arm must be up before the program asks for its state.
    ASSERT_TRUE(waitFor([this] { return lock([](Observed& o) { return !o.joints.name.empty(); }); }, 30.0))
        << "no /joint_states from the simulated arm";
  }

  void TearDown() override {
    if (HasFailure() && program_) std::cerr << "velantor_test output:\n" << program_->transcript();
  }

  std::size_t commandCount() {
    return lock([](Observed& o) { return o.commands.size(); });
  }

  // Stage 1-4 lines: in order, on the right loggers, with the group's joint model names and a
  // read-back of the joints (in degrees) that matches the arm.
  void checkStartupLines() {
    const auto lines = program_->lines();
    struct Expect {
      std::string logger;
      std::regex re;
    };
    std::vector<Expect> expected = {{kPackageLogger, std::regex("^Hello world!$")},
                                    {kPackageLogger, std::regex("^LOADING robot model$")},
                                    {kPackageLogger, std::regex("^Model base frame: \\S+$")}};
    for (std::size_t i = 0; i < kJointModelNames.size(); ++i) {
      expected.push_back({kPackageLogger, std::regex("^Joint name\\[" + std::to_string(i) + "\\]: \\{" +
                                                     kJointModelNames[i] + "\\}$")});
    }
    expected.push_back({kUr10Logger, std::regex("^Reference frame: \\S+$")});
    expected.push_back({kUr10Logger, std::regex("^End effector link: ee_link$")});
    const std::string num = "[+-][0-9]+\\.[0-9]{3}";
    for (int i = 0; i < 6; ++i) {
      expected.push_back(
          {kPackageLogger, std::regex("^Joint val " + std::to_string(i) + "-> t:" + num + "\tr:" + num + "$")});
    }
    std::size_t at = 0;
    std::vector<std::size_t> found;
    for (const auto& e : expected) {
      while (at < lines.size() && !std::regex_search(lines[at].message, e.re)) ++at;
      ASSERT_LT(at, lines.size()) << "missing or out of order: line " << found.size() + 1 << " of the start-up";
      EXPECT_EQ(lines[at].logger, e.logger) << lines[at].message;
      EXPECT_EQ(lines[at].severity, "INFO") << lines[at].message;
      found.push_back(at++);
    }
    // Each start-up line appears once.
    for (const char* prefix : {"Hello world!", "LOADING robot model", "Joint name[",
                               "Reference frame: ", "End effector link: ", "Joint val "}) {
      int n = 0;
      for (const auto& l : lines) n += l.message.rfind(prefix, 0) == 0 && l.logger.rfind(kPackageLogger, 0) == 0;
      const int want = std::string(prefix) == "Joint name[" ? 7 : std::string(prefix) == "Joint val " ? 6 : 1;
      EXPECT_EQ(n, want) << prefix;
    }
    // The read-back is in degrees: "r" matches the arm, at rest after the move, as it stood
    // shortly before the line.
    const ros::WallTime readBack = lines[found.back()].received - ros::WallDuration(0.2);
    const sensor_msgs::JointState js = lock([&](Observed& o) {
      sensor_msgs::JointState last;
      for (const auto& h : o.jointHistory)
        if (h.first <= readBack) last = h.second;
      return last;
    });
    const std::regex valRe("^Joint val ([0-9])-> t:([+-][0-9.]+)\tr:([+-][0-9.]+)$");
    for (std::size_t k = found.size() - 6; k < found.size(); ++k) {
      std::smatch m;
      ASSERT_TRUE(std::regex_match(lines[found[k]].message, m, valRe)) << lines[found[k]].message;
      const int i = std::stoi(m[1]);
      const auto real = jointPosition(js, kJointModelNames[i]);
      ASSERT_TRUE(real.has_value()) << kJointModelNames[i];
      EXPECT_NEAR(std::stod(m[3]), deg(*real), 0.01) << lines[found[k]].message;
      EXPECT_NEAR(std::stod(m[2]), std::stod(m[3]), 0.01) << lines[found[k]].message;
    }
  }

  void checkCommand(const Command& c, double timeFromStart) {
    const auto& tr = c.msg;
    EXPECT_EQ(tr.joint_names, std::vector<std::string>(kJointModelNames.begin(), kJointModelNames.end() - 1));
    EXPECT_EQ(tr.header.frame_id, "/world");
    EXPECT_GT(tr.header.stamp.toSec(), 0.0);
    ASSERT_EQ(tr.points.size(), 1u);
    EXPECT_EQ(tr.points[0].positions, kCommand);
    EXPECT_EQ(tr.points[0].velocities, std::vector<double>(6, 1.0));
    EXPECT_DOUBLE_EQ(tr.points[0].time_from_start.toSec(), timeFromStart);
  }

  // After the first SIGINT: no further direct command, the cartesian path logged with its
  // re-timing, spheres at the six waypoints only, and the path line. `tool` is the end
  // effector's pose in the world frame when the path was asked for; `executedBefore` the number
  // of trajectories executed until then. Returns the number of path points.
  std::size_t checkCartesianPath(std::size_t fromLine, std::size_t commandsBefore, std::size_t executedBefore,
                                 const tf::StampedTransform& tool) {
    const auto exitLine = program_->waitLine(std::regex("^Trajectory ExitCode: -?[0-9]+$"), 10.0, fromLine);
    EXPECT_TRUE(exitLine.has_value())
        << "the cartesian path did not start within 10 s of SIGINT (SIGINT should end the 20 s wait at once)";
    if (!exitLine) return 0;
    const auto lines0 = program_->lines();
    const int exitCode = std::stoi(lines0[*exitLine].message.substr(std::string("Trajectory ExitCode: ").size()));
    EXPECT_EQ(exitCode, kMoveItSuccess) << "cartesian path through the six waypoints failed";

    // The markers of the path come after all of its time lines. They are cyan; the trajectory
    // line of the first move shares their namespace in red.
    const bool drawn = waitFor(
        [this] {
          return lock([](Observed& o) {
            for (const auto& m : o.markers)
              if (m.ns == "Path" && m.color.g > m.color.r) return true;
            return false;
          });
        },
        15.0);
    EXPECT_TRUE(drawn) << "no cyan marker in namespace \"Path\"";
    EXPECT_EQ(commandCount(), commandsBefore) << "direct command repeated after SIGINT";

    // The executed trajectory, where a controller topic shows it, carries the re-timing too. Its
    // length also tells how many time lines to wait for: the pipe and the topics keep no
    // common order.
    std::optional<trajectory_msgs::JointTrajectory> executed;
    if (waitFor([&] { return lock([&](Observed& o) { return o.executed.size() > executedBefore; }); }, 5.0)) {
      executed = lock([&](Observed& o) { return o.executed[executedBefore]; });
      for (std::size_t t = 0; t < executed->points.size(); ++t) {
        EXPECT_NEAR(executed->points[t].time_from_start.toSec(), 2.0 * t, 1e-6) << "executed point " << t;
      }
      if (!executed->points.empty()) {
        const std::string last = std::to_string(executed->points.size() - 1);
        EXPECT_TRUE(program_->waitLine(std::regex("^\\[" + last + "\\] Time: "), 5.0, *exitLine))
            << "no time line for the executed trajectory's last point " << last;
      }
    } else {
      // Not every motion platform executes on a topic this probe can see.
      std::cerr << "note: executed trajectory not visible on a controller topic\n";
    }

    const auto lines = program_->lines();
    const std::regex timeRe("^\\[(-?[0-9]+)\\] Time: (-?[0-9.]+), Pos:((?: -?[0-9.]+(?:e[-+]?[0-9]+)?){6})$");
    std::vector<std::vector<double>> pos;
    for (std::size_t i = *exitLine + 1; i < lines.size(); ++i) {
      std::smatch m;
      if (lines[i].message.rfind('[', 0) != 0 || !std::regex_match(lines[i].message, m, timeRe)) continue;
      EXPECT_EQ(std::stoi(m[1]), static_cast<int>(pos.size())) << lines[i].message;
      EXPECT_NEAR(std::stod(m[2]), 2.0 * pos.size(), 1e-6) << lines[i].message;
      std::istringstream in(m[3].str());
      std::vector<double> p(6);
      for (double& v : p) in >> v;
      pos.push_back(p);
    }
    const std::size_t n = pos.size();
    EXPECT_GT(n, 6u) << "the path should have many more points than waypoints at a 1 cm step";
    if (executed) {
      EXPECT_EQ(executed->points.size(), n) << "executed trajectory and time lines differ";
    }
    if (n > 0) {
      // The path starts where the arm stands: at the direct command's joint values.
      for (int j = 0; j < 6; ++j) EXPECT_NEAR(pos[0][j], deg(kCommand[j]), 0.01) << "joint " << j;
    }

    std::vector<visualization_msgs::Marker> spheres;
    lock([&](Observed& o) {
      for (const auto& m : o.markers)
        if (m.ns == "Sphere" && m.action == visualization_msgs::Marker::ADD && m.color.b > m.color.r)
          spheres.push_back(m);  // the waypoints' blue ones, not the first move's red trajectory line
      return 0;
    });
    EXPECT_EQ(spheres.size(), std::min<std::size_t>(n, 6));
    if (!spheres.empty()) {
      // The first waypoint is the current pose of the end effector.
      const auto& p0 = spheres[0].pose;
      EXPECT_NEAR(p0.position.x, tool.getOrigin().x(), 1e-3);
      EXPECT_NEAR(p0.position.y, tool.getOrigin().y(), 1e-3);
      EXPECT_NEAR(p0.position.z, tool.getOrigin().z(), 1e-3);
      const tf::Quaternion q(p0.orientation.x, p0.orientation.y, p0.orientation.z, p0.orientation.w);
      EXPECT_NEAR(std::fabs(q.normalized().dot(tool.getRotation())), 1.0, 1e-6);
    }
    for (std::size_t k = 0; k < spheres.size() && k < 6; ++k) {
      const auto& p0 = spheres[0].pose;
      const auto& p = spheres[k].pose;
      EXPECT_NEAR(p.position.x - p0.position.x, kWaypointOffsets[k][0], 1e-9) << "waypoint " << k;
      EXPECT_NEAR(p.position.y - p0.position.y, kWaypointOffsets[k][1], 1e-9) << "waypoint " << k;
      EXPECT_NEAR(p.position.z - p0.position.z, kWaypointOffsets[k][2], 1e-9) << "waypoint " << k;
      EXPECT_EQ(p.orientation.x, p0.orientation.x);
      EXPECT_EQ(p.orientation.y, p0.orientation.y);
      EXPECT_EQ(p.orientation.z, p0.orientation.z);
      EXPECT_EQ(p.orientation.w, p0.orientation.w);
    }
    return n;
  }

  Observed seen_;
  ros::Subscriber commandSub_, executeSub_, markerSub_, jointSub_;
  std::unique_ptr<tf::TransformListener> tfListener_;
  std::optional<Program> program_;
};

// Asks the node over its slave API to shut down, as "rosnode kill" does.
bool requestNodeShutdown(const std::string& name) {
  const std::string uri = velantor::test::lookupNode(name);
  if (uri.empty()) return false;
  std::string host;
  uint32_t port = 0;
  if (!ros::network::splitURI(uri, host, port)) return false;
  XmlRpc::XmlRpcClient client(host.c_str(), static_cast<int>(port), "/");
  XmlRpc::XmlRpcValue a, r;
  a[0] = ros::this_node::getName();
  a[1] = "motion test probe";
  return client.execute("shutdown", a, r) && r.getType() == XmlRpc::XmlRpcValue::TypeArray &&
         static_cast<int>(r[0]) == 1;
}

double largestSpeed(const sensor_msgs::JointState& js) {
  double v = 0.0;
  for (double x : js.velocity) v = std::max(v, std::fabs(x));
  return v;
}

// Largest difference of the six arm joints between a joint state and trajectory positions.
double jointDistance(const sensor_msgs::JointState& js, const std::vector<double>& positions) {
  double d = 0.0;
  for (std::size_t j = 0; j < 6 && j < positions.size(); ++j) {
    const auto v = jointPosition(js, kJointModelNames[j]);
    d = std::max(d, v ? std::fabs(*v - positions[j]) : HUGE_VAL);
  }
  return d;
}

// A Ctrl-C while the move group moves the arm. Left running, the motion would go on after the
// program has ended (move_group executes it, not the program): the program must stop it first.
TEST_F(MotionTest, InterruptDuringTheFirstMoveStopsTheArm) {
  std::string scenario;
  ros::NodeHandle("~").param<std::string>("scenario", scenario, scenario);
  if (scenario != "interrupt") GTEST_SKIP() << "scenario " << scenario;

  program_.emplace();
  ASSERT_TRUE(program_->started());
  // The move is under way: its trajectory went to the controller and the arm moves.
  ASSERT_TRUE(waitFor(
      [this] { return lock([](Observed& o) { return !o.executed.empty() && largestSpeed(o.joints) > 0.01; }); }, 120.0))
      << "the first move did not begin within 120 s";
  const trajectory_msgs::JointTrajectory move = lock([](Observed& o) { return o.executed[0]; });
  const ros::WallTime sent = lock([](Observed& o) { return o.executedAt[0]; });
  const ros::WallTime interrupted = ros::WallTime::now();
  program_->interrupt();

  // Still far from the end of the move, which the arm must not reach.
  const double remaining = move.points.back().time_from_start.toSec() - (interrupted - sent).toSec();
  ASSERT_GT(remaining, 2.5) << "the move is too short to tell a stop from its end";

  sensor_msgs::JointState rest;
  const bool still = waitFor(
      [&] {
        rest = lock([](Observed& o) { return o.joints; });
        return largestSpeed(rest) == 0.0;
      },
      1.5);
  EXPECT_TRUE(still) << "the arm still moves 1.5 s after the Ctrl-C (speed " << largestSpeed(rest) << " rad/s)";
  const double stoppedAfter = (ros::WallTime::now() - interrupted).toSec();
  EXPECT_GT(jointDistance(rest, move.points.back().positions), 0.05)
      << "the arm went on to the end of the move (remaining " << remaining << " s)";

  const auto status = program_->waitExit(10.0);
  ASSERT_TRUE(status.has_value()) << "velantor_test did not end within 10 s of the Ctrl-C";
  ASSERT_TRUE(WIFEXITED(*status)) << "velantor_test ended by signal " << WTERMSIG(*status);
  EXPECT_EQ(WEXITSTATUS(*status), 0);
  EXPECT_TRUE(program_->waitLine(std::regex("^Interrupted: the arm's motion was stopped"), 1.0));
  EXPECT_EQ(commandCount(), 0u) << "the sequence went on after the Ctrl-C";

  // At rest where it stopped, after the program has gone.
  const ros::WallTime later = ros::WallTime::now() + ros::WallDuration(1.0);
  waitFor([&later] { return ros::WallTime::now() > later; }, 2.0);
  const sensor_msgs::JointState after = lock([](Observed& o) { return o.joints; });
  EXPECT_EQ(largestSpeed(after), 0.0);
  std::vector<double> restPositions;
  for (int j = 0; j < 6; ++j) restPositions.push_back(jointPosition(rest, kJointModelNames[j]).value_or(0.0));
  EXPECT_LT(jointDistance(after, restPositions), 1e-6) << "the arm moved on after coming to rest";
  std::cerr << "arm at rest " << stoppedAfter << " s after the Ctrl-C, " << remaining << " s before the move's end\n";
}

TEST_F(MotionTest, SequenceThenCartesianPath) {
  std::string scenario = "stop";
  ros::NodeHandle("~").param<std::string>("scenario", scenario, scenario);
  if (scenario == "interrupt") GTEST_SKIP() << "scenario " << scenario;
  ASSERT_TRUE(scenario == "stop" || scenario == "shutdown") << scenario;

  program_.emplace();
  ASSERT_TRUE(program_->started());

  // Stages 1-4 end before the first direct command goes out.
  ASSERT_TRUE(waitFor([this] { return commandCount() >= 1; }, 120.0)) << "no direct command within 120 s";
  ASSERT_TRUE(program_->waitLine(std::regex("^Joint val 5-> "), 5.0)) << "stage 4 lines missing";
  checkStartupLines();
  const Command first = lock([](Observed& o) { return o.commands[0]; });
  checkCommand(first, 0.0);

  if (scenario == "shutdown") {
    ASSERT_TRUE(waitFor([this] { return commandCount() >= 2; }, 30.0)) << "no second direct command";
    const Command second = lock([](Observed& o) { return o.commands[1]; });
    checkCommand(second, 2.0);
    EXPECT_NEAR((second.received - first.received).toSec(), 20.0, 1.0);
    // ROS shuts down in the middle of the 20 s wait. The rest of the sequence then runs with
    // ROS down (nothing of it can be seen: rosconsole stops printing at shutdown), and every
    // motion call in it must give up promptly rather than wait for an arm it cannot reach.
    ASSERT_TRUE(requestNodeShutdown("/velantor_test"));
    const auto status = program_->waitExit(25.0);
    ASSERT_TRUE(status.has_value()) << "velantor_test hung after ROS shut down";
    ASSERT_TRUE(WIFEXITED(*status)) << "velantor_test ended by signal " << WTERMSIG(*status);
    EXPECT_EQ(WEXITSTATUS(*status), 0);
    EXPECT_EQ(commandCount(), 2u);
    return;
  }

  // The arm stands at the commanded joints before the cartesian path is asked for.
  ros::Time standing;
  ASSERT_TRUE(waitFor(
      [&] {
        const auto js = lock([](Observed& o) { return o.joints; });
        for (int j = 0; j < 6; ++j) {
          const auto v = jointPosition(js, kJointModelNames[j]);
          if (!v || std::fabs(*v - kCommand[j]) > 1e-4) return false;
        }
        standing = js.header.stamp;
        return true;
      },
      15.0))
      << "the arm did not reach the direct command";

  // The frames a little after that moment: tf interpolates between its samples, and one from
  // before the arm reached the command would pull the pose back along the way.
  const ros::Time settled = standing + ros::Duration(0.3);
  tf::StampedTransform tool;
  try {
    tfListener_->waitForTransform("world", "ee_link", settled, ros::Duration(10.0));
    tfListener_->lookupTransform("world", "ee_link", settled, tool);
  } catch (const tf::TransformException& e) {
    FAIL() << "no pose of the end effector: " << e.what();
  }

  // SIGINT ends the repetition at once, and the cartesian path runs with ROS still up.
  const std::size_t before = commandCount();
  const std::size_t executedBefore = lock([](Observed& o) { return o.executed.size(); });
  const std::size_t fromLine = program_->lines().size();
  program_->interrupt();
  checkCartesianPath(fromLine, before, executedBefore, tool);
  if (HasFatalFailure()) return;

  // A further SIGINT stops the motion; the execution reports that it did not complete.
  program_->interrupt();
  const auto exec = program_->waitLine(std::regex("^Execute trajectory: -?[0-9]+$"), 20.0, fromLine);
  ASSERT_TRUE(exec.has_value()) << "execution did not return after the stop request";
  const std::string msg = program_->lines()[*exec].message;
  EXPECT_NE(std::stoi(msg.substr(std::string("Execute trajectory: ").size())), kMoveItSuccess)
      << "a stopped execution reported success";

  const auto status = program_->waitExit(20.0);
  ASSERT_TRUE(status.has_value()) << "velantor_test did not end within 20 s of its last line";
  ASSERT_TRUE(WIFEXITED(*status)) << "velantor_test ended by signal " << WTERMSIG(*status);
  EXPECT_EQ(WEXITSTATUS(*status), 0);
}

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  ros::init(argc, argv, "motion_test_probe");
  ros::NodeHandle nh;
  ros::AsyncSpinner spinner(1);
  spinner.start();
  return RUN_ALL_TESTS();
}
