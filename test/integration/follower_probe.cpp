// The follower against the simulated arm: what it publishes in which mode, the kinematics of
// what it publishes, its log lines, and how it starts and ends.
//
// The .test files pick the scenarios with --gtest_filter:
//   FollowerFollow.*     the follower started by the launch file, one scenario after another
//   FollowerLock.*       a fresh follower: locked axes at its first REALTIME start and after
//                        the arm was moved by another trajectory
//   FollowerFarTarget.*  a fresh follower whose arm stands far from the first target, on another
//                        branch than the start configuration (closed-form or KDL solver)
//   FollowerLifecycle.*  followers started by the probe itself (exit status, refused start-ups,
//                        console levels and format, a model without the tool link)
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <signal.h>
#include <sstream>
#include <stdlib.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <geometry_msgs/TwistStamped.h>
#include <gtest/gtest.h>
#include <ros/network.h>
#include <ros/ros.h>
#include <roscpp/SetLoggerLevel.h>
#include <rosgraph_msgs/Log.h>
#include <sensor_msgs/JointState.h>
#include <std_msgs/String.h>
#include <trajectory_msgs/JointTrajectory.h>
#include <urdf/model.h>

#include "velantor_arm_fk.h"
#include "velantor_child.h"
#include "velantor_ros_test_support.h"
#include "velantor_temp_dir.h"
#include "velantor_test_support.h"

namespace {

const std::vector<std::string> kArmJoints = {"shoulder_pan_joint", "shoulder_lift_joint", "elbow_joint",
                                             "wrist_1_joint",      "wrist_2_joint",       "wrist_3_joint"};
const char* const kFollower = "/velantor_follower";

using velantor::test::selfDir;

template <typename Pred>
bool waitFor(Pred p, double seconds) {
  return velantor::test::spinUntil(p, seconds, 0.002);
}

// Spins for a fixed window: used only to show that something does NOT happen within it.
void spinFor(double seconds) {
  waitFor([] { return false; }, seconds);
}

std::string cartesian(double x, double y, double z, double rx = 0, double ry = 0, double rz = 0) {
  char buf[256];
  snprintf(
      buf, sizeof buf,
      R"({"type":"cartesian","mode":"pos","value":{"x":%.17g,"y":%.17g,"z":%.17g,"rx":%.17g,"ry":%.17g,"rz":%.17g}})",
      x, y, z, rx, ry, rz);
  return buf;
}

// REALTIME start with every axis free, or with z locked.
std::string realtimeStart(bool lz = false) {
  return std::string(R"({"command":"REALTIME","params":{"action":"start","lock":{"lx":false,"ly":false,"lz":)") +
         (lz ? "true" : "false") + R"(,"lrx":false,"lry":false,"lrz":false}}})";
}

// Forward kinematics of the arm from the robot description, independent of the follower's.
using velantor::test::ArmFk;

// The tool orientation of every target: roll 0, pitch pi/2, yaw pi/2 (tool pointing down).
const KDL::Rotation kToolDown = KDL::Rotation::RPY(0.0, M_PI / 2, M_PI / 2);

double positionError(const KDL::Frame& f, double x, double y, double z) {
  return std::sqrt(std::pow(f.p.x() - x, 2) + std::pow(f.p.y() - y, 2) + std::pow(f.p.z() - z, 2));
}

double rotationError(const KDL::Rotation& a, const KDL::Rotation& b) {
  double worst = 0;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) worst = std::max(worst, std::fabs(a(i, j) - b(i, j)));
  return worst;
}

double largestDifference(const std::vector<double>& a, const std::vector<double>& b) {
  double d = 0.0;
  for (size_t k = 0; k < a.size() && k < b.size(); ++k) d = std::max(d, std::fabs(a[k] - b[k]));
  return d;
}

struct Received {
  trajectory_msgs::JointTrajectory msg;
  ros::WallTime at;
};

// One joint state of the arm, its joints in trajectory order.
struct ArmState {
  ros::Time stamp;
  std::vector<double> q, v;
};

bool armOrder(const sensor_msgs::JointState& m, ArmState* out) {
  out->stamp = m.header.stamp;
  out->q.assign(6, 0.0);
  out->v.assign(6, 0.0);
  for (size_t k = 0; k < 6; ++k) {
    const auto it = std::find(m.name.begin(), m.name.end(), kArmJoints[k]);
    const size_t i = it - m.name.begin();
    if (it == m.name.end() || i >= m.position.size()) return false;
    out->q[k] = m.position[i];
    if (i < m.velocity.size()) out->v[k] = m.velocity[i];
  }
  return true;
}

// Velocity limits of the six arm joints (rad/s) from the robot description.
std::vector<double> velocityLimits() {
  std::string text;
  urdf::Model urdf;
  std::vector<double> limits;
  if (!ros::param::get("/robot_description", text) || !urdf.initString(text)) return limits;
  for (const auto& name : kArmJoints) {
    const auto joint = urdf.getJoint(name);
    limits.push_back(joint && joint->limits ? joint->limits->velocity : 0.0);
  }
  return limits;
}

// Publishers on the follower's inputs and subscribers on its outputs and on the log.
class FollowerRig {
 public:
  FollowerRig() {
    commands_ = nh_.advertise<std_msgs::String>("/velantor/in/commands", 100);
    coordinates_ = nh_.advertise<std_msgs::String>("/velantor/in/coordinates", 100);
    state_ = nh_.advertise<std_msgs::String>("/velantor/in/state", 100);
    trj_sub_ = nh_.subscribe<trajectory_msgs::JointTrajectory>(
        "/pos_joint_traj_controller/command", 1000, [this](const trajectory_msgs::JointTrajectory::ConstPtr& m) {
          trajectories.push_back({*m, ros::WallTime::now()});
        });
    jog_sub_ = nh_.subscribe<geometry_msgs::TwistStamped>(
        "/velantor/out/delta_jog", 10, [this](const geometry_msgs::TwistStamped::ConstPtr&) { ++jogMessages; });
    jog_joint_sub_ = nh_.subscribe<geometry_msgs::TwistStamped>(
        "/velantor/out/delta_joint_jog", 10, [this](const geometry_msgs::TwistStamped::ConstPtr&) { ++jogMessages; });
    log_sub_ = nh_.subscribe<rosgraph_msgs::Log>("/rosout", 1000, [this](const rosgraph_msgs::Log::ConstPtr& m) {
      if (m->name == kFollower) logs.push_back(*m);
    });
    joints_sub_ = nh_.subscribe<sensor_msgs::JointState>("/joint_states", 100,
                                                         [this](const sensor_msgs::JointState::ConstPtr& m) {
                                                           joints = *m;
                                                           ArmState a;
                                                           if (armOrder(*m, &a)) jointHistory.push_back(a);
                                                         });
  }

