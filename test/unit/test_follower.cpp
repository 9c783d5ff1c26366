// Follower intake (commands, coordinates) and trajectory composition, without a master.
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <ros/console.h>
#include <ros/time.h>
#include <velantor_ros/follower/intake.h>
#include <velantor_ros/payload.h>

#include "velantor_log_capture.h"
#include "velantor_ros_test_support.h"

using namespace velantor;

using namespace velantor::follower;

namespace {

using velantor::test::LogCapture;

using velantor::test::text;

// Holds the six lock flags in one value, so that a row compares them in a single check.
struct Locks {
  bool x, y, z, rx, ry, rz;
  bool operator==(const Locks& o) const {
    return x == o.x && y == o.y && z == o.z && rx == o.rx && ry == o.ry && rz == o.rz;
  }
};
Locks locksOf(const positionData& p) { return {p.lockX, p.lockY, p.lockZ, p.lockRX, p.lockRY, p.lockRZ}; }
// Lets a failed check print the locks as six digits in the order x, y, z, rx, ry, rz: the preset
// of the command test reads 010101.
std::ostream& operator<<(std::ostream& os, const Locks& l) { return os << l.x << l.y << l.z << l.rx << l.ry << l.rz; }

class FollowerIntake : public testing::Test {
 protected:
  // Without a node, ros::Time::now() throws until the time is initialised, and targets and
  // trajectories are stamped.
  void SetUp() override { ros::Time::init(); }
  // The fixture is made anew for each test, so the numbering starts over there, while calls within
  // one test share it.
  ConversionCounters counters;  // the node's sequence counters of the targets
};

}  // namespace

