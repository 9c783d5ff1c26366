// The simulated arm's trajectory action, driven by a real action client as MoveIt's controller
// manager drives a robot driver: the arm arrives and the goal succeeds, a new goal or a topic
// trajectory preempts the goal in progress, a cancel stops the arm, and bad goals are refused
// with the controller's result codes; a second arm shows how it reads settings of another type.
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <signal.h>
#include <string>
#include <vector>

#include <actionlib/client/simple_action_client.h>
#include <control_msgs/FollowJointTrajectoryAction.h>
#include <gtest/gtest.h>
#include <ros/ros.h>
#include <sensor_msgs/JointState.h>
#include <trajectory_msgs/JointTrajectory.h>

#include "velantor_child.h"

namespace {

using Client = actionlib::SimpleActionClient<control_msgs::FollowJointTrajectoryAction>;
using control_msgs::FollowJointTrajectoryGoal;
using control_msgs::FollowJointTrajectoryResult;

// The order matters: targets are built from the positions of a joint state and paired with these
// names by index, so the list must match the order in which the arm publishes its joints. The
// settings test compares the published names with it element by element.
const std::vector<std::string> kJoints = {"shoulder_pan_joint", "shoulder_lift_joint", "elbow_joint",
                                          "wrist_1_joint",      "wrist_2_joint",       "wrist_3_joint"};
// The two controllers of the cell, as a UR driver names them.
const std::string kPosBased = "/pos_based_pos_traj_controller";
const std::string kPosJoint = "/pos_joint_traj_controller";

// The latest joint state, kept by a subscriber served by the probe's spinner.
class Arm {
 public:
  explicit Arm(ros::NodeHandle& nh) : sub_(nh.subscribe("/joint_states", 50, &Arm::onState, this)) {}

  // Waits until pred(latest state) holds; false when the deadline passes first.
  template <typename Pred>
  bool waitUntil(Pred pred, double seconds) {
    // Wall time, so that the deadline also passes when ROS time is simulated and stands still.
    const ros::WallTime end = ros::WallTime::now() + ros::WallDuration(seconds);
    while (ros::WallTime::now() < end) {
      {
        // The lock is dropped before the sleep so that onState can store the next state. pred runs
        // with the mutex held, so it must not call latest() or positions(): the mutex is not
        // recursive and the probe would hang.
        std::lock_guard<std::mutex> lock(mutex_);
        if (has_ && pred(latest_)) return true;
      }
      ros::WallDuration(0.005).sleep();
    }
    // One last look, so that a state stored during the final sleep still counts; with a deadline
    // of 0 this is the only check.
    std::lock_guard<std::mutex> lock(mutex_);
    return has_ && pred(latest_);
  }

  // The predicate accepts any state, so this waits only for the first message and returns at once
  // afterwards. If none comes, the test is marked failed but goes on with a default message, whose
  // position list is empty.
  sensor_msgs::JointState latest() {
    EXPECT_TRUE(waitUntil([](const sensor_msgs::JointState&) { return true; }, 10.0)) << "no joint states";
    std::lock_guard<std::mutex> lock(mutex_);
    return latest_;
  }

  std::vector<double> positions() { return latest().position; }

 private:
  void onState(const sensor_msgs::JointState::ConstPtr& msg) {
    std::lock_guard<std::mutex> lock(mutex_);
    latest_ = *msg;
    has_ = true;
  }