  // Connected both ways, and every command sent before has been handled.
  bool sync() {
    const bool linked = waitFor(
        [&] {
          return commands_.getNumSubscribers() > 0 && coordinates_.getNumSubscribers() > 0 &&
                 state_.getNumSubscribers() > 0 && trj_sub_.getNumPublishers() > 0;
        },
        30.0);
    if (!linked) return false;
    // The follower answers an unknown word with a WARN that names it, through the log topic.
    const std::string word = "SYNC" + std::to_string(++syncCount_);
    ros::WallTime next;
    return waitFor(
        [&] {
          if (ros::WallTime::now() >= next) {
            command(R"({"command":")" + word + "\"}");
            next = ros::WallTime::now() + ros::WallDuration(0.5);
          }
          return countLogs(rosgraph_msgs::Log::WARN, "Unknown command: " + word) > 0;
        },
        30.0);
  }

  // Every coordinate sent before has been handled: the follower answers a coordinate of an
  // unknown type, which changes neither the target nor its kind, with an ERROR.
  bool syncCoordinates() {
    const auto answers = [&] { return countLogs(rosgraph_msgs::Log::ERROR, "Unknown coordinate type"); };
    const size_t before = answers();
    coordinate(R"({"type":"sync","mode":"sync"})");
    return waitFor([&] { return answers() > before; }, 30.0);
  }

  // The arm's latest joint state puts the tool within 0.1 mm of (x, y, z).
  bool armAt(const ArmFk& fk, double x, double y, double z) const {
    return !jointHistory.empty() && positionError(fk.pose(jointHistory.back().q), x, y, z) < 1e-4;
  }

  // The arm has stood still for longer than one trajectory step (0.5 s) up to its latest state.
  bool armSettled() const {
    if (jointHistory.empty()) return false;
    const ArmState& last = jointHistory.back();
    for (auto it = jointHistory.rbegin(); it != jointHistory.rend(); ++it) {
      if (largestDifference(it->q, last.q) > 1e-12) return false;
      if ((last.stamp - it->stamp).toSec() > 0.6) return true;
    }
    return false;
  }

  void command(const std::string& s) { send(commands_, s); }
  void coordinate(const std::string& s) { send(coordinates_, s); }
  void auxState(const std::string& s) { send(state_, s); }

  // Follower log lines from index `from` on, but for its answers to the sync words.
  std::vector<std::string> otherLogs(size_t from) const {
    std::vector<std::string> out;
    for (size_t i = from; i < logs.size(); ++i)
      if (!(logs[i].level == rosgraph_msgs::Log::WARN && logs[i].msg.rfind("Unknown command: SYNC", 0) == 0))
        out.push_back(logs[i].msg);
    return out;
  }

  size_t countLogs(int8_t level, const std::string& text, size_t from = 0) const {
    size_t n = 0;
    for (size_t i = from; i < logs.size(); ++i)
      if (logs[i].level == level && logs[i].msg == text) ++n;
    return n;
  }

  // Waits for a trajectory received from index `from` on whose end effector lies at (x, y, z).
  bool waitForTrajectoryAt(const ArmFk& fk, double x, double y, double z, size_t from, size_t* index = nullptr) {
    size_t i = from;
    return waitFor(
        [&] {
          for (; i < trajectories.size(); ++i) {
            const auto& m = trajectories[i].msg;
            if (m.points.size() == 1 && m.points[0].positions.size() == 6 &&
                positionError(fk.pose(m.points[0].positions), x, y, z) < 1e-6) {
              if (index) *index = i;
              return true;
            }
          }
          return false;
        },
        10.0);
  }

  std::deque<Received> trajectories;
  std::vector<rosgraph_msgs::Log> logs;
  sensor_msgs::JointState joints;
  std::deque<ArmState> jointHistory;  // every joint state of the arm, oldest first
  int jogMessages = 0;

 private:
  static void send(ros::Publisher& p, const std::string& s) {
    std_msgs::String m;
    m.data = s;
    p.publish(m);
  }

  ros::NodeHandle nh_;
  ros::Publisher commands_, coordinates_, state_;
  ros::Subscriber trj_sub_, jog_sub_, jog_joint_sub_, log_sub_, joints_sub_;
  int syncCount_ = 0;
};

ArmFk loadFk() {
  ArmFk fk;
  std::string urdf;
  EXPECT_TRUE(ros::param::get("/robot_description", urdf));
  EXPECT_TRUE(fk.load(urdf));
  return fk;
}

// Reachable targets with the tool pointing down, and one far out of reach.
struct Target {
  double x, y, z;
};
const Target kT1{0.4, -0.5, 0.3};
const Target kT2{0.2, -0.7, 0.5};
const Target kT3{0.5, -0.3, 0.4};
const Target kFar{3.0, 0.0, 0.3};

class FollowerFollow : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    rig = new FollowerRig;
    fk = new ArmFk(loadFk());
  }
  static void TearDownTestSuite() {
    delete rig;
    delete fk;
  }
  void SetUp() override { ASSERT_TRUE(rig->sync()); }
  // The two twist jog topics are advertised and never used.
  void TearDown() override { EXPECT_EQ(rig->jogMessages, 0); }

  static FollowerRig* rig;
  static ArmFk* fk;
};
FollowerRig* FollowerFollow::rig = nullptr;
ArmFk* FollowerFollow::fk = nullptr;