TEST_F(FollowerIntake, Commands) {
  // The same locks the loop sets before the command (y, rx, rz). A row that expects preset
  // therefore says that the command left the locks alone.
  const Locks preset{false, true, false, true, false, true};
  using L = ros::console::Level;
  using Lines = std::vector<std::pair<L, std::string>>;
  struct Case {
    const char* payload;
    bool wasRealtime;                          // following on before the command
    bool running, realtime, playingRecording;  // flags after the command
    Locks locks;
    // Also stands for the start of a new following: the loop expects isFirst to equal it.
    bool forgets;  // the target taken in before is forgotten
    Lines logs;    // every line, in order
  };
  const bool T = true, F = false;
  // The ending is logged just where the target was forgotten. A start that fails while already
  // following keeps its target, so its line comes without it.
  const std::string waiting = "; waiting for a new target";
  // A successful start or a failed one both clear playing and recording; stop does not, and it
  // ignores the lock object sent with it. Locks are taken over one by one until a read fails: with
  // lx true and ly 1, x is set, y keeps its preset true, and the line lists x, y, rx and rz.
  // RECORD, PLAY and OPEN are known names that change nothing and log nothing here, whatever their
  // params. Names and actions match exactly, so "quit", "Start" and a trailing space are refused.
  const Case cases[] = {
      {R"({"command":"QUIT"})", F, F, F, T, preset, F, {}},
      {R"({"command":"QUIT","params":{"action":"start"}})", F, F, F, T, preset, F, {}},
      {R"({"command":"REALTIME","params":{"action":"start","lock":{"lx":true,"ly":false,"lz":true,"lrx":false,"lry":true,"lrz":false}}})",
       F,
       T,
       T,
       F,
       {T, F, T, F, T, F},
       T,
       {{L::Info, "Real-time following on, locked axes: [x, z, ry]" + waiting}}},
      // A new start while following forgets the target too, and may free every axis.
      {R"({"command":"REALTIME","params":{"action":"start","lock":{"lx":false,"ly":false,"lz":false,"lrx":false,"lry":false,"lrz":false}}})",
       T,
       T,
       T,
       F,
       {F, F, F, F, F, F},
       T,
       {{L::Info, "Real-time following on, locked axes: [none]" + waiting}}},
      {R"({"command":"REALTIME","params":{"action":"stop","lock":{"lx":true,"ly":true,"lz":true,"lrx":true,"lry":true,"lrz":true}}})",
       T,
       T,
       F,
       T,
       preset,
       F,
       {{L::Info, "Real-time following off"}}},
      {R"({"command":"REALTIME","params":{"action":"Start"}})", F, T, F, T, preset, F, {{L::Error, "Invalid acton"}}},
      // Following is switched on before the locks are read, and stays on when they fail; it
      // never starts with a target from before.
      {R"({"command":"REALTIME","params":{"action":"start"}})",
       F,
       T,
       T,
       F,
       preset,
       T,
       {{L::Error, "Failed to parse command!"},
        {L::Warn,
         "Real-time following on, but the lock object could not be read whole; locked axes: [y, rx, rz]" + waiting}}},
      {R"({"command":"REALTIME","params":{"action":"start","lock":{"lx":true,"ly":1}}})",
       F,
       T,
       T,
       F,
       {T, T, F, T, F, T},
       T,
       {{L::Error, "Failed to parse command!"},
        {L::Warn, "Real-time following on, but the lock object could not be read whole; locked axes: [x, y, rx, rz]" +
                      waiting}}},
      // While following, a start that cannot be read is dropped: the target stays.
      {R"({"command":"REALTIME","params":{"action":"start","lock":null}})",
       T,
       T,
       T,
       F,
       preset,
       F,
       {{L::Error, "Failed to parse command!"},
        {L::Warn, "Real-time following on, but the lock object could not be read whole; locked axes: [y, rx, rz]"}}},
      {R"({"command":"REALTIME"})", F, T, F, T, preset, F, {{L::Error, "Failed to parse command!"}}},
      {R"({"command":"REALTIME","params":{"action":7}})",
       F,
       T,
       F,
       T,
       preset,
       F,
       {{L::Error, "Failed to parse command!"}}},
      {R"({"command":"RECORD","params":{"action":"stop"}})", F, T, F, T, preset, F, {}},
      {R"({"command":"PLAY"})", T, T, T, T, preset, F, {}},
      {R"({"command":"OPEN","params":"anything"})", F, T, F, T, preset, F, {}},
      {R"({"command":"quit"})", F, T, F, T, preset, F, {{L::Warn, "Unknown command: quit"}}},
      {R"({"command":"REALTIME ","params":{"action":"start"}})",
       F,
       T,
       F,
       T,
       preset,
       F,
       {{L::Warn, "Unknown command: REALTIME "}}},
      {R"({"cmd":"QUIT"})", F, T, F, T, preset, F, {{L::Error, "Failed to parse command!"}}},
      {R"({"command":["QUIT"]})", F, T, F, T, preset, F, {{L::Error, "Failed to parse command!"}}},
      {R"(["QUIT"])", F, T, F, T, preset, F, {{L::Error, "Failed to parse command!"}}},
      {"QUIT", F, T, F, T, preset, F, {{L::Error, "Failed to parse command!"}}},
  };
  for (const Case& c : cases) {
    // isRunning is not set below, so the rows that expect it true rest on the value from
    // initialInternalState.
    internalState is = initialInternalState();
    // Both begin as true so that a start that clears them shows; from false, clearing and leaving
    // alone would look the same.
    is.isPlaying = is.isRecording = true;
    is.isRealtime = c.wasRealtime;
    positionData pos;
    pos.lockY = pos.lockRX = pos.lockRZ = true;
    // A cartesian target taken in before the command.
    pos.isTwist = pos.isNew = pos.isPos = true;
    pos.twist.twist.linear.x = 0.4;
    // A full copy, header included, so the later comparison also catches a target that was merely
    // stamped again.
    const positionData before = pos;
    // Made before the callback, so that its lines are caught, and anew for each row, so that none
    // carry over.
    LogCapture logs;
    commandCallback(text(c.payload), &is, &pos);
    SCOPED_TRACE(c.payload);
    EXPECT_EQ(is.isRunning, c.running);
    EXPECT_EQ(is.isRealtime, c.realtime);
    EXPECT_EQ(is.isPlaying, c.playingRecording);
    EXPECT_EQ(is.isRecording, c.playingRecording);
    // Holds for OPEN too: the follower takes the command without marking a file as open.
    EXPECT_FALSE(is.isFileOpen);
    EXPECT_EQ(locksOf(pos), c.locks);
    // Forgetting clears what selects the target; the stored values stay (the lock memory of
    // the jog tick is apart from them).
    EXPECT_EQ(pos.twist, before.twist);
    EXPECT_EQ(pos.isTwist, !c.forgets);
    EXPECT_EQ(pos.isNew, !c.forgets);
    // A start that begins a new following marks it: the jog tick then takes its lock memory
    // from where the arm stands.
    EXPECT_EQ(pos.isFirst, c.forgets);
    EXPECT_FALSE(pos.isJoint);
    // The mode flag outlives the forgetting; what deselects the target is isTwist and isNew.
    EXPECT_TRUE(pos.isPos);
    // Compares number, order, level and text together, so an extra or repeated line fails the row.
    EXPECT_EQ(Lines(logs.lines.begin(), logs.lines.end()), c.logs);
  }
}

