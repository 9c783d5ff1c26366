// The feedback node's payloads, the modes it reads from the recorder's and the follower's log
// lines, and when its status counts as changed.
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <rosgraph_msgs/Log.h>
#include <velantor_ros/feedback/feedback.h>

namespace {

using nlohmann::json;
using namespace velantor::feedback;

// Builds the rotation as Rz(yaw) * Ry(pitch) * Rx(roll), so roll acts first. toolPose has to take
// the angles out in this same order, or the rebuilt rotations below would differ.
Eigen::Isometry3d poseOf(double roll, double pitch, double yaw,
                         const Eigen::Vector3d& at = Eigen::Vector3d(0.6, 0, 0.4)) {
  Eigen::Isometry3d t = Eigen::Isometry3d::Identity();
  t.linear() = (Eigen::AngleAxisd(yaw, Eigen::Vector3d::UnitZ()) * Eigen::AngleAxisd(pitch, Eigen::Vector3d::UnitY()) *
                Eigen::AngleAxisd(roll, Eigen::Vector3d::UnitX()))
                   .toRotationMatrix();
  t.translation() = at;
  return t;
}

// Roll, pitch and yaw give back the rotation they were taken from, also pitched straight up or
// down, where the tool orientation of the cell (roll 0, pitch π/2, yaw π/2) comes out as it is
// written rather than as noise in roll and yaw.
TEST(FeedbackPose, RollPitchYawRebuildTheRotation) {
  struct Case {
    double roll, pitch, yaw;
  };
  // At pitch ±π/2 roll and yaw turn about the same axis, and many pairs give one rotation: {0.4,
  // π/2, 1.0} equals roll 0, yaw 0.6, since just yaw minus roll counts there. The last row sits
  // 1e-9 short of the pole, where a plain arctangent would divide up near-zero terms.
  const Case cases[] = {{0.0, 0.0, 0.0},
                        {0.3, -0.4, 2.0},
                        {-2.5, 1.2, -0.7},
                        {0.0, M_PI / 2, M_PI / 2},
                        {0.4, M_PI / 2, 1.0},
                        {0.4, -M_PI / 2, 1.0},
                        {0.0, M_PI / 2 - 1e-9, M_PI / 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "rpy " << c.roll << " " << c.pitch << " " << c.yaw);
    const Eigen::Isometry3d t = poseOf(c.roll, c.pitch, c.yaw);
    const ToolPose p = toolPose(t);
    EXPECT_DOUBLE_EQ(p.x, 0.6);
    EXPECT_DOUBLE_EQ(p.z, 0.4);
    const Eigen::Matrix3d back = poseOf(p.rx, p.ry, p.rz).linear();
    // The product is the rotation left over between the two; its angle is 0 when they agree. This
    // compares orientations, not angles, so it also holds at the poles, where toolPose may answer
    // with other angles than the row's.
    EXPECT_LT(Eigen::AngleAxisd(back.transpose() * t.linear()).angle(), 1e-9);
  }
  // At the pole the split between roll and yaw is a choice, and this fixes it: roll comes out as 0
  // and yaw takes the whole turn.
  const ToolPose down = toolPose(poseOf(0.0, M_PI / 2, M_PI / 2));
  EXPECT_NEAR(down.rx, 0.0, 1e-12);
  EXPECT_NEAR(down.ry, M_PI / 2, 1e-12);
  EXPECT_NEAR(down.rz, M_PI / 2, 1e-12);
  // Away from the poles, with pitch inside ±π/2, the three angles are unique, so they can be
  // compared directly.
  const ToolPose generic = toolPose(poseOf(0.3, -0.4, 2.0));
  EXPECT_NEAR(generic.rx, 0.3, 1e-12);
  EXPECT_NEAR(generic.ry, -0.4, 1e-12);
  EXPECT_NEAR(generic.rz, 2.0, 1e-12);
}

TEST(FeedbackPayload, PositionIsACoordinateOfTheInboundSchemaWithSourceFrameAndStamp) {
  // rx is left at its default, which the check on rx below expects to be 0.
  ToolPose p;
  p.x = 0.6000004;
  p.y = -0.0000001;
  p.z = 0.4;
  p.ry = 1.5707963;
  p.rz = 1.5707963;
  // json::parse throws on malformed text, so parsing already proves the payload is valid JSON.
  const json j = json::parse(positionPayload(p, "world", 1735900000.123));
  EXPECT_EQ(j.at("source"), "velantor_feedback");
  EXPECT_EQ(j.at("type"), "cartesian");
  EXPECT_EQ(j.at("mode"), "pos");
  EXPECT_EQ(j.at("frame"), "world");
  EXPECT_DOUBLE_EQ(j.at("stamp").get<double>(), 1735900000.123);
  const json& v = j.at("value");
  // The size check catches an extra key, which the lookups by name would pass over.
  EXPECT_EQ(v.size(), 6u);
  EXPECT_DOUBLE_EQ(v.at("x").get<double>(), 0.6);  // micrometres
  EXPECT_DOUBLE_EQ(v.at("y").get<double>(), 0.0);
  EXPECT_DOUBLE_EQ(v.at("rx").get<double>(), 0.0);
  EXPECT_DOUBLE_EQ(v.at("ry").get<double>(), 1.570796);

  // The text reads as the micrometres it holds, not as the nearest binary fraction's digits.
  p.y = -0.05;
  p.z = 0.4000001;
  // The search is on the raw text because parsing would hide a tail of digits: -0.05 and its long
  // binary expansion read back as the same double. The comma and the brace pin where the number
  // ends, and with it the key order: z closes the value object.
  const std::string text = positionPayload(p, "world", 1.0);
  EXPECT_NE(text.find("\"y\":-0.05,"), std::string::npos) << text;
  EXPECT_NE(text.find("\"z\":0.4}"), std::string::npos) << text;

  // A pose that is not finite is not published.
  p.y = std::nan("");
  // One bad coordinate is enough to hold back the whole pose. JSON has no NaN, and the library
  // would write it as null.
  EXPECT_EQ(positionPayload(p, "world", 1.0), "");
}

TEST(FeedbackPayload, EventsCarryNodeLevelTextAndStampAndAnyTextGivesValidJson) {
  const json j = json::parse(eventPayload("velantor_recorder", "WARN", "Real-time following is on", 12.5));
  EXPECT_EQ(j.at("source"), "velantor_feedback");
  // An event must not carry the key that commandCallback dispatches on.
  EXPECT_FALSE(j.contains("command"));
  const json& e = j.at("event");
  EXPECT_EQ(e.at("node"), "velantor_recorder");
  EXPECT_EQ(e.at("level"), "WARN");
  EXPECT_EQ(e.at("text"), "Real-time following is on");
  EXPECT_DOUBLE_EQ(e.at("stamp").get<double>(), 12.5);

  // A log line holding bytes that are not UTF-8 (a refused name echoed) still gives a payload.
  const std::string text = eventPayload("velantor_recorder", "ERROR", "Path [\xff\xfe] \"x\"\n", 1.0);
  const json bad = json::parse(text);
  EXPECT_EQ(bad.at("event").at("text"), "Path [\xEF\xBF\xBD\xEF\xBF\xBD] \"x\"\n");
}

TEST(FeedbackPayload, LevelsAndPackageNodes) {
  // A null name marks a level that gives no event name. The ROS levels are single bits (1, 2, 4,
  // 8, 16), so 3 is none of them.
  EXPECT_EQ(levelName(rosgraph_msgs::Log::DEBUG), nullptr);
  EXPECT_STREQ(levelName(rosgraph_msgs::Log::INFO), "INFO");
  EXPECT_STREQ(levelName(rosgraph_msgs::Log::WARN), "WARN");
  EXPECT_STREQ(levelName(rosgraph_msgs::Log::ERROR), "ERROR");
  EXPECT_STREQ(levelName(rosgraph_msgs::Log::FATAL), "FATAL");
  EXPECT_EQ(levelName(3), nullptr);

  // The last segment of the name decides, by its prefix: a namespace in front does no harm, and a
  // namespace called velantor does not make robot_state_publisher one of the package's nodes.
  EXPECT_TRUE(isPackageNode("/velantor_recorder"));
  EXPECT_TRUE(isPackageNode("/cell2/velantor_feedback"));
  EXPECT_TRUE(isPackageNode("/velantor_arm_pose_12345_678"));
  EXPECT_FALSE(isPackageNode("/move_group"));
  EXPECT_FALSE(isPackageNode("/velantor/robot_state_publisher"));
  EXPECT_FALSE(isPackageNode("/rosout"));
  EXPECT_EQ(eventNodeName("/velantor_recorder"), "velantor_recorder");
  // Just the leading slash goes; the namespace stays, so that equal nodes of two cells can be told
  // apart.
  EXPECT_EQ(eventNodeName("/cell2/velantor_relay"), "cell2/velantor_relay");
}

TEST(FeedbackPayload, StatusShowsNodesArmModesAndAnUnknownFollowerAsNull) {
  // following is left unset here. It is an optional, and its empty state has to reach the reader
  // as null, apart from false.
  CellStatus s;
  s.nodes = {
      {"velantor_recorder", true}, {"velantor_follower", false}, {"velantor_relay", true}, {"velantor_feedback", true}};
  s.arm_known = true;
  s.recorder = {"playing", "glue1", 4, 10};
  json j = json::parse(statusPayload(s, 5.5));
  EXPECT_EQ(j.at("source"), "velantor_feedback");
  const json& st = j.at("status");
  EXPECT_DOUBLE_EQ(st.at("stamp").get<double>(), 5.5);
  EXPECT_EQ(st.at("nodes"), json({{"velantor_recorder", true},
                                  {"velantor_follower", false},
                                  {"velantor_relay", true},
                                  {"velantor_feedback", true}}));
  EXPECT_EQ(st.at("arm"), json({{"known", true}}));
  EXPECT_EQ(st.at("recorder"), json({{"mode", "playing"}, {"path", "glue1"}, {"point", 4}, {"points", 10}}));
  EXPECT_TRUE(st.at("follower").at("following").is_null());

  s.following = false;
  j = json::parse(statusPayload(s, 5.5));
  EXPECT_EQ(j.at("status").at("follower").at("following"), false);
}

// One step of a run of recorder lines: the line, and the status after it.
struct Step {
  std::string line;
  RecorderStatus after;
};

void run(const std::vector<Step>& steps) {
  RecorderModes modes;
  EXPECT_EQ(modes.status(), RecorderStatus());
  for (std::size_t k = 0; k < steps.size(); ++k) {
    SCOPED_TRACE(testing::Message() << "step " << k << ": " << steps[k].line);
    // Copied before the line is taken, so that the return value of take can be checked against a
    // real difference. A line that is understood but leaves the status as it was must return
    // false.
    const RecorderStatus before = modes.status();
    const bool changed = modes.take(steps[k].line);
    const RecorderStatus s = modes.status();
    EXPECT_EQ(s.mode, steps[k].after.mode);
    EXPECT_EQ(s.path, steps[k].after.path);
    EXPECT_EQ(s.point, steps[k].after.point);
    EXPECT_EQ(s.points, steps[k].after.points);
    EXPECT_EQ(changed, s != before);
  }
}

const RecorderStatus kIdle{"idle", "", 0, 0};
const RecorderStatus kUnknown{"unknown", "", 0, 0};

// Before the first telling line the recorder may be in any mode, so the status stays unknown
// rather than idle. A command echoed in a line must not be read as a mode.
TEST(FeedbackRecorderModes, UnknownUntilALineSaysAndLinesOfNoModeChangeNothing) {
  run({{"Received command: [{\"command\":\"PING\"}]", kUnknown},
       {"Unknown command: PING", kUnknown},
       {"Recorder Node Started", kIdle},
       {"Locked axes hold where the arm's tool stands: (0.6000, 0.0000, 0.4000)", kIdle}});
}

TEST(FeedbackRecorderModes, Recording) {
  // While recording, the point and the number of points are the same count, here 4. The refused
  // [fb2] in that line must not replace fb1. Saving clears the name and the counts, so the 5 is
  // not kept. A name runs up to the closing words of the line, not to the first bracket: "[a] b]
  // started" gives "a] b".
  run({{"Recorder Node Started", kIdle},
       {"Path [old] loaded: 7 points", {"idle", "old", 0, 7}},
       // A recording drops the loaded path.
       {"Recording of [fb1] started", {"recording", "fb1", 0, 0}},
       {"Recording of [fb1] in progress (4 points): RECORD/start of [fb2] refused; send RECORD/stop first",
        {"recording", "fb1", 4, 4}},
       {"Recording of [fb1] saved: 5 points", kIdle},
       // A name that holds the line's own brackets.
       {"Recording of [a] b] started", {"recording", "a] b", 0, 0}},
       {"Record Vector is empty, cannot save file", kIdle},
       {"Recording of [c] started", {"recording", "c", 0, 0}},
       {"Real-time mode on: coordinates and aux states are taken in (locked axes: none); the recording in progress "
        "ended without saving",
        {"realtime", "", 0, 0}},
       {"Real-time mode off", kIdle}});
}

TEST(FeedbackRecorderModes, PlaybackStoppedResumedAndEnded) {
  // The point counts the points already executed. A resume line names the next one, so "resuming
  // at point 5" gives 4, and "first [4] datapoints" gives 4 as well. The total of 10 comes from
  // the load line and is carried through playback; the move to the start leaves the point at 0.
  run({{"Path [glue1] loaded: 10 points", {"idle", "glue1", 0, 10}},
       {"Start Play file: [glue1]", {"playing", "glue1", 0, 10}},
       {"Moving to the start of [glue1]: point 1 at (0.6000, 0.0000, 0.4000), 12.0 mm from the tool",
        {"playing", "glue1", 0, 10}},
       {"Finished executing first [4] datapoints, execute: 1", {"playing", "glue1", 4, 10}},
       // PLAY/stop closes the pair.
       {"Playback of [glue1] stopped after group 1 at point 4 of 10", kIdle},
       {"Path [glue1] loaded: 10 points", {"idle", "glue1", 0, 10}},
       {"Playback of [glue1] resuming at point 5 of 10", {"playing", "glue1", 4, 10}},
       {"Finished executing first [10] datapoints, execute: 1", {"playing", "glue1", 10, 10}},
       {"Stop Play file: [glue1]", kIdle}});
}

TEST(FeedbackRecorderModes, PlaybackHaltedOrEndedByOtherCommands) {
  // What a start line gives with p loaded. It sets the point back to 0 even after a halt at 4;
  // going on from 4 takes a resuming line.
  const RecorderStatus playing{"playing", "p", 0, 10};
  // Two kinds of ending are told apart. A halt leaves the path open and keeps name and counts, and
  // real-time mode laid over it keeps them too, so switching it off returns to idle at 4 of 10.
  // Closing the file, or finding none loaded, clears them.
  run({{"Path [p] loaded: 10 points", {"idle", "p", 0, 10}},
       {"Start Play file: [p]", playing},
       {"Finished executing first [4] datapoints, execute: -4", {"playing", "p", 4, 10}},
       // A failure halts playback; the pair stays open where it resumes.
       {"Playback of [p] stopped: the execution of group 2 (points 5 to 8, rows N4 to N7) failed (execute: -4). Mend "
        "the cause and PLAY again to resume at point 5",
        {"idle", "p", 4, 10}},
       {"Playback of [p] resuming at point 5 of 10", {"playing", "p", 4, 10}},
       // A command that cannot be read halts it too; following was turned on by it.
       {"Command not carried out: playback of [p] halted after group 2 at point 8 of 10, the path stays open; "
        "real-time following is on: the follower turns it on before it reads the lock object",
        {"realtime", "p", 4, 10}},
       {"Real-time mode off", {"idle", "p", 4, 10}},
       {"Start Play file: [p]", playing},
       {"Playback stopped: recording started", {"idle", "p", 0, 10}},
       {"Start Play file: [p]", playing},
       {"Path file closed: [p]; display cleared", kIdle},
       {"Path [p] loaded: 10 points", {"idle", "p", 0, 10}},
       {"Start Play file: [p]", playing},
       {"No path file loaded, playback ended", kIdle}});
}

TEST(FeedbackRecorderModes, ForgottenWhenTheRecorderGoes) {
  RecorderModes modes;
  modes.take("Recorder Node Started");
  modes.take("Start Play file: [p]");
  // Forgetting leads back to unknown, not to idle, and drops the path as well: what a recorder
  // said before it went tells nothing about the next one.
  modes.forget();
  EXPECT_EQ(modes.status(), kUnknown);
}

TEST(FeedbackFollowerModes, FollowingFromTheFollowersLines) {
  struct Case {
    const char* line;
    std::optional<bool> after;
    bool changed;
  };
  // One FollowerModes object runs through the rows, so their order matters. The start line changes
  // unknown to off, which counts as a change although nothing was following. The warning about an
  // unreadable lock object still means on, and a restart while on gives off.
  const Case cases[] = {
      {"Unknown command: PING", std::nullopt, false},
      {"Follower Node Started", false, true},
      {"Real-time following on, locked axes: [x, rz]; waiting for a new target", true, true},
      {"Locked axes hold where the arm stands: x 0.6000 m", true, false},
      {"Real-time following off", false, true},
      {"Real-time following on, but the lock object could not be read whole; locked axes: [x]", true, true},
      {"Follower Node Started", false, true},
  };
  FollowerModes modes;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(modes.take(c.line), c.changed);
    EXPECT_EQ(modes.following(), c.after);
  }
  modes.forget();
  EXPECT_EQ(modes.following(), std::nullopt);
}

