// Coordinate and aux-state intake: modes, locks and their memory, and payloads that cannot be read.
#include <string>

#include <gtest/gtest.h>
#include <velantor_ros/node_config.h>
#include <velantor_ros/recorder/recorder.h>

#include "test_recorder_support.h"

using namespace velantor;

using velantor::test::recorder::LogCapture;
using velantor::test::recorder::text;
namespace lv = ros::console::levels;

namespace {

// The numbers go through std::to_string, which writes six decimals: 0.1 becomes 0.100000 and reads
// back as the same double. Test values with more than six decimals would be cut and fail the exact
// comparisons.
std::string cart(double x, double y, double z, double rx = 0, double ry = 0, double rz = 0) {
  return "{\"type\":\"cartesian\",\"mode\":\"pos\",\"value\":{\"x\":" + std::to_string(x) +
         ",\"y\":" + std::to_string(y) + ",\"z\":" + std::to_string(z) + ",\"rx\":" + std::to_string(rx) +
         ",\"ry\":" + std::to_string(ry) + ",\"rz\":" + std::to_string(rz) + "}}";
}

// Compares the linear part only; tests that care about rx, ry or rz check the angular part
// themselves.
void expectLinear(const geometry_msgs::TwistStamped& t, double x, double y, double z) {
  EXPECT_DOUBLE_EQ(t.twist.linear.x, x);
  EXPECT_DOUBLE_EQ(t.twist.linear.y, y);
  EXPECT_DOUBLE_EQ(t.twist.linear.z, z);
}

// GoogleTest builds a new fixture for each test, so flags, locks and lock memory never leak
// between tests. Both callbacks share the mode flags in is, but only coord reaches pos and intake,
// and only state reaches aux.
class Intake : public ::testing::Test {
 protected:
  // Without a running node, ros::Time::now() throws until this has been called.
  void SetUp() override { ros::Time::init(); }
  internalState is = initialInternalState();
  positionData pos;
  auxData aux;
  CoordinateIntake intake;  // lock memory and counters of this test, zero like at the node's start
  // A reference, not a copy, so each check sees the memory as the last message left it. It must
  // stay declared after intake, which it binds to.
  geometry_msgs::TwistStamped& mem = intake.twPoseMem;
  void coord(const std::string& s) { coordinateCallback(text(s), &is, &pos, &intake); }
  void state(const std::string& s) { stateCallback(text(s), &is, &aux); }
};

TEST_F(Intake, NothingIsTakenInUnlessRecordingOrRealtime) {
  // A preset entry tells a list that was left alone from one that was emptied or replaced.
  aux.digital = {{"keep", true}};
  LogCapture log;
  coord(cart(1, 2, 3));
  coord(R"({"type":"joint","mode":"pos","value":{"J1":1,"J2":2,"J3":3,"J4":4,"J5":5,"J6":6}})");
  coord(R"({"type":"cartesian","mode":"vel"})");
  coord(R"({"type":"spherical","mode":"pos"})");  // the type is not even checked
  state(R"({"digital":{"a":false}})");
  // States are not taken in, so one that cannot be read is dropped as silently.
  state("{oops");
  state(R"({"digital":5,"analog":{"a":"x"}})");
  EXPECT_FALSE(pos.isNew || pos.isTwist || pos.isJoint || pos.isPos || pos.isVel);
  expectLinear(pos.twist, 0, 0, 0);
  EXPECT_TRUE(pos.joint.points.empty());
  ASSERT_EQ(aux.digital.size(), 1u);
  EXPECT_EQ(aux.digital[0].first, "keep");
  EXPECT_TRUE(log.lines.empty());
  // Parsed all the same: a payload that cannot be read is reported in any mode.
  coord("{oops");
  EXPECT_EQ(log.at(lv::Error).size(), 1u);
}

TEST_F(Intake, LockedAxesKeepTheRememberedTarget) {
  is.isRecording = true;
  pos.lockZ = true;
  coord(cart(1, 2, 3, 0.1, 0.2, 0.3));
  // Nothing accepted before: the locked axis holds 0.
  expectLinear(pos.twist, 1, 2, 0);
  // lockZ holds only the linear z; the rotation about z has its own lock, lockRZ, and passes
  // through.
  EXPECT_DOUBLE_EQ(pos.twist.twist.angular.z, 0.3);
  EXPECT_TRUE(pos.isNew && pos.isTwist && pos.isPos);
  EXPECT_FALSE(pos.isJoint || pos.isVel);
  // The memory takes the target after locking, so z is remembered as 0 and not as the 3 that
  // arrived.
  expectLinear(mem, 1, 2, 0);

  pos.lockZ = false;
  coord(cart(4, 5, 6, 0.4, 0.5, 0.6));
  expectLinear(pos.twist, 4, 5, 6);
  // x and rz now repeat the previous accepted target, 4 and 0.6, while 7 and 0.9 from the next
  // message are ignored.
  pos.lockX = pos.lockRZ = true;
  is.isRecording = false;
  is.isRealtime = true;  // real-time intake locks the same way
  coord(cart(7, 8, 9, 0.7, 0.8, 0.9));
  expectLinear(pos.twist, 4, 8, 9);
  EXPECT_DOUBLE_EQ(pos.twist.twist.angular.x, 0.7);
  EXPECT_DOUBLE_EQ(pos.twist.twist.angular.z, 0.6);
  expectLinear(mem, 4, 8, 9);
  EXPECT_DOUBLE_EQ(mem.twist.angular.z, 0.6);
}

TEST_F(Intake, LockMemoryCarriesOverToTheNextPeriod) {
  rvizData rvd;
  fileData fd;
  // Works on the same is and pos as the coordinate intake, so the locks a command reads apply to
  // the next target.
  auto command = [&](const std::string& s) { commandCallback(text(s), &is, &pos, &rvd, &fd); };
  auto coordinate = [&](const std::string& s) { coordinateCallback(text(s), &is, &pos, &intake); };
  const std::string noLock = R"("lock":{"lx":false,"ly":false,"lz":false,"lrx":false,"lry":false,"lrz":false})";
  const std::string lockZ = R"("lock":{"lx":false,"ly":false,"lz":true,"lrx":false,"lry":false,"lrz":false})";
  command(R"({"command":"REALTIME","params":{"action":"start",)" + noLock + "}}");
  coordinate(cart(0.4, -0.2, 0.3));
  command(R"({"command":"REALTIME","params":{"action":"stop"}})");
  coordinate(cart(9, 9, 9));  // not taken in: the memory stays at the last accepted target
  command(R"({"command":"REALTIME","params":{"action":"start",)" + lockZ + "}}");
  coordinate(cart(0.5, 0.1, 0.9));
  // z is 0.3 from the first real-time period: neither the 9 sent while the mode was off nor the
  // 0.9 just received.
  expectLinear(pos.twist, 0.5, 0.1, 0.3);
}

TEST_F(Intake, VelJointAndUnknownCoordinates) {
  is.isRecording = true;
  coord(cart(1, 2, 3));
  // Cleared by hand here and below, so that a true flag afterwards can only come from the next
  // message.
  pos.isNew = false;

  coord(R"({"type":"cartesian","mode":"vel"})");  // no value needed
  EXPECT_TRUE(pos.isNew && pos.isVel && pos.isTwist);
  EXPECT_FALSE(pos.isPos);
  // A vel message switches the flags but leaves the target of the earlier pos message in place.
  expectLinear(pos.twist, 1, 2, 3);

  pos.isNew = false;
  coord(R"({"type":"joint","mode":"pos","value":{"J1":0.1,"J2":0.2,"J3":0.3,"J4":0.4,"J5":0.5,"J6":0.6}})");
  EXPECT_TRUE(pos.isNew && pos.isJoint && pos.isPos);
  EXPECT_FALSE(pos.isTwist || pos.isVel);
  ASSERT_EQ(pos.joint.points.size(), 1u);
  EXPECT_EQ(pos.joint.points[0].positions, (std::vector<double>{0.1, 0.2, 0.3, 0.4, 0.5, 0.6}));
  expectLinear(pos.twist, 1, 2, 3);

  coord(R"({"type":"joint","mode":"vel"})");
  EXPECT_TRUE(pos.isVel && !pos.isPos);
  EXPECT_EQ(pos.joint.points[0].positions[0], 0.1);

  // An unknown mode changes neither mode flag but still counts as new.
  pos.isNew = false;
  coord(R"({"type":"cartesian","mode":"acc"})");
  EXPECT_TRUE(pos.isNew && pos.isVel && !pos.isPos && pos.isTwist);

  LogCapture log;
  const positionData before = pos;
  pos.isNew = false;
  // The type is matched with its case, so the capital C makes it unknown. The empty value adds no
  // second error.
  coord(R"({"type":"Cartesian","mode":"pos","value":{}})");
  EXPECT_EQ(log.at(lv::Error), std::vector<std::string>{"Unknown coordinate type"});
  EXPECT_FALSE(pos.isNew);
  EXPECT_EQ(pos.isTwist, before.isTwist);
  EXPECT_EQ(pos.isVel, before.isVel);
}

TEST_F(Intake, CoordinatesThatCannotBeReadAreDropped) {
  is.isRecording = true;
  pos.lockY = true;
  coord(cart(1, 2, 3));
  coord(R"({"type":"joint","mode":"vel"})");  // flags now say joint / vel
  pos.isNew = false;
  const geometry_msgs::TwistStamped twistBefore = pos.twist;

  // The first four payloads fail at the document, the type or the mode. The last three fail inside
  // value, when type and mode have already been applied.
  struct Case {
    const char* payload;
    bool flagsSwitchedToCartesianPos;  // the reads before the failing one took effect
  } cases[] = {
      {"not json", false},
      {"[1,2]", false},
      {R"({"type":5,"mode":"pos"})", false},
      {R"({"type":"cartesian"})", false},
      {R"({"type":"cartesian","mode":"pos","value":{"x":9,"y":9,"z":9,"rx":0,"ry":0}})", true},
      {R"({"type":"cartesian","mode":"pos","value":{"x":"9","y":9,"z":9,"rx":0,"ry":0,"rz":0}})", true},
      {R"({"type":"cartesian","mode":"pos"})", true},
  };
  for (const Case& c : cases) {
    // Put back to joint / vel for each case, because a case that fails late leaves the flags
    // switched.
    pos.isTwist = false;
    pos.isJoint = true;
    pos.isPos = false;
    pos.isVel = true;
    LogCapture log;
    coord(c.payload);
    const auto errors = log.at(lv::Error);
    ASSERT_EQ(errors.size(), 1u) << c.payload;
    EXPECT_NE(errors[0].find(c.payload), std::string::npos) << errors[0];
    EXPECT_FALSE(pos.isNew) << c.payload;
    // The message comparison includes the header, so a changed stamp would fail here too.
    EXPECT_EQ(pos.twist, twistBefore) << c.payload;
    expectLinear(mem, 1, 0, 3);  // y was locked at the start value 0
    // True only when all four flags have switched; a partial switch counts as not switched.
    EXPECT_EQ(pos.isTwist && pos.isPos && !pos.isJoint && !pos.isVel, c.flagsSwitchedToCartesianPos) << c.payload;
  }
  // A joint target that cannot be read leaves the stored one alone.
  coord(R"({"type":"joint","mode":"pos","value":{"J1":1,"J2":2,"J3":3,"J4":4,"J5":5}})");
  // Five of six joints must not leave a partial point. The list was empty before, since the only
  // earlier joint message was a vel one without values.
  EXPECT_TRUE(pos.joint.points.empty());
  EXPECT_FALSE(pos.isNew);
}

TEST_F(Intake, StateReplacesBothListsInNameOrder) {
  is.isRecording = true;
  state(R"({"digital":{"valve":true,"pump":false},"analog":{"flow":300}})");
  // JSON objects are kept sorted by key, so the order in the payload is lost and pump comes before
  // valve.
  EXPECT_EQ(aux.digital, (std::vector<std::pair<std::string, bool>>{{"pump", false}, {"valve", true}}));
  EXPECT_EQ(aux.analog, (std::vector<std::pair<std::string, uint16_t>>{{"flow", 300}}));

  state(R"({"digital":{"DO2":true,"DO10":false},"analog":{}})");
  // Names compare character by character, not by number: DO10 sorts before DO2 because 1 is less
  // than 2.
  EXPECT_EQ(aux.digital, (std::vector<std::pair<std::string, bool>>{{"DO10", false}, {"DO2", true}}));
  EXPECT_TRUE(aux.analog.empty());

  is.isRecording = false;
  is.isRealtime = true;
  // A list missing from the message is emptied, not kept: the digital outputs from the message
  // before are gone.
  state(R"({"analog":{"b":true,"a":false,"c":7}})");  // booleans read as 0 or 1
  EXPECT_TRUE(aux.digital.empty());
  EXPECT_EQ(aux.analog, (std::vector<std::pair<std::string, uint16_t>>{{"a", 0}, {"b", 1}, {"c", 7}}));

  state("{}");
  EXPECT_TRUE(aux.digital.empty() && aux.analog.empty());
}

TEST_F(Intake, StatesThatCannotBeReadLeaveBothLists) {
  is.isRecording = true;
  state(R"({"digital":{"d":true},"analog":{"a":5}})");
  const auxData before = aux;
  // Several payloads carry a readable digital list with d turned to false and fail only in analog.
  // Storing digital before analog has been read would show up as a changed d. A number is no
  // digital value, although a boolean is accepted as an analog one.
  for (const char* payload : {
           "{\"digital\":",
           "\"state\"",
           R"({"digital":{"d":false,"e":1},"analog":{"a":6}})",
           R"({"digital":{"d":false},"analog":{"a":"6"}})",
           R"({"digital":{"d":false},"analog":{"a":null}})",
           R"({"digital":[true],"analog":{"a":6}})",
           R"({"digital":{"d":false},"analog":7})",
       }) {
    LogCapture log;
    state(payload);
    const auto errors = log.at(lv::Error);
    ASSERT_EQ(errors.size(), 1u) << payload;
    EXPECT_NE(errors[0].find(payload), std::string::npos) << errors[0];
    EXPECT_EQ(aux.digital, before.digital) << payload;
    EXPECT_EQ(aux.analog, before.analog) << payload;
  }
}

// The DEBUG echo of what arrived shows a state message with many outputs whole.
TEST_F(Intake, ReceivedPayloadsAreEchoedWhole) {
  // The level is global to the process, so it is set back to Info below before the checks;
  // otherwise later tests would run with DEBUG lines. Neither mode is on here, yet both payloads
  // are echoed.
  velantor::setPackageLoggerLevel(lv::Debug);
  std::string many = "{\"digital\":{";
  // DO0 to DO99 bring the message to 1324 characters, past the 1000 asserted below.
  for (int k = 0; k < 100; ++k) many += (k ? "," : "") + std::string("\"DO") + std::to_string(k) + "\":false";
  many += "},\"analog\":{\"AO1\":300}}";
  ASSERT_GT(many.size(), 1000u);
  // Trailing blanks are valid JSON whitespace: they lengthen the payload without making it
  // unreadable, and the echo must keep them.
  const std::string coordinate = cart(0.1, 0.2, 0.3) + std::string(2000, ' ');
  velantor::test::LogCapture log;
  state(many);
  coord(coordinate);
  velantor::setPackageLoggerLevel(lv::Info);
  std::vector<std::string> debug;
  for (const auto& l : log.lines)
    if (l.first == lv::Debug) debug.push_back(l.second);
  EXPECT_EQ(debug, (std::vector<std::string>{"Received aux I/O State Update: [" + many + "]",
                                             "Received coordinate: [" + coordinate + "]"}));
}

TEST_F(Intake, AnalogValuesAreRoundedAndClampedWithAWarning) {
  is.isRecording = true;
  struct Case {
    // Pasted unquoted into the payload, so the spelling decides whether the parser sees an integer
    // or a floating-point number.
    const char* value;
    uint16_t stored;
    // True whenever the stored number differs from the one sent: 65535.4 is stored as 65535 and
    // warns, while 12.0 equals 12 and does not. The largest 64-bit unsigned value must clamp to
    // 65535; read as a signed number it would be -1 and end at 0.
    bool warned;
  } cases[] = {
      {"0", 0, false},
      {"65535", 65535, false},
      {"12.0", 12, false},
      {"-5", 0, true},
      {"70000", 65535, true},
      {"300.4", 300, true},
      {"300.5", 301, true},
      {"-0.4", 0, true},
      {"1e30", 65535, true},
      {"65535.4", 65535, true},
      {"18446744073709551615", 65535, true},
  };
  for (const Case& c : cases) {
    LogCapture log;
    state(std::string("{\"analog\":{\"ch\":") + c.value + "}}");
    ASSERT_EQ(aux.analog.size(), 1u) << c.value;
    EXPECT_EQ(aux.analog[0].second, c.stored) << c.value;
    EXPECT_EQ(log.at(lv::Warn).size(), c.warned ? 1u : 0u) << c.value;
    EXPECT_TRUE(log.at(lv::Error).empty()) << c.value;
  }
}

}  // namespace