  std::mutex mutex_;
  sensor_msgs::JointState latest_;
  // Keeps a predicate from being run on the default message; stopped(), for one, would accept its
  // empty velocity list.
  bool has_ = false;
  // Declared last, so the mutex and the state exist before the spinner can call onState, and the
  // subscription ends before they are destroyed.
  ros::Subscriber sub_;
};

// Largest absolute difference over the joints both lists have: {0.1, 0.5} against {0.2, 0.2} gives
// 0.3. Extra entries are ignored, and an empty list gives 0.
double largestGap(const std::vector<double>& a, const std::vector<double>& b) {
  double gap = 0.0;
  for (std::size_t j = 0; j < a.size() && j < b.size(); ++j) gap = std::max(gap, std::fabs(a[j] - b[j]));
  return gap;
}

// Compares with exactly 0, without a tolerance, so the arm counts as moving until it reports zero
// velocity for each joint.
bool stopped(const sensor_msgs::JointState& js) {
  for (double v : js.velocity)
    if (v != 0.0) return false;
  return true;
}

// Takes its list by value, so the caller's start position stays intact for later comparisons.
std::vector<double> offset(std::vector<double> from, double by) {
  for (double& v : from) v += by;
  return from;
}

// One trajectory point at `target` reached after `seconds`.
trajectory_msgs::JointTrajectory trajectoryTo(const std::vector<double>& target, double seconds) {
  trajectory_msgs::JointTrajectory t;
  t.joint_names = kJoints;
  trajectory_msgs::JointTrajectoryPoint p;
  p.positions = target;
  p.time_from_start = ros::Duration(seconds);
  t.points.push_back(p);
  return t;
}

FollowJointTrajectoryGoal goalTo(const std::vector<double>& target, double seconds) {
  FollowJointTrajectoryGoal g;
  g.trajectory = trajectoryTo(target, seconds);
  return g;
}

// Each test gets new clients and a new subscription, but the simulated arm keeps running and stays
// where the last test left it. Targets are therefore offsets from the current position, and SetUp
// waits for rest before a test reads that position.
class SimArmAction : public ::testing::Test {
 protected:
  void SetUp() override {
    for (Client* c : {&pos_based_, &pos_based_2_, &pos_joint_})
      ASSERT_TRUE(c->waitForServer(ros::Duration(20.0))) << "the simulated arm serves no trajectory action";
    ASSERT_TRUE(arm_.waitUntil(stopped, 10.0)) << "the arm is still moving from the previous test";
  }

  // Waits for the goal of `client` to end and returns its final state ("SUCCEEDED", ...).
  std::string finish(Client& client, double seconds) {
    // On a timeout the state returned is that of a goal still under way, so the caller's
    // comparison fails as well.
    EXPECT_TRUE(client.waitForResult(ros::Duration(seconds))) << "no result in " << seconds << " s";
    return client.getState().toString();
  }

  bool arrivesAt(const std::vector<double>& target) {
    // Result and joint states travel on separate topics, so the state showing the arrival may come
    // after the result; hence a wait rather than a single comparison.
    return arm_.waitUntil([&](const sensor_msgs::JointState& js) { return largestGap(js.position, target) < 1e-9; },
                          5.0);
  }