// Runs first: the follower has not been switched to real time yet.
TEST_F(FollowerFollow, PublishesNothingBeforeRealtimeStart) {
  rig->coordinate(cartesian(kT1.x, kT1.y, kT1.z));
  rig->auxState(R"({"digital":{"valve":true},"analog":{"flow":300}})");
  rig->command(R"({"command":"REALTIME","params":{"action":"stop"}})");
  ASSERT_TRUE(rig->sync());
  spinFor(0.5);  // 25 ticks at the configured jog rate
  EXPECT_TRUE(rig->trajectories.empty());
  // Nothing but the start-up lines and the answers to the probe's sync words.
  for (const auto& l : rig->logs)
    EXPECT_TRUE(l.level == rosgraph_msgs::Log::INFO ||
                (l.level == rosgraph_msgs::Log::WARN && l.msg.rfind("Unknown command: SYNC", 0) == 0))
        << l.msg;

  // Once real time is on, a target sent after the start is followed (the one from before is
  // forgotten: see RealtimeStartHoldsStillUntilANewTargetArrives).
  rig->command(realtimeStart());
  ASSERT_TRUE(rig->sync());
  rig->coordinate(cartesian(kT1.x, kT1.y, kT1.z));
  EXPECT_TRUE(rig->waitForTrajectoryAt(*fk, kT1.x, kT1.y, kT1.z, 0));
}

// Switching following on never moves the arm to a target taken in before the start: after
// REALTIME stop, a target, REALTIME start and a velocity request, nothing is sent and the arm
// stands still; the first target after the start is followed until the arm is there.
TEST_F(FollowerFollow, RealtimeStartHoldsStillUntilANewTargetArrives) {
  rig->command(realtimeStart());
  rig->coordinate(cartesian(kT1.x, kT1.y, kT1.z));
  ASSERT_TRUE(waitFor([&] { return rig->armAt(*fk, kT1.x, kT1.y, kT1.z); }, 15.0));
  rig->command(R"({"command":"REALTIME","params":{"action":"stop"}})");
  ASSERT_TRUE(rig->sync());
  rig->coordinate(cartesian(kT2.x, kT2.y, kT2.z));  // taken in while stopped
  ASSERT_TRUE(rig->syncCoordinates());
  ASSERT_TRUE(waitFor([&] { return rig->armSettled(); }, 10.0));

  const size_t logFrom = rig->logs.size();
  rig->command(realtimeStart());
  ASSERT_TRUE(rig->sync());
  // A velocity request keeps the target kind cartesian; it selects no target either.
  rig->coordinate(R"({"type":"cartesian","mode":"vel"})");
  ASSERT_TRUE(rig->syncCoordinates());
  const size_t sent = rig->trajectories.size();
  const size_t statesFrom = rig->jointHistory.size();
  const std::vector<double> held = rig->jointHistory.back().q;
  spinFor(1.0);  // 50 ticks at the configured jog rate
  EXPECT_EQ(rig->trajectories.size(), sent);
  ASSERT_GE(rig->jointHistory.size(), statesFrom + 50) << "the arm reports at 125 Hz";
  for (size_t i = statesFrom; i < rig->jointHistory.size(); ++i)
    ASSERT_LT(largestDifference(rig->jointHistory[i].q, held), 1e-12) << "state " << i - statesFrom;
  // Following is on, with nothing to follow, and says so.
  EXPECT_EQ(rig->countLogs(rosgraph_msgs::Log::INFO,
                           "Real-time following on, locked axes: [none]; waiting for a new target", logFrom),
            1u);
  EXPECT_GE(rig->countLogs(rosgraph_msgs::Log::ERROR, "No jog info to publish", logFrom), 1u);

  // The first target after the start: the arm gets there.
  rig->coordinate(cartesian(kT3.x, kT3.y, kT3.z));
  EXPECT_TRUE(waitFor([&] { return rig->armAt(*fk, kT3.x, kT3.y, kT3.z); }, 15.0));
}

TEST_F(FollowerFollow, FollowsAReachableTargetOneTrajectoryPerTick) {
  rig->command(realtimeStart());
  rig->coordinate(cartesian(kT2.x, kT2.y, kT2.z));
  size_t first = 0;
  ASSERT_TRUE(rig->waitForTrajectoryAt(*fk, kT2.x, kT2.y, kT2.z, rig->trajectories.size(), &first));
  ASSERT_TRUE(waitFor([&] { return rig->trajectories.size() >= first + 51; }, 10.0));

  const int jogRate = 50;  // config/velantor.yaml
  for (size_t i = first; i < first + 51; ++i) {
    const trajectory_msgs::JointTrajectory& m = rig->trajectories[i].msg;
    SCOPED_TRACE(i - first);
    EXPECT_EQ(m.joint_names, kArmJoints);
    ASSERT_EQ(m.points.size(), 1u);
    ASSERT_EQ(m.points[0].positions.size(), 6u);
    // Half a second, or longer where the arm is still too far for a joint's speed limit.
    EXPECT_GE(m.points[0].time_from_start, ros::Duration(0.5));
    const KDL::Frame f = fk->pose(m.points[0].positions);
    EXPECT_LT(positionError(f, kT2.x, kT2.y, kT2.z), 1e-6);
    EXPECT_LT(rotationError(f.M, kToolDown), 1e-6);
    if (i > first) {
      EXPECT_EQ(m.header.seq, rig->trajectories[i - 1].msg.header.seq + 1);
      EXPECT_GE(m.header.stamp, rig->trajectories[i - 1].msg.header.stamp);
    }
  }
  const double mean = (rig->trajectories[first + 50].at - rig->trajectories[first].at).toSec() / 50;
  EXPECT_NEAR(mean, 1.0 / jogRate, 0.2 / jogRate);
  // A second later the arm is near enough for the plain half second.
  EXPECT_EQ(rig->trajectories[first + 50].msg.points[0].time_from_start, ros::Duration(0.5));

  // The simulated arm arrives at the published configuration.
  const std::vector<double> goal = rig->trajectories[first].msg.points[0].positions;
  EXPECT_TRUE(waitFor(
      [&] {
        if (rig->joints.name.size() != 6 || rig->joints.position.size() != 6) return false;
        std::vector<double> q(6);
        for (size_t k = 0; k < 6; ++k) {
          const auto it = std::find(rig->joints.name.begin(), rig->joints.name.end(), kArmJoints[k]);
          if (it == rig->joints.name.end()) return false;
          q[k] = rig->joints.position[it - rig->joints.name.begin()];
        }
        return positionError(fk->pose(q), kT2.x, kT2.y, kT2.z) < 1e-4;
      },
      10.0));
}