TEST_F(FollowerIntake, CartesianJointAndVelocityCoordinates) {
  positionData pos;
  LogCapture logs;
  // The second argument is nullptr in the calls of this file, so the callback must not reach
  // through it on these paths.
  coordinateCallback(
      text(R"({"type":"cartesian","mode":"pos","value":{"x":0.4,"y":-0.2,"z":0.3,"rx":1,"ry":2,"rz":3}})"), nullptr,
      &pos, &counters);
  EXPECT_TRUE(pos.isTwist && pos.isPos && pos.isNew);
  EXPECT_FALSE(pos.isJoint || pos.isVel);
  EXPECT_DOUBLE_EQ(pos.twist.twist.linear.x, 0.4);
  EXPECT_DOUBLE_EQ(pos.twist.twist.linear.y, -0.2);
  EXPECT_DOUBLE_EQ(pos.twist.twist.linear.z, 0.3);
  EXPECT_DOUBLE_EQ(pos.twist.twist.angular.z, 3.0);
  // Kept with its header: the requests that follow must leave not only the values but also the
  // sequence number and stamp untouched.
  const geometry_msgs::TwistStamped target = pos.twist;

  // A velocity request only switches the flags: the stored target stays. Without a target
  // taken in (after a REALTIME start, say) it marks none as new.
  positionData fresh;
  coordinateCallback(text(R"({"type":"cartesian","mode":"vel"})"), nullptr, &fresh, &counters);
  EXPECT_TRUE(fresh.isTwist && fresh.isVel);
  EXPECT_FALSE(fresh.isNew);
  coordinateCallback(text(R"({"type":"joint","mode":"pos","value":{"J1":1,"J2":2,"J3":3,"J4":4,"J5":5,"J6":6}})"),
                     nullptr, &fresh, &counters);
  // A joint target does not set isNew either; of the calls in this test, a cartesian position
  // target is what sets it.
  EXPECT_FALSE(fresh.isNew);
  // A velocity request carries no value object, and that must not count as malformed: the log is
  // expected to be empty at the end.
  coordinateCallback(text(R"({"type":"cartesian","mode":"vel"})"), nullptr, &pos, &counters);
  EXPECT_TRUE(pos.isTwist && pos.isVel);
  EXPECT_FALSE(pos.isJoint || pos.isPos);
  EXPECT_EQ(pos.twist, target);

  coordinateCallback(text(R"({"type":"joint","mode":"pos","value":{"J1":1,"J2":2,"J3":3,"J4":4,"J5":5,"J6":6.5}})"),
                     nullptr, &pos, &counters);
  EXPECT_TRUE(pos.isJoint && pos.isPos);
  EXPECT_FALSE(pos.isTwist || pos.isVel);
  // An assertion rather than an expectation, because the next line indexes the first point.
  ASSERT_EQ(pos.joint.points.size(), 1u);
  // The joints are stored in the order J1 to J6. The 6.5 shows that fractions are kept, next to
  // whole numbers that JSON holds as integers.
  EXPECT_EQ(pos.joint.points[0].positions, (std::vector<double>{1, 2, 3, 4, 5, 6.5}));
  EXPECT_EQ(pos.twist, target);

  // An unknown mode leaves both mode flags; a new cartesian target replaces the old one.
  coordinateCallback(text(R"({"type":"cartesian","mode":"abs","value":{"x":9,"y":9,"z":9,"rx":0,"ry":0,"rz":0}})"),
                     nullptr, &pos, &counters);
  // isTwist follows the type, while isPos is left over from the joint request before. With the
  // mode unknown, the value of nines is not taken in.
  EXPECT_TRUE(pos.isTwist && pos.isPos);
  EXPECT_EQ(pos.twist, target);
  coordinateCallback(text(R"({"type":"cartesian","mode":"pos","value":{"x":0.5,"y":0,"z":0.2,"rx":0,"ry":0,"rz":0}})"),
                     nullptr, &pos, &counters);
  EXPECT_DOUBLE_EQ(pos.twist.twist.linear.x, 0.5);
  // The number goes up by one from the first target although velocity, joint and unknown-mode
  // requests came between: those use up no number of the cartesian targets.
  EXPECT_EQ(pos.twist.header.seq, target.header.seq + 1);
  EXPECT_TRUE(logs.lines.empty());
}