  ros::NodeHandle nh_;
  Arm arm_{nh_};
  // false means that the client starts no thread of its own: its callbacks are served by the
  // spinner in main, which must be running before a test waits on a client.
  Client pos_based_{kPosBased + "/follow_joint_trajectory", false};
  // A simple action client follows one goal at a time: sending a second goal through pos_based_
  // would make it forget the first, and its PREEMPTED end could not be seen.
  Client pos_based_2_{kPosBased + "/follow_joint_trajectory", false};  // a second client of the same controller
  Client pos_joint_{kPosJoint + "/follow_joint_trajectory", false};
};

TEST_F(SimArmAction, GoalOnEitherControllerArrivesAndSucceedsAtTheTrajectorysEnd) {
  for (Client* client : {&pos_based_, &pos_joint_}) {
    const std::vector<double> target = offset(arm_.positions(), 0.1);
    // Written by the feedback callback on a spinner thread, read here.
    std::mutex mutex;
    int feedbacks = 0;
    control_msgs::FollowJointTrajectoryFeedback last_feedback;
    const ros::WallTime sent = ros::WallTime::now();
    client->sendGoal(goalTo(target, 0.6), Client::SimpleDoneCallback(), Client::SimpleActiveCallback(),
                     [&](const control_msgs::FollowJointTrajectoryFeedbackConstPtr& f) {
                       std::lock_guard<std::mutex> lock(mutex);
                       ++feedbacks;
                       last_feedback = *f;
                     });
    EXPECT_EQ(finish(*client, 5.0), "SUCCEEDED");
    EXPECT_GE((ros::WallTime::now() - sent).toSec(), 0.55) << "the goal ended before its trajectory";
    EXPECT_EQ(client->getResult()->error_code, FollowJointTrajectoryResult::SUCCESSFUL);
    EXPECT_TRUE(arrivesAt(target));
    {
      std::lock_guard<std::mutex> lock(mutex);
      EXPECT_GE(feedbacks, 3) << "feedback at the monitor rate (20 Hz) while the goal runs";
      EXPECT_EQ(last_feedback.joint_names, kJoints);
      EXPECT_EQ(last_feedback.actual.positions.size(), kJoints.size());
      EXPECT_EQ(last_feedback.desired.positions.size(), kJoints.size());
    }
    // No callback of this goal may run once the loop's variables are gone (outside the lock,
    // which a callback under way may be waiting for).
    client->stopTrackingGoal();
  }
}

TEST_F(SimArmAction, NewGoalPreemptsTheOneInProgressOnTheSameOrTheOtherController) {
  for (Client* second : {&pos_based_2_, &pos_joint_}) {
    const std::vector<double> start = arm_.positions();
    pos_based_.sendGoal(goalTo(offset(start, 0.5), 3.0));
    ASSERT_TRUE(
        arm_.waitUntil([&](const sensor_msgs::JointState& js) { return largestGap(js.position, start) > 0.01; }, 5.0));
    // On the other side of the start from the first goal (+0.5), so the arm can get here only by
    // turning back.
    const std::vector<double> target = offset(start, -0.05);
    second->sendGoal(goalTo(target, 0.5));
    EXPECT_EQ(finish(pos_based_, 5.0), "PREEMPTED");
    EXPECT_EQ(finish(*second, 5.0), "SUCCEEDED");
    EXPECT_TRUE(arrivesAt(target)) << "the arm goes to the new goal, not to the preempted one";
  }
}

TEST_F(SimArmAction, CancelStopsTheArmWhereItIs) {
  const std::vector<double> start = arm_.positions();
  const std::vector<double> target = offset(start, 0.6);
  pos_based_.sendGoal(goalTo(target, 3.0));
  ASSERT_TRUE(
      arm_.waitUntil([&](const sensor_msgs::JointState& js) { return largestGap(js.position, start) > 0.05; }, 5.0));
  pos_based_.cancelGoal();
  EXPECT_EQ(finish(pos_based_, 5.0), "PREEMPTED");
  ASSERT_TRUE(arm_.waitUntil(stopped, 2.0));
  // Taken only once the arm is at rest; it is the reference for both the position and the half
  // second measured below.
  const sensor_msgs::JointState held = arm_.latest();
  // The cancel goes out soon after 0.05 of the 0.6 is covered, so a gap above 0.1 means the arm
  // stopped before 0.5.
  EXPECT_GT(largestGap(held.position, target), 0.1) << "the arm went on to the cancelled goal";
  // Still there half a second later.
  ASSERT_TRUE(arm_.waitUntil(
      [&](const sensor_msgs::JointState& js) { return (js.header.stamp - held.header.stamp).toSec() > 0.5; }, 5.0));
  EXPECT_LT(largestGap(arm_.positions(), held.position), 1e-12);
}

TEST_F(SimArmAction, TrajectoryOnTheCommandTopicPreemptsTheGoal) {
  ros::Publisher command = nh_.advertise<trajectory_msgs::JointTrajectory>(kPosBased + "/command", 1);
  // A message published before the arm has connected would be lost. The predicate ignores the
  // joint state and uses waitUntil only as a polling loop.
  ASSERT_TRUE(arm_.waitUntil([&](const sensor_msgs::JointState&) { return command.getNumSubscribers() > 0; }, 10.0));
  const std::vector<double> start = arm_.positions();
  pos_joint_.sendGoal(goalTo(offset(start, 0.5), 3.0));
  ASSERT_TRUE(
      arm_.waitUntil([&](const sensor_msgs::JointState& js) { return largestGap(js.position, start) > 0.01; }, 5.0));
  const std::vector<double> target = offset(start, -0.05);
  command.publish(trajectoryTo(target, 0.3));
  EXPECT_EQ(finish(pos_joint_, 5.0), "PREEMPTED");
  EXPECT_TRUE(arrivesAt(target));
}

TEST_F(SimArmAction, RefusesBadGoalsWithTheControllersResultCodesAndKeepsStill) {
  const std::vector<double> start = arm_.positions();
  FollowJointTrajectoryGoal partial = goalTo(offset(start, 0.2), 0.5);
  // Name and position are removed together, leaving five of each, so the missing joint is the only
  // thing wrong with the goal.
  partial.trajectory.joint_names.pop_back();
  partial.trajectory.points[0].positions.pop_back();
  FollowJointTrajectoryGoal backwards = goalTo(offset(start, 0.2), 0.5);
  // The second point is a copy of the first, moved to 0.25 s, so the times run 0.5 then 0.25.
  backwards.trajectory.points.push_back(backwards.trajectory.points[0]);
  backwards.trajectory.points[1].time_from_start = ros::Duration(0.25);
  const struct {
    const char* what;
    FollowJointTrajectoryGoal goal;
    int32_t code;
  } cases[] = {{"a joint left out", partial, FollowJointTrajectoryResult::INVALID_JOINTS},
               {"time going back", backwards, FollowJointTrajectoryResult::INVALID_GOAL}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    pos_based_.sendGoal(c.goal);
    EXPECT_EQ(finish(pos_based_, 5.0), "REJECTED");
    EXPECT_EQ(pos_based_.getResult()->error_code, c.code);
    EXPECT_FALSE(pos_based_.getResult()->error_string.empty());
  }
  EXPECT_TRUE(arm_.waitUntil(stopped, 1.0));
  EXPECT_LT(largestGap(arm_.positions(), start), 1e-12);
}

}  // namespace