TEST_F(FollowerFollow, RotationsInTheTargetChangeNothing) {
  rig->command(realtimeStart());
  rig->coordinate(cartesian(kT1.x, kT1.y, kT1.z));
  size_t at = 0;
  ASSERT_TRUE(rig->waitForTrajectoryAt(*fk, kT1.x, kT1.y, kT1.z, rig->trajectories.size(), &at));
  const std::vector<double> plain = rig->trajectories[at].msg.points[0].positions;

  // From another target, back to the first with rotations: the same solution, tool down.
  rig->coordinate(cartesian(kT2.x, kT2.y, kT2.z, 0.3, 0.2, 0.1));
  ASSERT_TRUE(rig->waitForTrajectoryAt(*fk, kT2.x, kT2.y, kT2.z, at));
  rig->coordinate(cartesian(kT1.x, kT1.y, kT1.z, 1.2, -0.7, 2.5));
  ASSERT_TRUE(rig->waitForTrajectoryAt(*fk, kT1.x, kT1.y, kT1.z, rig->trajectories.size(), &at));
  ASSERT_TRUE(waitFor([&] { return rig->trajectories.size() >= at + 10; }, 5.0));
  for (size_t i = at; i < at + 10; ++i) {
    const std::vector<double>& q = rig->trajectories[i].msg.points.at(0).positions;
    ASSERT_EQ(q.size(), 6u);
    for (size_t k = 0; k < 6; ++k) EXPECT_NEAR(q[k], plain[k], 1e-9) << kArmJoints[k];
    EXPECT_LT(rotationError(fk->pose(q).M, kToolDown), 1e-6);
  }
}

TEST_F(FollowerFollow, UnreachableTargetWarnsEveryTickAndPublishesNothing) {
  rig->command(realtimeStart());
  rig->coordinate(cartesian(kT1.x, kT1.y, kT1.z));
  ASSERT_TRUE(rig->waitForTrajectoryAt(*fk, kT1.x, kT1.y, kT1.z, rig->trajectories.size()));

  const size_t logFrom = rig->logs.size();
  rig->coordinate(cartesian(kFar.x, kFar.y, kFar.z));
  const auto warnings = [&] { return rig->countLogs(rosgraph_msgs::Log::WARN, "No IK solution found", logFrom); };
  const auto named = [&] {
    return rig->countLogs(rosgraph_msgs::Log::WARN,
                          "Target out of reach: no IK solution for (3.0000, 0.0000, 0.3000) m with the tool pointing "
                          "down; the arm holds its last position",
                          logFrom);
  };
  ASSERT_TRUE(waitFor([&] { return warnings() >= 2; }, 10.0));
  // Anything published before the first failing tick has arrived by the second one.
  const size_t published = rig->trajectories.size();
  const ros::WallTime from = ros::WallTime::now();
  ASSERT_TRUE(waitFor([&] { return warnings() >= 12; }, 10.0));
  const double perWarning = (ros::WallTime::now() - from).toSec() / 10;
  EXPECT_EQ(rig->trajectories.size(), published);
  // One per tick, not throttled; a failing tick may spend its IK budget (up to about 1 s).
  EXPECT_LT(perWarning, 0.5);
  // The target is named once a second at most.
  const double seconds = (ros::WallTime::now() - from).toSec();
  EXPECT_GE(named(), 1u);
  EXPECT_LE(named(), static_cast<size_t>(seconds) + 2);

  // A reachable target is solved again.
  rig->coordinate(cartesian(kT2.x, kT2.y, kT2.z));
  EXPECT_TRUE(rig->waitForTrajectoryAt(*fk, kT2.x, kT2.y, kT2.z, published));
}

TEST_F(FollowerFollow, JointTargetWarnsOncePerSecondAndPublishesNothing) {
  rig->command(realtimeStart());
  const size_t logFrom = rig->logs.size();
  rig->coordinate(R"({"type":"joint","mode":"pos","value":{"J1":0,"J2":-1,"J3":1,"J4":0,"J5":0,"J6":0}})");
  std::vector<ros::Time> stamps;
  size_t seen = logFrom;
  size_t publishedAtSecond = 0;
  ASSERT_TRUE(waitFor(
      [&] {
        for (; seen < rig->logs.size(); ++seen) {
          if (rig->logs[seen].level == rosgraph_msgs::Log::WARN &&
              rig->logs[seen].msg == "Joint publish not yet implemented") {
            stamps.push_back(rig->logs[seen].header.stamp);
            if (stamps.size() == 2) publishedAtSecond = rig->trajectories.size();
          }
        }
        return stamps.size() >= 3;
      },
      10.0));
  EXPECT_EQ(rig->trajectories.size(), publishedAtSecond);
  for (size_t i = 1; i < stamps.size(); ++i) {
    const double gap = (stamps[i] - stamps[i - 1]).toSec();
    // Stamped just after the throttle's check, so a hair under one second is possible.
    EXPECT_GT(gap, 0.95);
    EXPECT_LT(gap, 1.5);
  }
}

TEST_F(FollowerFollow, RealtimeStartWithoutLockFailsButLeavesRealtimeOn) {
  rig->command(R"({"command":"REALTIME","params":{"action":"stop"}})");
  rig->coordinate(cartesian(kT1.x, kT1.y, kT1.z));
  ASSERT_TRUE(rig->sync());
  const size_t stopped = rig->trajectories.size();
  spinFor(0.2);
  ASSERT_EQ(rig->trajectories.size(), stopped);

  const size_t logFrom = rig->logs.size();
  rig->command(R"({"command":"REALTIME","params":{"action":"start"}})");
  EXPECT_TRUE(waitFor(
      [&] { return rig->countLogs(rosgraph_msgs::Log::ERROR, "Failed to parse command!", logFrom) == 1; }, 10.0));
  EXPECT_TRUE(waitFor(
      [&] {
        return rig->countLogs(rosgraph_msgs::Log::WARN,
                              "Real-time following on, but the lock object could not be read whole; locked axes: "
                              "[none]; waiting for a new target",
                              logFrom) == 1;
      },
      10.0));
  // On, without the target from before the start; the next one is followed.
  EXPECT_TRUE(
      waitFor([&] { return rig->countLogs(rosgraph_msgs::Log::ERROR, "No jog info to publish", logFrom) > 0; }, 10.0));
  rig->coordinate(cartesian(kT1.x, kT1.y, kT1.z));
  EXPECT_TRUE(rig->waitForTrajectoryAt(*fk, kT1.x, kT1.y, kT1.z, stopped));
}