TEST_F(FollowerIntake, UnknownTypeSwitchesOnlyTheModeFlags) {
  positionData pos;
  // Starts as a cartesian velocity request, so that the check can tell the mode flags, which
  // switch to position, from the type flags, which stay.
  pos.isTwist = true;
  pos.isVel = true;
  LogCapture logs;
  coordinateCallback(text(R"({"type":"polar","mode":"pos","value":{"x":1,"y":2,"z":3,"rx":0,"ry":0,"rz":0}})"), nullptr,
                     &pos, &counters);
  EXPECT_TRUE(pos.isPos && pos.isTwist);
  EXPECT_FALSE(pos.isVel || pos.isJoint);
  EXPECT_EQ(pos.twist, geometry_msgs::TwistStamped());
  EXPECT_TRUE(pos.joint.points.empty());
  ASSERT_EQ(logs.lines.size(), 1u);
  EXPECT_EQ(logs.lines[0].first, ros::console::Level::Error);
  EXPECT_EQ(logs.lines[0].second, "Unknown coordinate type");
}

TEST_F(FollowerIntake, MalformedCoordinatesAreDroppedWithOneErrorNamingThem) {
  struct Case {
    const char* payload;
    // Type and mode are both read before a flag is switched, and the value comes after. A missing
    // type or a numeric mode thus leaves the flags false, while a bad value leaves them switched.
    bool isTwist, isJoint, isPos;  // flags switched before the failing read stay
  };
  // A target is taken whole or not at all, unlike the locks of a command: in the first row five of
  // the six coordinates can be read, yet nothing is stored because rz is missing. A number written
  // as a string is refused. The last row is cut short and holds a line break, for the check on the
  // log line.
  const Case cases[] = {
      {R"({"type":"cartesian","mode":"pos","value":{"x":0.4,"y":-0.2,"z":0.3,"rx":0,"ry":0}})", true, false, true},
      {R"({"type":"cartesian","mode":"pos","value":{"x":"0.4","y":-0.2,"z":0.3,"rx":0,"ry":0,"rz":0}})", true, false,
       true},
      {R"({"type":"cartesian","mode":"pos"})", true, false, true},
      {R"({"type":"joint","mode":"pos","value":{"J1":1,"J2":2,"J3":3,"J4":4,"J5":5}})", false, true, true},
      {R"({"type":"cartesian","mode":1})", false, false, false},
      {R"({"mode":"pos"})", false, false, false},
      {R"("cartesian")", false, false, false},
      {"{\"type\":\"cartesian\",\n\"mode\":\"pos\",", false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.payload);
    positionData pos;
    LogCapture logs;
    coordinateCallback(text(c.payload), nullptr, &pos, &counters);
    EXPECT_EQ(pos.isTwist, c.isTwist);
    EXPECT_EQ(pos.isJoint, c.isJoint);
    EXPECT_EQ(pos.isPos, c.isPos);
    // Matters with the flags left switched: without it the tick could take the old or empty target
    // for a fresh one.
    EXPECT_FALSE(pos.isNew);
    EXPECT_EQ(pos.twist, geometry_msgs::TwistStamped());
    EXPECT_TRUE(pos.joint.points.empty());
    ASSERT_EQ(logs.lines.size(), 1u);
    EXPECT_EQ(logs.lines[0].first, ros::console::Level::Error);
    // The line names the payload in its printable form.
    EXPECT_NE(logs.lines[0].second.find(velantor::payloadForLog(c.payload)), std::string::npos) << logs.lines[0].second;
    // The line break inside the last payload has to be made printable, so that one bad payload
    // stays one log line.
    EXPECT_EQ(logs.lines[0].second.find('\n'), std::string::npos);
  }
}

