// Malformed payloads against the readers of the recorder and the follower: each one is dropped
// with exactly one ERROR, and the records the programs keep are left exactly as they were (the
// lock memory, isNew and the recorder's mode flags are not visible from outside the process),
// and the two nodes agree on whether following is on after any command text.
#include <string>

#include <gtest/gtest.h>
#include <velantor_ros/follower/follower.h>
#include <velantor_ros/node_config.h>
#include <velantor_ros/payload.h>
#include <velantor_ros/recorder/recorder.h>

#include "../integration/badinput_payloads.h"
#include "test_recorder_support.h"
#include "velantor_log_capture.h"
#include "velantor_path_store.h"

using namespace velantor;

using velantor::test::recorder::LogCapture;
using velantor::test::recorder::text;
namespace lv = ros::console::levels;

namespace {

// A target and a joint point no payload of the tables carries.
positionData knownPosition() {
  positionData pos;
  pos.twist.header.seq = 7;
  pos.twist.twist.linear.x = 0.1;
  pos.twist.twist.linear.y = -0.2;
  pos.twist.twist.linear.z = 0.3;
  pos.twist.twist.angular.z = 0.4;
  pos.joint.joint_names = {"j"};
  pos.joint.points.resize(1);
  pos.joint.points[0].positions = {0.5, 0.5, 0.5, 0.5, 0.5, 0.5};
  pos.lockX = pos.lockY = pos.lockZ = pos.lockRX = pos.lockRY = pos.lockRZ = true;
  return pos;
}

void expectSameTargets(const positionData& a, const positionData& b) {
  EXPECT_EQ(a.twist, b.twist);
  EXPECT_EQ(a.joint, b.joint);
  EXPECT_EQ(a.isNew, b.isNew);
  EXPECT_EQ(a.isFirst, b.isFirst);
}

void expectSameLocks(const positionData& a, const positionData& b) {
  EXPECT_EQ(a.lockX, b.lockX);
  EXPECT_EQ(a.lockY, b.lockY);
  EXPECT_EQ(a.lockZ, b.lockZ);
  EXPECT_EQ(a.lockRX, b.lockRX);
  EXPECT_EQ(a.lockRY, b.lockRY);
  EXPECT_EQ(a.lockRZ, b.lockRZ);
}

void expectOneError(const LogCapture& log, const std::string& prefix) {
  const auto errors = log.at(lv::Error);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].rfind(prefix, 0), 0u) << errors[0].substr(0, 300);
  // One line, of a bounded length, whatever the payload held.
  EXPECT_EQ(errors[0].find('\n'), std::string::npos);
  EXPECT_LT(errors[0].size(), 2000u);
}

class BadInput : public ::testing::Test {
 protected:
  void SetUp() override { ros::Time::init(); }
};

TEST_F(BadInput, RecorderDropsEveryMalformedCoordinate) {
  for (const auto& p : velantor::test::badinput::coordinates()) {
    SCOPED_TRACE(p.what);
    internalState is = initialInternalState();
    is.isRecording = true;
    positionData pos = knownPosition();
    CoordinateIntake intake;
    intake.twPoseMem = pos.twist;
    const positionData before = pos;
    const geometry_msgs::TwistStamped memBefore = intake.twPoseMem;
    LogCapture log;
    coordinateCallback(text(p.text), &is, &pos, &intake);
    expectSameTargets(pos, before);
    EXPECT_EQ(intake.twPoseMem, memBefore);
    EXPECT_TRUE(is.isRecording && is.isRunning);
    expectOneError(log, "Dropped coordinate that cannot be read: [");
  }
}

TEST_F(BadInput, RecorderDropsEveryMalformedStateWhole) {
  for (const auto& p : velantor::test::badinput::states()) {
    SCOPED_TRACE(p.what);
    internalState is = initialInternalState();
    is.isRealtime = true;
    auxData aux;
    aux.digital = {{"DO1", true}, {"DO2", false}};
    aux.analog = {{"AO1", 300}};
    LogCapture log;
    stateCallback(text(p.text), &is, &aux);
    EXPECT_EQ(aux.digital, (std::vector<std::pair<std::string, bool>>{{"DO1", true}, {"DO2", false}}));
    EXPECT_EQ(aux.analog, (std::vector<std::pair<std::string, uint16_t>>{{"AO1", 300}}));
    expectOneError(log, "Dropped aux I/O state that cannot be read: [");
  }
}