TEST_F(FollowerFollow, RecorderCommandsChangeNothingAndLogNothing) {
  const char* const words[] = {
      R"({"command":"RECORD","params":{"action":"start","metadata":{"name":"p"},"lock":{"lx":true}}})",
      R"({"command":"RECORD","params":{"action":"stop"}})",
      R"({"command":"PLAY","params":{"action":"stop"}})",
      R"({"command":"PLAY"})",
      R"({"command":"OPEN","params":{"action":"close"}})",
      R"({"command":"OPEN","params":{"action":"open","metadata":{"name":"p","plot":true}}})",
  };
  // While following: it goes on, with no lock switched on.
  rig->command(realtimeStart());
  rig->coordinate(cartesian(kT2.x, kT2.y, kT2.z));
  ASSERT_TRUE(rig->waitForTrajectoryAt(*fk, kT2.x, kT2.y, kT2.z, rig->trajectories.size()));
  ASSERT_TRUE(rig->sync());  // the start's confirmation is in
  size_t logFrom = rig->logs.size();
  for (const char* w : words) rig->command(w);
  ASSERT_TRUE(rig->sync());
  rig->coordinate(cartesian(kT1.x, kT1.y, kT1.z));
  EXPECT_TRUE(rig->waitForTrajectoryAt(*fk, kT1.x, kT1.y, kT1.z, rig->trajectories.size()));
  EXPECT_EQ(rig->otherLogs(logFrom), std::vector<std::string>());

  // While stopped: it stays stopped.
  rig->command(R"({"command":"REALTIME","params":{"action":"stop"}})");
  ASSERT_TRUE(rig->sync());
  logFrom = rig->logs.size();
  for (const char* w : words) rig->command(w);
  ASSERT_TRUE(rig->sync());
  const size_t stopped = rig->trajectories.size();
  spinFor(0.3);
  EXPECT_EQ(rig->trajectories.size(), stopped);
  EXPECT_EQ(rig->otherLogs(logFrom), std::vector<std::string>());
}

// Follows (x, y, z) with z locked: the arm gets within 1 mm of (x, y, held), and no trajectory
// sent on the way puts the tool more than 1 mm off that z.
void expectZHeld(FollowerRig& rig, const ArmFk& fk, double x, double y, double z, double held) {
  const size_t from = rig.trajectories.size();
  rig.coordinate(cartesian(x, y, z));
  EXPECT_TRUE(waitFor(
      [&] { return !rig.jointHistory.empty() && positionError(fk.pose(rig.jointHistory.back().q), x, y, held) < 1e-3; },
      30.0))
      << "arm at " << fk.pose(rig.jointHistory.back().q).p.z() << ", held z " << held;
  ASSERT_GT(rig.trajectories.size(), from);
  double worst = 0.0;
  for (size_t i = from; i < rig.trajectories.size(); ++i)
    worst = std::max(worst, std::fabs(fk.pose(rig.trajectories[i].msg.points.at(0).positions).p.z() - held));
  EXPECT_LT(worst, 1e-3) << "held z " << held;
}

// A locked axis holds where the arm's tool stands at REALTIME start: on a fresh follower (whose
// lock memory holds no target yet), and after the arm was moved elsewhere while following was
// off, by a trajectory sent to the arm's controller as a replay does; not at the z of a target
// from before.
TEST(FollowerLock, ALockedAxisHoldsWhereTheArmStands) {
  FollowerRig rig;
  const ArmFk fk = loadFk();
  ros::NodeHandle nh;
  ros::Publisher replay = nh.advertise<trajectory_msgs::JointTrajectory>("/pos_based_pos_traj_controller/command", 1);
  ASSERT_TRUE(rig.sync());
  ASSERT_TRUE(waitFor([&] { return rig.armSettled() && replay.getNumSubscribers() > 0; }, 30.0));
  const double z0 = fk.pose(rig.jointHistory.back().q).p.z();

  rig.command(realtimeStart(true));
  ASSERT_TRUE(rig.sync());
  // Targets near the start configuration's tool (about (-0.16, 0.26) at its z), at other heights.
  expectZHeld(rig, fk, 0.0, 0.5, 0.25, z0);

  // Following off, the arm comes to rest; then it is moved on: shoulder up and wrist down by as
  // much, so the tool keeps pointing down at another height.
  rig.command(R"({"command":"REALTIME","params":{"action":"stop"}})");
  ASSERT_TRUE(rig.sync());
  ASSERT_TRUE(waitFor([&] { return rig.armSettled(); }, 15.0));
  trajectory_msgs::JointTrajectory moved;
  moved.joint_names = kArmJoints;
  moved.points.resize(1);
  moved.points[0].positions = rig.jointHistory.back().q;
  moved.points[0].positions[1] += 0.15;
  moved.points[0].positions[3] -= 0.15;
  moved.points[0].time_from_start = ros::Duration(1.5);
  const double z1 = fk.pose(moved.points[0].positions).p.z();
  ASSERT_GT(std::fabs(z1 - z0), 0.05);
  replay.publish(moved);
  ASSERT_TRUE(
      waitFor([&] { return largestDifference(rig.jointHistory.back().q, moved.points[0].positions) < 1e-9; }, 15.0));

  rig.command(realtimeStart(true));
  ASSERT_TRUE(rig.sync());
  expectZHeld(rig, fk, 0.2, 0.5, 0.4, z1);
}

// The first target: tool down, 0.8 m from where the far-target tests put the arm.
const Target kFarFirst{-0.4, -0.5, 0.3};
// The follower's start configuration (elbow up), which seeds the first solve only while the
// arm's positions are unknown.
const std::vector<double> kStartConfiguration = {1.5707963267948966,  -2.356194490192345,  2.356194490192345,
                                                 -1.5707963267948966, -1.5707963267948966, 0.0};