TEST_F(FollowerIntake, CoordinatesAreDroppedSilentlyWhileATickWorks) {
  positionData pos;
  // The flag that marks a tick at work. The callback has to test it before it reads anything: even
  // the unknown type in the second call gives no error line.
  pos.waitIK = true;
  LogCapture logs;
  coordinateCallback(text(R"({"type":"cartesian","mode":"pos","value":{"x":1,"y":2,"z":3,"rx":0,"ry":0,"rz":0}})"),
                     nullptr, &pos, &counters);
  coordinateCallback(text(R"({"type":"other","mode":"vel"})"), nullptr, &pos, &counters);
  EXPECT_FALSE(pos.isTwist || pos.isJoint || pos.isPos || pos.isVel);
  EXPECT_EQ(pos.twist, geometry_msgs::TwistStamped());
  EXPECT_TRUE(logs.lines.empty());
}

TEST(FollowerTrajectory, OnePointToThePositionsInHalfASecondCountingUpFromOne) {
  ros::Time::init();
  const std::vector<double> q = {0.1, -0.2, 0.3, -0.4, 0.5, -0.6};
  // Owned by the caller and passed by pointer. It is raised before use, so a count of 0 gives 1 on
  // the first message.
  uint32_t seq = 0;  // a follower's trajectory count at its start
  const trajectory_msgs::JointTrajectory first = composeTrjMessage(q, &seq);
  EXPECT_EQ(first.header.seq, 1u);
  EXPECT_EQ(first.header.frame_id, "");
  // The positions carry no names of their own, so this order has to be the order of q.
  EXPECT_EQ(first.joint_names, (std::vector<std::string>{"shoulder_pan_joint", "shoulder_lift_joint", "elbow_joint",
                                                         "wrist_1_joint", "wrist_2_joint", "wrist_3_joint"}));
  ASSERT_EQ(first.points.size(), 1u);
  EXPECT_EQ(first.points[0].positions, q);
  // Left empty, not filled with zeros: a zero velocity in a trajectory point would be a request to
  // arrive at rest.
  EXPECT_TRUE(first.points[0].velocities.empty() && first.points[0].accelerations.empty() &&
              first.points[0].effort.empty());
  EXPECT_EQ(first.points[0].time_from_start, ros::Duration(0.5));

  trajectory_msgs::JointTrajectory prev = first;
  for (int i = 0; i < 50; ++i) {
    // Alternates between zeros and q, so that values held over from the previous message would
    // show in the comparison after the loop.
    trajectory_msgs::JointTrajectory next = composeTrjMessage(i % 2 ? q : std::vector<double>(6, 0.0), &seq);
    EXPECT_EQ(next.header.seq, prev.header.seq + 1);
    // Not strictly greater, as two messages may be composed within one step of the clock.
    EXPECT_GE(next.header.stamp, prev.header.stamp);
    ASSERT_EQ(next.points.size(), 1u);
    EXPECT_EQ(next.joint_names, first.joint_names);
    prev = next;
  }
  // Same positions: only the sequence and the stamp differ.
  trajectory_msgs::JointTrajectory again = composeTrjMessage(q, &seq);
  again.header.seq = first.header.seq;
  again.header.stamp = first.header.stamp;
  // With number and stamp made equal, the whole message is compared, fields without a check of
  // their own included.
  EXPECT_EQ(again, first);
}