// A burst goes out whole; beyond it events go out at the rate, and the rest are counted.
TEST(FeedbackEventBudget, BurstThenRateAndTheDroppedCounted) {
  // A rate of 10 events a second and a burst of 3. The budget starts full, so three of the five
  // calls at the same instant pass and two are dropped.
  EventBudget budget(10.0, 3.0);
  int sent = 0;
  for (int k = 0; k < 5; ++k) sent += budget.take(100.0);
  EXPECT_EQ(sent, 3);
  EXPECT_EQ(budget.takeDropped(), 2u);
  // Reading the count resets it, so that a drop is reported once.
  EXPECT_EQ(budget.takeDropped(), 0u);
  // 0.25 s later: 2.5 more.
  sent = 0;
  for (int k = 0; k < 5; ++k) sent += budget.take(100.25);
  // 0.25 s at 10 a second adds 2.5 to an empty budget: two whole events pass and the half is not
  // enough for a third.
  EXPECT_EQ(sent, 2);
  // A long pause refills it up to the burst only; a clock going back gives nothing.
  sent = 0;
  for (int k = 0; k < 10; ++k) sent += budget.take(200.0);
  // Nearly 100 s would add close to 1000, but the budget is capped at 3.
  EXPECT_EQ(sent, 3);
  EXPECT_FALSE(budget.take(150.0));
}

TEST(FeedbackStatusChange, OnlyADifferentStatusCountsAsAChange) {
  StatusChange change;
  CellStatus s;
  s.nodes = {{"velantor_recorder", false}};
  // The first status counts whatever it holds, as there is none to compare it with.
  EXPECT_TRUE(change.take(s));  // the first
  EXPECT_FALSE(change.take(s));
  s.nodes["velantor_recorder"] = true;
  EXPECT_TRUE(change.take(s));
  s.arm_known = true;
  EXPECT_TRUE(change.take(s));
  // The progress of a playback alone is a change, with mode and path as they were.
  s.recorder.point = 3;
  EXPECT_TRUE(change.take(s));
  EXPECT_FALSE(change.take(s));
  // Comparing as plain booleans would miss this step, since an empty optional and false both mean
  // "not on" there.
  s.following = false;  // from unknown to off
  EXPECT_TRUE(change.take(s));
  s.following = true;
  EXPECT_TRUE(change.take(s));
  EXPECT_FALSE(change.take(s));
}

}  // namespace