// Whether a node holds an incoming connection on a topic, from its own bus information.
bool hasIncomingLink(const std::string& node, const std::string& topic) {
  const std::string uri = velantor::test::lookupNode(node);
  std::string host;
  uint32_t port = 0;
  if (uri.empty() || !ros::network::splitURI(uri, host, port)) return false;
  XmlRpc::XmlRpcClient client(host.c_str(), static_cast<int>(port), "/");
  XmlRpc::XmlRpcValue args, result;
  args[0] = ros::this_node::getName();
  if (!client.execute("getBusInfo", args, result) || result.getType() != XmlRpc::XmlRpcValue::TypeArray ||
      result.size() < 3 || static_cast<int>(result[0]) != 1)
    return false;
  XmlRpc::XmlRpcValue& links = result[2];
  for (int i = 0; i < links.size(); ++i)
    if (links[i].size() >= 5 && static_cast<std::string>(links[i][2]) == "i" &&
        static_cast<std::string>(links[i][4]) == topic)
      return true;
  return false;
}

// A fresh follower; the launch file puts the arm on the elbow-down branch, 0.8 m from the first
// target (with the closed-form solver, or with the KDL solver configured instead).
TEST(FollowerFarTarget, TheArmReachesAFarFirstTargetWithinItsJointSpeedLimits) {
  FollowerRig rig;
  const ArmFk fk = loadFk();
  const std::vector<double> limits = velocityLimits();
  ASSERT_EQ(limits.size(), 6u);
  std::vector<double> arm;
  ASSERT_TRUE(ros::param::get("/velantor_sim_arm/initial_positions", arm));
  ASSERT_EQ(arm.size(), 6u);
  // Seeded from the start configuration the solver would choose the other elbow branch.
  ASSERT_NE(arm[2] < 0.0, kStartConfiguration[2] < 0.0);
  // The follower is connected to the arm's joint states and has handled some: a few more
  // states after the connection, then a command round trip behind them.
  ASSERT_TRUE(waitFor([] { return hasIncomingLink(kFollower, "/joint_states"); }, 30.0));
  const size_t seen = rig.jointHistory.size();
  ASSERT_TRUE(waitFor([&] { return rig.jointHistory.size() >= seen + 5; }, 10.0));
  ASSERT_TRUE(rig.sync());
  EXPECT_LT(largestDifference(rig.jointHistory.back().q, arm), 1e-9);

  rig.command(realtimeStart());
  rig.coordinate(cartesian(kFarFirst.x, kFarFirst.y, kFarFirst.z));
  // The arm arrives at the target.
  ASSERT_TRUE(waitFor(
      [&] {
        return !rig.jointHistory.empty() &&
               positionError(fk.pose(rig.jointHistory.back().q), kFarFirst.x, kFarFirst.y, kFarFirst.z) < 1e-4;
      },
      30.0));
  ASSERT_FALSE(rig.trajectories.empty());

  // The first solve started from the arm: the same elbow and wrist branch.
  const trajectory_msgs::JointTrajectoryPoint& first = rig.trajectories.front().msg.points.at(0);
  ASSERT_EQ(first.positions.size(), 6u);
  EXPECT_LT(positionError(fk.pose(first.positions), kFarFirst.x, kFarFirst.y, kFarFirst.z), 1e-6);
  EXPECT_EQ(first.positions[2] < 0.0, arm[2] < 0.0) << "elbow " << first.positions[2];
  EXPECT_EQ(first.positions[4] < 0.0, arm[4] < 0.0) << "wrist 2 " << first.positions[4];
  // From rest, the first step takes what its slowest joint needs at its limit, more than 0.5 s.
  double need = 0.5;
  for (size_t k = 0; k < 6; ++k) need = std::max(need, std::fabs(first.positions[k] - arm[k]) / limits[k]);
  EXPECT_GT(need, 0.6);
  EXPECT_NEAR(first.time_from_start.toSec(), need, 1e-6);

  // No trajectory asks a joint for more than its limit from where the arm was when it was sent.
  // The follower and this probe each see the arm's latest state of the 125 Hz stream, so their
  // positions may differ by one state's motion: 5 % allowance.
  for (size_t i = 0; i < rig.trajectories.size(); ++i) {
    const trajectory_msgs::JointTrajectory& m = rig.trajectories[i].msg;
    std::vector<double> from = arm;
    for (const ArmState& s : rig.jointHistory)
      if (s.stamp <= m.header.stamp) from = s.q;
    const double t = m.points.at(0).time_from_start.toSec();
    for (size_t k = 0; k < 6; ++k)
      EXPECT_LE(std::fabs(m.points[0].positions[k] - from[k]) / t, limits[k] * 1.05)
          << "trajectory " << i << ", " << kArmJoints[k];
  }
  // And the arm itself never moved a joint faster than its limit.
  for (const ArmState& s : rig.jointHistory)
    for (size_t k = 0; k < 6; ++k) ASSERT_LE(std::fabs(s.v[k]), limits[k] * 1.05) << kArmJoints[k];
}

// A follower started by the probe, with its output and exit status.
using velantor::test::Child;

// Waits (spinning callbacks) until the child has ended or the deadline passes.
bool ended(Child& c, double seconds) {
  return waitFor([&] { return c.exited(); }, seconds);
}

TEST(FollowerLifecycle, QuitEndsWithStatusZero) {
  FollowerRig rig;
  Child follower(selfDir() + "/velantor_follower");
  ASSERT_TRUE(follower.started());
  ASSERT_TRUE(rig.sync());  // up and handling commands
  rig.command(R"({"command":"QUIT"})");
  ASSERT_TRUE(ended(follower, 10.0)) << follower.output();
  EXPECT_EQ(follower.status(), 0) << follower.output();
}

// Sets a parameter for one scope and restores what was there.
class ParamOverride {
 public:
  ParamOverride(const std::string& name, const XmlRpc::XmlRpcValue* value) : name_(name) {
    had_ = ros::param::get(name_, old_);
    if (value)
      ros::param::set(name_, *value);
    else
      ros::param::del(name_);
  }
  ~ParamOverride() {
    if (had_)
      ros::param::set(name_, old_);
    else
      ros::param::del(name_);
  }

 private:
  std::string name_;
  XmlRpc::XmlRpcValue old_;
  bool had_ = false;
};

using velantor::test::replaceAll;

const char* const kSolverKey = "/robot_description_kinematics/manipulator/kinematics_solver";