// A second arm of its own name, topics and joint states: settings given a value of another type
// keep their defaults, each with a WARN naming it, the type and the default; absent ones keep
// theirs in silence. The arm runs on those defaults.
TEST(SimArmSettings, ValuesOfAnotherTypeKeepTheDefaultAndSaySo) {
  const std::string ns = "/sim_arm_settings";
  XmlRpc::XmlRpcValue topics;
  topics[0] = ns + "/command";
  XmlRpc::XmlRpcValue names;
  // An integer ahead of a valid string: the warning must name index 0, and the whole list must
  // give way to the default.
  names[0] = 1;
  names[1] = "elbow_joint";
  // Set before the child starts, under the private namespace that its __name argument gives it.
  ros::param::set(ns + "/command_topics", topics);
  ros::param::set(ns + "/joint_names", names);
  ros::param::set(ns + "/publish_rate", std::string("fast"));
  ros::param::set(ns + "/goal_time", true);
  ros::NodeHandle nh;
  std::mutex mutex;
  std::vector<std::string> published;
  ros::Subscriber sub =
      nh.subscribe<sensor_msgs::JointState>(ns + "/joint_states", 1, [&](const sensor_msgs::JointState::ConstPtr& msg) {
        std::lock_guard<std::mutex> lock(mutex);
        published = msg->name;
      });
  // Must come before the child is created, as the child inherits the environment at that moment.
  setenv("ROSCONSOLE_STDOUT_LINE_BUFFERED", "1", 1);  // its INFO lines reach the probe as they are written
  velantor::test::ChildOptions options;
  options.stopSignal = SIGINT;
  // The joint states are remapped so that they do not mix with those of the first arm on
  // /joint_states.
  velantor::test::Child arm(VELANTOR_SIM_ARM, {"__name:=sim_arm_settings", "/joint_states:=" + ns + "/joint_states"},
                            options);
  ASSERT_TRUE(arm.started());
  const ros::WallTime end = ros::WallTime::now() + ros::WallDuration(20.0);
  auto names_published = [&] {
    std::lock_guard<std::mutex> lock(mutex);
    return published;
  };
  while (names_published().empty() && ros::WallTime::now() < end && !arm.exited()) ros::WallDuration(0.01).sleep();
  EXPECT_EQ(names_published(), kJoints) << arm.output();
  EXPECT_TRUE(arm.waitOutput("Simulated arm serves " + ns + "/follow_joint_trajectory", 10.0)) << arm.output();
  const std::string out = arm.output();
  for (const std::string& warning :
       {"Parameter [" + ns +
            "/joint_names] is a list holding an integer at index 0, not a list of strings: the "
            "default [shoulder_pan_joint, shoulder_lift_joint, elbow_joint, wrist_1_joint, wrist_2_joint, "
            "wrist_3_joint] is used",
        "Parameter [" + ns + "/publish_rate] is a string, not a number: the default 125 is used",
        "Parameter [" + ns + "/goal_time] is a boolean, not a number: the default 0.6 is used"})
    EXPECT_NE(out.find(warning), std::string::npos) << warning << "\n" << out;
  // Exactly the three above: neither the valid command_topics nor a setting left out may produce a
  // warning.
  EXPECT_EQ(velantor::test::countOf(out, "Parameter ["), 3u) << out;
}

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  ros::init(argc, argv, "sim_arm_action_probe");
  // Held for the whole run: roscpp shuts the node down when its last NodeHandle goes, which would
  // otherwise happen when the first fixture is destroyed.
  ros::NodeHandle nh;
  // Runs in the background because the test bodies block in their waits and never spin themselves.
  ros::AsyncSpinner spinner(2);  // action client and joint state callbacks
  spinner.start();
  const int rc = RUN_ALL_TESTS();
  spinner.stop();
  return rc;
}