// A step the arm can make: the time from start stretches to the slowest joint's need, and the
// refusal rule looks at the joint that moves farthest.
TEST(FollowerStep, TimeStretchesToTheVelocityLimitsAndTheFarthestJointIsNamed) {
  // In the order of the arm's joints, base first. The lookups go by index, so a different order
  // would stretch the wrong steps.
  const std::vector<double> ur10 = {2.16, 2.16, 3.15, 3.2, 3.2, 3.2};  // rad/s, robot/ur10.urdf
  const std::vector<double> arm = {1.0, -1.0, 1.0, -1.0, -1.0, 0.0};
  // Gives the arm's position with the named joints moved by the given amounts, so that a row shows
  // the distance itself.
  auto moved = [&](const std::vector<std::pair<int, double>>& by) {
    std::vector<double> q = arm;
    for (const auto& b : by) q[b.first] += b.second;
    return q;
  };
  struct Case {
    const char* what;
    std::vector<double> to, limits;
    double duration;  // s
    int farthest;
    double distance;  // rad
  };
  // The duration is the largest distance divided by limit, but at least 0.5 s. Joint 1 needs 2.16
  // / 2.16 = 1 s and joint 4 needs 4.0 / 3.2 = 1.25 s, so 1.25 s is taken; 1.08 / 2.16 lands on
  // 0.5 exactly. Distance counts by size, whatever the direction. A limit of 0 means none, which
  // also avoids a division by zero. Without motion the farthest joint is index 0 at distance 0.
  const std::vector<Case> cases = {
      {"no motion", arm, ur10, 0.5, 0, 0.0},
      {"within every limit", moved({{0, 1.0}, {3, -1.5}}), ur10, 0.5, 3, 1.5},
      {"exactly the base joint's limit", moved({{0, 1.08}}), ur10, 0.5, 0, 1.08},
      {"the base joint 3.7 rad/s in 0.5 s", moved({{0, -1.85}}), ur10, 1.85 / 2.16, 0, 1.85},
      {"the slowest of two joints decides", moved({{1, 2.16}, {4, 4.0}}), ur10, 1.25, 4, 4.0},
      {"a half turn of the elbow", moved({{2, -3.15}}), ur10, 1.0, 2, 3.15},
      {"a joint without a limit does not stretch", moved({{5, 6.0}}), {2.16, 2.16, 3.15, 3.2, 3.2, 0.0}, 0.5, 5, 6.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_NEAR(stepDuration(arm, c.to, c.limits), c.duration, 1e-12);
    // Begins with a value no distance can have, so that an output left unwritten shows.
    double d = -1.0;
    EXPECT_EQ(farthestJoint(arm, c.to, &d), c.farthest);
    EXPECT_NEAR(d, c.distance, 1e-12);
  }
  double d = -1.0;
  // Six joints against two cannot be compared: the index is -1, and the distance is still written,
  // as 0.
  EXPECT_EQ(farthestJoint(arm, {1.0, 2.0}, &d), -1);
  EXPECT_EQ(d, 0.0);
}

TEST(FollowerArmState, OnlyCompleteFiniteArmStatesAreKept) {
  ros::Time::init();
  const std::vector<std::string>& names = armJointNames();
  // Builds a message and hands it over as the pointer to const that the callback takes.
  auto state = [](std::vector<std::string> n, std::vector<double> p) {
    sensor_msgs::JointState::Ptr m(new sensor_msgs::JointState);
    m->name = std::move(n);
    m->position = std::move(p);
    return sensor_msgs::JointState::ConstPtr(m);
  };
  // The same object goes through the rows below, so a message that is refused must leave the last
  // good positions in place.
  ArmFeedback arm;
  // In another order and with a joint of another machine: picked by name.
  jointStateCallback(state({"gripper", names[5], names[4], names[3], names[2], names[1], names[0]},
                           {9.0, 0.6, 0.5, 0.4, 0.3, 0.2, 0.1}),
                     &arm);
  ASSERT_TRUE(arm.is_known);
  // The message lists the joints backwards after the gripper, so names[0] belongs to 0.1. Taking
  // positions by index would put the gripper's 9.0 first.
  const std::vector<double> kept = {0.1, 0.2, 0.3, 0.4, 0.5, 0.6};
  EXPECT_EQ(arm.positions, kept);

  struct Case {
    const char* what;
    sensor_msgs::JointState::ConstPtr msg;
  };
  // The readable values are 1, which none of the kept positions is, so even a partial takeover
  // shows. The checks have to be done before the first position is written.
  const std::vector<Case> ignored = {
      {"an arm joint missing", state({names[0], names[1], names[2], names[3], names[4]}, {1, 1, 1, 1, 1})},
      {"fewer positions than names", state(names, {1, 1, 1})},
      {"a value that is not a number", state(names, {1, 1, std::nan(""), 1, 1, 1})},
      {"an infinite value", state(names, {1, 1, 1, 1, INFINITY, 1})},
  };
  for (const Case& c : ignored) {
    jointStateCallback(c.msg, &arm);
    EXPECT_EQ(arm.positions, kept) << c.what;
  }
  // Starting from nothing, an incomplete message must not mark the arm as known, or steps would be
  // measured from positions that were not received.
  ArmFeedback fresh;
  jointStateCallback(ignored[0].msg, &fresh);
  EXPECT_FALSE(fresh.is_known);
}