TEST(FollowerLifecycle, RefusesToStartWithoutWhatItNeeds) {
  std::string urdf, srdf;
  ASSERT_TRUE(ros::param::get("/robot_description", urdf));
  ASSERT_TRUE(ros::param::get("/robot_description_semantic", srdf));
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, XmlRpc::XmlRpcValue>> set;
    std::vector<std::string> unset;
    std::vector<std::string> named;  // what the ERROR must name
  };
  const std::vector<Case> cases = {
      {"no jog rate", {}, {"/velantor_ros_follower/jog_pub_rate"}, {"/velantor_ros_follower/jog_pub_rate"}},
      {"zero loop rate", {{"/velantor/loop_rate", XmlRpc::XmlRpcValue(0)}}, {}, {"/velantor/loop_rate"}},
      {"no queue size", {}, {"/velantor/msg_buffer"}, {"/velantor/msg_buffer"}},
      {"unknown group", {{"/velantor/move_group_name", XmlRpc::XmlRpcValue("arm")}}, {}, {"[arm]"}},
      {"group short of the wrist",
       {{"/robot_description_semantic",
         XmlRpc::XmlRpcValue(replaceAll(srdf, "tip_link=\"ee_link\"", "tip_link=\"wrist_2_link\""))}},
       {},
       {"[manipulator]", "missing: [wrist_3_joint]"}},
      {"no IK solver configured", {}, {kSolverKey}, {"no inverse kinematics solver", "kinematics_solver"}},
      {"an unknown IK solver",
       {{kSolverKey, XmlRpc::XmlRpcValue("ikfast/NoSuchPlugin")}},
       {},
       {"ikfast/NoSuchPlugin", "no inverse kinematics solver"}},
      {"no joint distance allowed",
       {{"/velantor_ros_follower/max_joint_distance", XmlRpc::XmlRpcValue(0.0)}},
       {},
       {"/velantor_ros_follower/max_joint_distance"}},
      // Without a robot description: at once, whatever the wait for move_group.
      {"no robot description",
       {{"/velantor/move_group_timeout", XmlRpc::XmlRpcValue(60)}},
       {"/robot_description"},
       {"Cannot follow with planning group [manipulator]: Unable to construct robot model",
        "Robot model parameter not found! Did you remap 'robot_description'?"}},
      {"no wait", {{"/velantor/move_group_timeout", XmlRpc::XmlRpcValue(0)}}, {}, {"[/velantor/move_group_timeout]"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::unique_ptr<ParamOverride>> overrides;
    for (const auto& s : c.set) overrides.emplace_back(new ParamOverride(s.first, &s.second));
    for (const auto& u : c.unset) overrides.emplace_back(new ParamOverride(u, nullptr));
    Child follower(selfDir() + "/velantor_follower");
    ASSERT_TRUE(follower.started());
    ASSERT_TRUE(ended(follower, 30.0)) << follower.output();
    const std::string output = follower.output();
    EXPECT_NE(follower.status(), 0) << output;
    for (const auto& n : c.named) EXPECT_NE(output.find(n), std::string::npos) << n << " in:\n" << output;
    EXPECT_EQ(output.find("Planning in Frame"), std::string::npos) << output;
  }
}

using velantor::test::TempDir;

// A follower whose console lines reach its output as they are written, with the console
// configuration file `config` (none when empty).
Child::Options consoleOptions(const std::string& config) {
  Child::Options o;
  o.prefix = {"env", "-u", "ROSCONSOLE_FORMAT", "ROSCONSOLE_STDOUT_LINE_BUFFERED=1"};
  if (!config.empty()) o.prefix.push_back("ROSCONSOLE_CONFIG_FILE=" + config);
  return o;
}

// Sends an unknown command word and waits until the follower's WARN about it is in the child's
// output: every line written before it is then there too.
bool markOutput(FollowerRig& rig, Child& c, const std::string& word) {
  rig.command(R"({"command":")" + word + "\"}");
  return waitFor([&] { return c.output().find("Unknown command: " + word) != std::string::npos; }, 20.0);
}

bool has(const std::string& text, const std::string& what) { return text.find(what) != std::string::npos; }

bool setFollowerLevel(const std::string& level) {
  roscpp::SetLoggerLevel call;
  call.request.logger = "ros.velantor_ros";
  call.request.level = level;
  return ros::service::call(std::string(kFollower) + "/set_logger_level", call);
}

// What a person at the cell does to see more or less of a node: a console configuration file
// read at start-up (the shipped example raises the package logger to DEBUG, one with WARN
// lowers it below the follower's own INFO), or, while it runs, the node's set_logger_level
// service on its own.
TEST(FollowerLifecycle, ConsoleLevelsComeFromTheConfigurationFileOrTheLoggerService) {
  std::string example;
  ASSERT_TRUE(ros::param::get("~console_config_example", example));
  TempDir dir("velantor_follower_");
  ASSERT_TRUE(dir.ok());
  struct Case {
    const char* what;
    std::string config;
    bool info, debug;  // whether INFO and DEBUG lines of the package logger are written
  };
  const std::vector<Case> cases = {
      {"no configuration: the follower's own INFO", "", true, false},
      {"the shipped example", example, true, true},
      {"WARN", dir.file("warn.conf", "log4j.logger.ros.velantor_ros=WARN\n"), false, false},
  };
  const std::string stopped = R"({"command":"REALTIME","params":{"action":"stop"}})";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FollowerRig rig;
    Child follower(selfDir() + "/velantor_follower", {}, consoleOptions(c.config));
    ASSERT_TRUE(follower.started());
    ASSERT_TRUE(rig.sync()) << follower.output();
    rig.command(stopped);
    ASSERT_TRUE(rig.sync());
    ASSERT_TRUE(markOutput(rig, follower, "MARK1")) << follower.output();
    std::string out = follower.output();
    EXPECT_EQ(has(out, "Follower Node Started"), c.info) << out;
    EXPECT_EQ(has(out, "Real-time following off"), c.info) << out;
    EXPECT_EQ(has(out, "Received command: [" + stopped + "]"), c.debug) << out;
    EXPECT_TRUE(has(out, "Unknown command: MARK1"));

    if (c.config.empty()) {
      // Raised and lowered again while the node runs; it keeps running.
      ASSERT_TRUE(setFollowerLevel("debug"));
      ASSERT_TRUE(markOutput(rig, follower, "MARK2"));
      ASSERT_TRUE(setFollowerLevel("info"));
      ASSERT_TRUE(markOutput(rig, follower, "MARK3"));
      out = follower.output();
      EXPECT_TRUE(has(out, R"(Received command: [{"command":"MARK2"}])")) << out;
      EXPECT_FALSE(has(out, R"(Received command: [{"command":"MARK3"}])")) << out;
    }
    rig.command(R"({"command":"QUIT"})");
    ASSERT_TRUE(ended(follower, 10.0)) << follower.output();
    EXPECT_EQ(follower.status(), 0) << follower.output();
  }
}