// The recorder keeps following on, as the follower does for the same texts, and ends playback.
TEST_F(BadInput, RecorderFailsEveryMalformedCommandAndKeepsFollowing) {
  for (const auto& p : velantor::test::badinput::commands()) {
    SCOPED_TRACE(p.what);
    internalState is = initialInternalState();
    is.isRealtime = true;
    is.isPlaying = true;
    positionData pos = knownPosition();
    const positionData before = pos;
    rvizData rvd;
    fileData fd;
    LogCapture log;
    commandCallback(text(p.text), &is, &pos, &rvd, &fd);
    EXPECT_TRUE(is.isRunning && is.isRealtime);
    EXPECT_FALSE(is.isPlaying || is.isRecording || is.isFileOpen);
    expectSameTargets(pos, before);
    expectSameLocks(pos, before);
    expectOneError(log, "Failed to parse command: [");
  }
}

TEST_F(BadInput, FollowerDropsEveryMalformedCoordinate) {
  for (const auto& p : velantor::test::badinput::coordinates()) {
    SCOPED_TRACE(p.what);
    positionData pos = knownPosition();
    const positionData before = pos;
    LogCapture log;
    ConversionCounters counters;
    velantor::follower::coordinateCallback(text(p.text), nullptr, &pos, &counters);
    expectSameTargets(pos, before);
    expectOneError(log, "Dropped coordinate: [");
  }
}

TEST_F(BadInput, FollowerFailsEveryMalformedCommandAndKeepsFollowing) {
  for (const auto& p : velantor::test::badinput::commands()) {
    SCOPED_TRACE(p.what);
    internalState is = initialInternalState();
    is.isRealtime = true;
    positionData pos = knownPosition();
    const positionData before = pos;
    LogCapture log;
    velantor::follower::commandCallback(text(p.text), &is, &pos);
    EXPECT_TRUE(is.isRunning && is.isRealtime);
    expectSameTargets(pos, before);
    expectSameLocks(pos, before);
    expectOneError(log, "Failed to parse command!");
  }
}

// The two nodes share one command stream and must always agree on whether following is on: the
// recorder refuses a replay while the follower drives the arm. Every text, well formed or not,
// from each mode of the recorder with following off and on, then all texts in a row.
TEST_F(BadInput, RecorderAndFollowerAgreeOnFollowing) {
  const std::string lock = R"({"lx":false,"ly":false,"lz":false,"lrx":false,"lry":false,"lrz":false})";
  std::vector<std::string> texts = {
      R"({"command":"REALTIME","params":{"action":"start","lock":)" + lock + "}}",
      R"({"command":"REALTIME","params":{"action":"stop"}})",
      R"({"command":"REALTIME","params":{"action":"pause"}})",
      R"({"command":"REALTIME","params":{"action":"start","lock":{"lx":true,"ly":1}}})",
      R"({"command":"REALTIME","params":{"action":"start","lock":)" + lock + R"(,"metadata":5}})",
      R"({"command":"REALTIME","params":{"action":"stop","lock":5}})",
      R"({"command":"realtime","params":{"action":"start","lock":)" + lock + "}}",
      R"({"command":"RECORD","params":{"action":"start","lock":)" + lock +
          R"(,"metadata":{"name":"agree","code":"C","ds":0.05,"dt":1.0}}})",
      R"({"command":"RECORD","params":{"action":"stop"}})",
      R"({"command":"RECORD","params":{"action":"start","lock":{"lx":1}}})",
      R"({"command":"PLAY","params":{"action":"start","metadata":{"name":"nothing"}}})",
      R"({"command":"PLAY","params":{"action":"start","metadata":{"name":"nothing","from_start":"yes"}}})",
      R"({"command":"PLAY","params":{"action":"stop"}})",
      R"({"command":"PLAY"})",
      R"({"command":"OPEN","params":{"action":"open","metadata":{"name":"nothing","plot":"yes"}}})",
      R"({"command":"OPEN","params":{"action":"close"}})",
      R"({"command":"HALT","params":{"action":"start"}})",
  };
  for (const auto& p : velantor::test::badinput::commands()) texts.push_back(p.text);

  velantor::test::recorder::TempDir tmp;
  struct Recorder {
    internalState is = initialInternalState();
    positionData pos;
    rvizData rvd;
    fileData fd;
    std::vector<pointRecord> records, plays;
  } rec;
  velantor::test::makePathStore(tmp.path, VELANTOR_SOURCE_DIR, rec.fd, rec.records, rec.plays);
  internalState fol = initialInternalState();
  positionData folPos;
  auto feed = [&](const std::string& t) {
    commandCallback(text(t), &rec.is, &rec.pos, &rec.rvd, &rec.fd);
    velantor::follower::commandCallback(text(t), &fol, &folPos);
    return rec.is.isRealtime == fol.isRealtime;
  };

  const char* const modes[] = {"idle", "recording", "playing"};
  for (bool following : {false, true}) {
    for (const char* mode : modes) {
      for (const std::string& t : texts) {
        rec.is = initialInternalState();
        rec.is.isRecording = mode == std::string("recording");
        rec.is.isPlaying = mode == std::string("playing");
        rec.is.isRealtime = fol.isRealtime = following;
        EXPECT_TRUE(feed(t)) << "following " << following << ", " << mode << ": " << velantor::payloadForLog(t, 200)
                             << ": recorder " << rec.is.isRealtime;
      }
    }
  }
  rec.is = initialInternalState();
  fol = initialInternalState();
  for (int pass = 0; pass < 2; ++pass)
    for (const std::string& t : texts) EXPECT_TRUE(feed(t)) << "in a row: " << velantor::payloadForLog(t, 200);
}

// Nesting at the depth a payload may reasonably have still parses; the refusal is a JSON error.
TEST_F(BadInput, NestingIsRefusedOnlyFarBeyondAnyPayload) {
  EXPECT_NO_THROW(velantor::parseObject("{\"a\":" + velantor::test::badinput::deepArray(60) + "}"));
  EXPECT_NO_THROW(velantor::parseObject("{\"a\":\"" + std::string(100000, '[') + "\"}"));
  EXPECT_THROW(velantor::parseObject("{\"a\":" + velantor::test::badinput::deepArray(100) + "}"),
               nlohmann::json::parse_error);
}

}  // namespace

namespace {

// Every line the package logger wrote at any level is one line of bounded length: the DEBUG
// echo of a payload holds at most its first 4 KiB, every other line far less.
void expectBoundedLines(const velantor::test::LogCapture& log) {
  ASSERT_FALSE(log.lines.empty());
  for (const auto& l : log.lines) {
    EXPECT_EQ(l.second.find('\n'), std::string::npos) << l.second.substr(0, 200);
    EXPECT_LT(l.second.size(), velantor::kEchoBytes + 100) << l.second.substr(0, 200);
    if (l.first != ros::console::levels::Debug) {
      EXPECT_LT(l.second.size(), 2000u) << l.second.substr(0, 200);
    }
  }
}

// Text from outside never starts a log line of its own nor floods one, at any level: a panel
// could otherwise forge lines in the nodes' logs.
TEST_F(BadInput, PayloadTextStaysInsideItsLogLine) {
  velantor::setPackageLoggerLevel(ros::console::levels::Debug);
  const std::string forged = "\\n[ERROR] [0.0]: forged";
  const std::string big(1 << 20, 'x');
  const std::vector<std::string> commands = {R"({"command":"X)" + forged + R"("})", R"({"command":")" + big + R"("})"};
  const std::vector<std::string> coordinates = {R"({"type":"t)" + forged + R"(","mode":"pos"})",
                                                R"({"type":")" + big + R"(","mode":"pos"})"};
  for (const std::string& c : commands) {
    velantor::test::LogCapture rec;
    internalState is = initialInternalState();
    positionData pos;
    rvizData rvd;
    fileData fd;
    commandCallback(text(c), &is, &pos, &rvd, &fd);
    velantor::follower::commandCallback(text(c), &is, &pos);
    velantor::follower::stateCallback(text(c), &is, nullptr);
    stateCallback(text(c), &is, nullptr);
    expectBoundedLines(rec);
  }
  for (const std::string& c : coordinates) {
    velantor::test::LogCapture rec;
    internalState is = initialInternalState();
    is.isRealtime = true;
    positionData pos;
    CoordinateIntake intake;
    coordinateCallback(text(c), &is, &pos, &intake);
    velantor::follower::coordinateCallback(text(c), nullptr, &pos, &intake.counters);
    expectBoundedLines(rec);
  }
  velantor::setPackageLoggerLevel(ros::console::levels::Info);
}

}  // namespace