// The follower as the launch file starts it: every console line carries the node's name.
TEST(FollowerLifecycle, LaunchedNodesNameThemselvesOnEveryLine) {
  FollowerRig rig;
  Child::Options o = consoleOptions("");
  o.stopSignal = SIGINT;
  Child launch("roslaunch",
               {"velantor_ros", "velantor_nodes.launch", "relay:=false", "recorder:=false", "feedback:=false"}, o);
  ASSERT_TRUE(launch.started());
  ASSERT_TRUE(rig.sync()) << launch.output();
  rig.command(R"({"command":"REALTIME","params":{"action":"stop"}})");
  ASSERT_TRUE(markOutput(rig, launch, "MARK1")) << launch.output();
  std::istringstream lines(launch.output());
  std::string line;
  int nodeLines = 0;
  for (const std::string level : {"[ INFO]", "[ WARN]"}) {
    lines.clear();
    lines.seekg(0);
    int seen = 0;
    while (std::getline(lines, line)) {
      // Colour codes come first on a terminal line.
      const size_t at = line.find(level + " [");
      if (at == std::string::npos) continue;
      ++seen;
      EXPECT_NE(line.find("] [/velantor_follower]: ", at), std::string::npos) << line;
    }
    EXPECT_GT(seen, 0) << level;
    nodeLines += seen;
  }
  for (const char* text : {"]: Follower Node Started", "]: Real-time following off", "]: Unknown command: MARK1"})
    EXPECT_TRUE(has(launch.output(), std::string("[/velantor_follower") + text)) << text;
  EXPECT_GE(nodeLines, 4);
  rig.command(R"({"command":"QUIT"})");
  EXPECT_TRUE(waitFor([&] { return has(launch.output(), "process has finished cleanly"); }, 10.0)) << launch.output();
}

// The tool link named otherwise: the follower starts, seeds its first solve with DEBUG on (where
// it would report the start position of "ee_link") and the arm follows the target to the end.
TEST(FollowerLifecycle, FollowsOnAModelWithoutALinkNamedEeLink) {
  const ArmFk fk = loadFk();
  std::string urdf, srdf;
  ASSERT_TRUE(ros::param::get("/robot_description", urdf));
  ASSERT_TRUE(ros::param::get("/robot_description_semantic", srdf));
  const std::string urdfTool0 = replaceAll(urdf, "\"ee_link\"", "\"tool0\"");
  ASSERT_FALSE(has(urdfTool0, "\"ee_link\""));
  const XmlRpc::XmlRpcValue renamedUrdf(urdfTool0);
  const XmlRpc::XmlRpcValue renamedSrdf(replaceAll(srdf, "\"ee_link\"", "\"tool0\""));
  ParamOverride model("/robot_description", &renamedUrdf);
  ParamOverride semantic("/robot_description_semantic", &renamedSrdf);
  TempDir dir("velantor_follower_");
  ASSERT_TRUE(dir.ok());

  FollowerRig rig;
  Child follower(selfDir() + "/velantor_follower", {},
                 consoleOptions(dir.file("debug.conf", "log4j.logger.ros.velantor_ros=DEBUG\n")));
  ASSERT_TRUE(follower.started());
  ASSERT_TRUE(rig.sync()) << follower.output();
  rig.command(realtimeStart());
  ASSERT_TRUE(rig.sync());
  rig.coordinate(cartesian(kT1.x, kT1.y, kT1.z));
  EXPECT_TRUE(waitFor([&] { return rig.armAt(fk, kT1.x, kT1.y, kT1.z); }, 15.0)) << follower.output();
  ASSERT_TRUE(markOutput(rig, follower, "MARK1"));
  const std::string out = follower.output();
  EXPECT_TRUE(has(out, "Joint Start Position:")) << out;
  EXPECT_FALSE(has(out, "Cart Start Position")) << out;
  rig.command(R"({"command":"QUIT"})");
  ASSERT_TRUE(ended(follower, 10.0)) << follower.output();
  EXPECT_EQ(follower.status(), 0) << follower.output();
}

// The pose tool beside a still arm, with a console configuration that turns every line of the
// package logger and the move group client's informational lines on: its stdout holds the pose
// and nothing else, the log lines go to stderr.
TEST(FollowerLifecycle, ThePoseToolPrintsOnlyThePoseOnStdout) {
  FollowerRig rig;
  const ArmFk fk = loadFk();
  ASSERT_TRUE(waitFor([&] { return rig.armSettled(); }, 15.0));
  TempDir dir("velantor_follower_");
  ASSERT_TRUE(dir.ok());
  // The package logger and the move group client's (whose "Ready to take commands" line is INFO).
  const std::string config = dir.file(
      "debug.conf", "log4j.logger.ros.velantor_ros=DEBUG\nlog4j.logger.ros.moveit_ros_planning_interface=INFO\n");
  const std::string out = dir.file("out", ""), err = dir.file("err", "");
  const std::string cmd =
      "env ROSCONSOLE_CONFIG_FILE=" + config + " " + selfDir() + "/velantor_arm_pose >" + out + " 2>" + err;
  const int status = std::system(cmd.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0) << velantor::test::readFile(err);
  const std::string pose = velantor::test::readFile(out);
  double x = 0, y = 0, z = 0;
  int used = 0;
  ASSERT_EQ(sscanf(pose.c_str(), "%lf %lf %lf\n%n", &x, &y, &z, &used), 3) << pose;
  EXPECT_EQ(static_cast<size_t>(used), pose.size()) << pose;
  EXPECT_EQ(std::count(pose.begin(), pose.end(), '\n'), 1) << pose;
  const KDL::Frame at = fk.pose(rig.jointHistory.back().q);
  EXPECT_LT(positionError(at, x, y, z), 1e-5) << pose;
  // What the configuration asked for was written, elsewhere.
  EXPECT_TRUE(has(velantor::test::readFile(err), "Ready to take commands")) << velantor::test::readFile(err);
}

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  ros::init(argc, argv, "follower_probe");
  ros::NodeHandle nh;
  return RUN_ALL_TESTS();
}
