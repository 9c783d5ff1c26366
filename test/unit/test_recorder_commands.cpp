// Command handling on real path files in a temporary store: the command table, parse errors
// and what they leave done, and the rules that keep playback and recording off each other's
// documents.
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <velantor_ros/recorder/recorder.h>

#include "test_recorder_support.h"
#include "velantor_path_store.h"

using namespace velantor;

using velantor::test::recorder::LogCapture;
using velantor::test::recorder::text;
namespace fs = std::filesystem;
namespace lv = ros::console::levels;

namespace {

const std::string kNoLock = R"({"lx":false,"ly":false,"lz":false,"lrx":false,"lry":false,"lrz":false})";

std::string recordStart(const std::string& name, const std::string& lock = kNoLock) {
  return R"({"command":"RECORD","params":{"action":"start","lock":)" + lock + R"(,"metadata":{"name":")" + name +
         R"(","code":"C7","ds":0.05,"dt":1.0}}})";
}
const char* const kRecordStop = R"({"command":"RECORD","params":{"action":"stop"}})";
std::string open(const std::string& name, bool plot) {
  return R"({"command":"OPEN","params":{"action":"open","metadata":{"name":")" + name + R"(","plot":)" +
         (plot ? "true" : "false") + "}}}";
}
const char* const kClose = R"({"command":"OPEN","params":{"action":"close"}})";
std::string playStart(const std::string& name) {
  return R"({"command":"PLAY","params":{"action":"start","metadata":{"name":")" + name + R"("}}})";
}
const char* const kPlayStop = R"({"command":"PLAY","params":{"action":"stop"}})";

struct Flags {
  bool fileOpen, playing, recording, realtime, running;
};
Flags flagsOf(const internalState& s) { return {s.isFileOpen, s.isPlaying, s.isRecording, s.isRealtime, s.isRunning}; }
internalState stateOf(const Flags& f) { return {f.fileOpen, f.playing, f.recording, f.realtime, f.running}; }
::testing::AssertionResult sameFlags(const internalState& s, const Flags& f) {
  const Flags g = flagsOf(s);
  if (g.fileOpen == f.fileOpen && g.playing == f.playing && g.recording == f.recording && g.realtime == f.realtime &&
      g.running == f.running)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "open/playing/recording/realtime/running = " << g.fileOpen << g.playing
                                       << g.recording << g.realtime << g.running;
}

class Commands : public ::testing::Test {
 protected:
  void SetUp() override {
    ros::Time::init();
    velantor::test::makePathStore(tmp.path, VELANTOR_SOURCE_DIR, fd, records, plays);
  }

  void cmd(const std::string& s) { commandCallback(text(s), &is, &pos, &rvd, &fd); }

  // One loop cycle of intake and recording with the target at (x, y, z).
  void teachPoint(double x, double y, double z) {
    coordinateCallback(text(R"({"type":"cartesian","mode":"pos","value":{"x":)" + std::to_string(x) + ",\"y\":" +
                            std::to_string(y) + ",\"z\":" + std::to_string(z) + R"(,"rx":0,"ry":0,"rz":0}})"),
                       &is, &pos, &intake);
    if (is.isRecording && pos.isNew) recordPoint(&pos, &aux, &current, &records, &plays, 0.005);
  }

  // Records and saves a pair of n points 0.1 m apart along x.
  void teachPair(const std::string& name, int n) {
    cmd(recordStart(name));
    for (int k = 0; k < n; ++k) teachPoint(0.1 * k, 0.2, 0.3);
    cmd(kRecordStop);
    ASSERT_FALSE(is.isRecording);
    ASSERT_TRUE(fs::exists(tmp.path / "meta" / (name + ".meta")));
  }

  std::string metaName() const { return fd.metaFile ? fd.metaFile->value("name", std::string("?")) : "<none>"; }

  velantor::test::recorder::TempDir tmp;
  internalState is = initialInternalState();
  positionData pos;
  rvizData rvd;  // no visual tools: drawing is skipped
  fileData fd;
  auxData aux;
  pointRecord current;
  std::vector<pointRecord> records, plays;
  CoordinateIntake intake;
};

TEST_F(Commands, TableOfModeCommands) {
  const Flags all = {true, true, true, true, true};
  struct Case {
    std::string payload;
    Flags before, after;
    const char* warn;  // expected WARN line, or null for none
  } cases[] = {
      {R"({"command":"QUIT"})", {false, false, false, false, true}, {false, false, false, false, false}, nullptr},
      {R"({"command":"quit"})", all, all, "Unknown command: quit"},
      {R"({"command":"HALT","params":{"action":"start"}})", all, all, "Unknown command: HALT"},
      {R"({"command":"REALTIME","params":{"action":"start","lock":)" + kNoLock + "}}",
       all,
       {true, false, false, true, true},
       nullptr},
      {R"({"command":"REALTIME","params":{"action":"stop"}})", all, {true, false, false, false, true}, nullptr},
      {R"({"command":"REALTIME","params":{"action":"pause"}})", all, all, nullptr},
      // An action the command does not know changes nothing, and the word is named.
      {R"({"command":"RECORD","params":{"action":"Start"}})", all, all,
       "Unknown action for RECORD: [Start] (\"start\" or \"stop\" expected); nothing done"},
      {R"({"command":"PLAY","params":{"action":"strat"}})", all, all,
       "Unknown action for PLAY: [strat] (\"start\" or \"stop\" expected); nothing done"},
      {R"({"command":"OPEN","params":{"action":"opne","metadata":{"name":"a","plot":true}}})", all, all,
       "Unknown action for OPEN: [opne] (\"open\" or \"close\" expected); nothing done"},
      {R"({"command":"PLAY","params":{"action":"stop"}})",
       {false, true, false, false, true},
       {false, false, false, false, true},
       nullptr},
      {kClose, {false, false, false, false, true}, {false, false, false, false, true}, nullptr},
  };
  for (const Case& c : cases) {
    is = stateOf(c.before);
    LogCapture log;
    cmd(c.payload);
    EXPECT_TRUE(sameFlags(is, c.after)) << c.payload;
    EXPECT_TRUE(log.at(lv::Error).empty()) << c.payload;
    const auto warns = log.at(lv::Warn);
    if (c.warn)
      EXPECT_EQ(warns, std::vector<std::string>{c.warn}) << c.payload;
    else
      EXPECT_TRUE(warns.empty()) << c.payload;
  }
}

TEST_F(Commands, ParseErrorsClearPlayingRealtimeAndRecording) {
  for (const char* payload : {
           "not json",
           "[\"QUIT\"]",
           R"({"params":{}})",
           R"({"command":5})",
           R"({"command":"OPEN"})",
           R"({"command":"PLAY"})",
           R"({"command":"RECORD"})",
           R"({"command":"REALTIME"})",
           R"({"command":"PLAY","params":{"action":1}})",
           R"({"command":"RECORD","params":"start"})",
           R"({"command":"REALTIME","params":{"action":"start","lock":{"lx":1}}})",
       }) {
    is = {true, true, true, true, true};
    LogCapture log;
    cmd(payload);
    const auto errors = log.at(lv::Error);
    ASSERT_EQ(errors.size(), 1u) << payload;
    EXPECT_EQ(errors[0].rfind("Failed to parse command: [", 0), 0u) << errors[0];
    EXPECT_TRUE(sameFlags(is, {true, false, false, false, true})) << payload;
  }
}

// The error a failed command reports names what is missing, not the type of a missing value.
TEST_F(Commands, FailedCommandsNameTheMissingMember) {
  teachPair("stored", 2);
  struct Case {
    std::string payload;
    const char* error;
  } cases[] = {
      {R"({"command":"OPEN"})", "missing member \"params\""},
      {R"({"command":"REALTIME","params":{}})", "missing member \"action\""},
      {R"({"command":"RECORD","params":{"action":"start"}})", "missing member \"lock\""},
      {R"({"command":"REALTIME","params":{"action":"start","lock":{"lx":false,"ly":false}}})", "missing member \"lz\""},
      {R"({"command":"OPEN","params":{"action":"open","metadata":{"name":"stored"}}})", "missing member \"plot\""},
      {R"({"command":"OPEN","params":{"action":"open","metadata":{"name":"stored","plot":null}}})",
       "\"plot\" must be a boolean, but is null"},
      {R"({"command":"OPEN","params":{"action":"open"}})", "missing member \"name\""},
  };
  for (const Case& c : cases) {
    cmd(kClose);
    LogCapture log;
    cmd(c.payload);
    const auto errors = log.at(lv::Error);
    ASSERT_EQ(errors.size(), 1u) << c.payload;
    EXPECT_EQ(errors[0].rfind("Failed to parse command: [", 0), 0u) << errors[0];
    EXPECT_NE(errors[0].find(c.error), std::string::npos) << c.payload << ": " << errors[0];
  }

  // PLAY start with nothing open needs a name, and says so.
  cmd(kClose);
  {
    LogCapture log;
    cmd(R"({"command":"PLAY","params":{"action":"start"}})");
    EXPECT_FALSE(is.isPlaying || is.isFileOpen);
    const auto errors = log.at(lv::Error);
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_EQ(errors[0].rfind("Nothing to play: no path file is open and the command names none", 0), 0u) << errors[0];
    EXPECT_NE(errors[1].find("missing member \"name\""), std::string::npos) << errors[1];
  }
  // With a file open, PLAY start needs no name.
  cmd(open("stored", false));
  LogCapture log;
  cmd(R"({"command":"PLAY","params":{"action":"start"}})");
  EXPECT_TRUE(is.isPlaying);
  EXPECT_TRUE(log.at(lv::Error).empty());
}

// Commands that switch a mode without a file operation confirm at INFO what they did.
TEST_F(Commands, ModeSwitchesAreConfirmed) {
  teachPair("stored", 2);
  const std::string lockXZ = R"({"lx":true,"ly":false,"lz":true,"lrx":false,"lry":false,"lrz":false})";
  struct Case {
    std::string payload;
    std::function<void()> before;
    std::string info;
  } cases[] = {
      {kClose, [] {}, "No path file was open; display cleared"},
      {kClose, [&] { cmd(open("stored", false)); }, "Path file closed: [stored]; display cleared"},
      {R"({"command":"REALTIME","params":{"action":"start","lock":)" + lockXZ + "}}", [] {},
       "Real-time mode on: coordinates and aux states are taken in (locked axes: x, z)"},
      {R"({"command":"REALTIME","params":{"action":"start","lock":)" + kNoLock + "}}", [&] { cmd(recordStart("x")); },
       "Real-time mode on: coordinates and aux states are taken in (locked axes: none); the recording in progress "
       "ended without saving"},
      {R"({"command":"REALTIME","params":{"action":"stop"}})", [] {}, "Real-time mode off"},
      {R"({"command":"REALTIME","params":{"action":"stop"}})", [&] { cmd(playStart("stored")); },
       "Real-time mode off; playback paused, the path stays open"},
  };
  for (const Case& c : cases) {
    cmd(R"({"command":"REALTIME","params":{"action":"stop"}})");
    cmd(kClose);
    c.before();
    velantor::test::LogCapture log;
    cmd(c.payload);
    std::vector<std::string> infos;
    for (const auto& l : log.lines)
      if (l.first == lv::Info) infos.push_back(l.second);
    EXPECT_EQ(infos, std::vector<std::string>{c.info}) << c.payload;
  }
}

TEST_F(Commands, WhatAFailedCommandHadDoneStaysDone) {
  // Locks are read in order: the ones before the failing member take their new values.
  pos.lockRZ = true;
  is.isPlaying = true;
  LogCapture log;
  cmd(recordStart("p", R"({"lx":true,"ly":true,"lz":1,"lrx":true,"lry":true,"lrz":false})"));
  EXPECT_TRUE(pos.lockX && pos.lockY);
  EXPECT_FALSE(pos.lockZ || pos.lockRX || pos.lockRY);
  EXPECT_TRUE(pos.lockRZ);
  EXPECT_FALSE(pos.isFirst);
  EXPECT_FALSE(is.isRecording || is.isPlaying);
  EXPECT_EQ(log.at(lv::Error).size(), 1u);

  // REALTIME turns on only after its locks are read.
  cmd(R"({"command":"REALTIME","params":{"action":"start"}})");
  EXPECT_FALSE(is.isRealtime);

  // OPEN without "plot" has loaded the file when it fails.
  teachPair("stored", 3);
  cmd(R"({"command":"OPEN","params":{"action":"open","metadata":{"name":"stored"}}})");
  EXPECT_TRUE(is.isFileOpen);
  EXPECT_EQ(plays.size(), 3u);
  EXPECT_TRUE(log.has(lv::Error, "Failed to parse command: ["));

  // A failing open with "plot" true still draws what there is (here: nothing to draw).
  cmd(kClose);
  cmd(open("missing", true));
  EXPECT_FALSE(is.isFileOpen);
  EXPECT_TRUE(plays.empty());
}

TEST_F(Commands, ATargetFromRealtimeModeDoesNotStartTheRecording) {
  cmd(R"({"command":"REALTIME","params":{"action":"start","lock":{"lx":false,"ly":false,"lz":false,"lrx":false,"lry":false,"lrz":false}}})");
  teachPoint(0.9, 0.9, 0.9);  // taken in while following; nothing records it
  EXPECT_TRUE(pos.isNew);
  cmd(recordStart("path1"));
  if (is.isRecording && pos.isNew) recordPoint(&pos, &aux, &current, &records, &plays, 0.005);
  EXPECT_TRUE(records.empty());
  teachPoint(0.1, 0.2, 0.3);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_DOUBLE_EQ(records[0].point.twist.linear.x, 0.1);
}

TEST_F(Commands, TeachRestartAndFailedSave) {
  cmd(recordStart("path1", R"({"lx":false,"ly":false,"lz":true,"lrx":false,"lry":false,"lrz":false})"));
  EXPECT_TRUE(is.isRecording && pos.isFirst && pos.lockZ);
  teachPoint(0.1, 0.1, 0.5);
  teachPoint(0.2, 0.1, 0.5);
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[1].point.twist.linear.z, 0.0);  // z locked before any target arrived

  // A second start keeps the templates but starts the list again at point 1.
  cmd(recordStart("other"));
  EXPECT_TRUE(is.isRecording && pos.isFirst);
  EXPECT_EQ(metaName(), "path1");
  teachPoint(0.3, 0.1, 0.5);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].pointNumber, 1u);
  teachPoint(0.4, 0.1, 0.5);

  // Writing fails without the data directory: the recording and its points stay.
  fs::rename(tmp.path / "data", tmp.path / "data.away");
  LogCapture log;
  cmd(kRecordStop);
  EXPECT_TRUE(is.isRecording);
  EXPECT_EQ(records.size(), 2u);
  EXPECT_TRUE(log.has(lv::Error, "Failed to save Data File: ["));
  fs::rename(tmp.path / "data.away", tmp.path / "data");
  cmd(kRecordStop);
  EXPECT_FALSE(is.isRecording);
  EXPECT_TRUE(records.empty());
  EXPECT_TRUE(fs::exists(tmp.path / "meta/path1.meta"));
  EXPECT_TRUE(fs::exists(tmp.path / "data/path1.data"));

  // The lock memory outlives the recording: the next one takes z from the last target
  // accepted in the one before (unlocked since the second start).
  cmd(recordStart("path2", R"({"lx":false,"ly":false,"lz":true,"lrx":false,"lry":false,"lrz":false})"));
  teachPoint(0.9, 0.9, 0.9);
  EXPECT_EQ(records.at(0).point.twist.linear.z, 0.5);
  EXPECT_EQ(records.at(0).point.twist.linear.x, 0.9);
}

TEST_F(Commands, OpenAndPlayRules) {
  teachPair("a", 3);
  teachPair("b", 2);

  cmd(open("a", false));
  ASSERT_TRUE(is.isFileOpen);
  ASSERT_EQ(plays.size(), 3u);
  {
    // Opening over an open file loads nothing; the file stays open.
    LogCapture log;
    cmd(open("b", true));
    EXPECT_TRUE(is.isFileOpen);
    EXPECT_EQ(plays.size(), 3u);
    EXPECT_EQ(metaName(), "a");
    EXPECT_EQ(log.at(lv::Warn).size(), 1u);
  }
  cmd(playStart("b"));  // plays the file already loaded
  EXPECT_TRUE(is.isPlaying);
  EXPECT_EQ(metaName(), "a");
  {
    LogCapture log;
    cmd(playStart("b"));  // already playing: plays on
    EXPECT_TRUE(is.isPlaying && is.isFileOpen);
    EXPECT_EQ(metaName(), "a");
    EXPECT_EQ(log.at(lv::Warn).size(), 1u);
  }
  cmd(kPlayStop);  // closes the file
  EXPECT_FALSE(is.isPlaying || is.isFileOpen);
  EXPECT_TRUE(plays.empty());
  EXPECT_EQ(fd.metaFile, nullptr);

  cmd(playStart("b"));  // no file open: loads it
  EXPECT_TRUE(is.isPlaying && is.isFileOpen);
  EXPECT_EQ(plays.size(), 2u);

  // REALTIME ends playback but keeps the file loaded.
  cmd(R"({"command":"REALTIME","params":{"action":"start","lock":)" + kNoLock + "}}");
  EXPECT_TRUE(is.isFileOpen && is.isRealtime && !is.isPlaying);
  EXPECT_EQ(plays.size(), 2u);
}

TEST_F(Commands, CommandsThatDropTheDocumentsEndPlaybackFirst) {
  teachPair("a", 3);
  const std::string storedData = velantor::test::recorder::readFile(tmp.path / "data/a.data");

  cmd(playStart("a"));
  ASSERT_TRUE(is.isPlaying);
  cmd(kClose);
  EXPECT_TRUE(sameFlags(is, {false, false, false, false, true}));
  EXPECT_TRUE(plays.empty());
  EXPECT_EQ(fd.metaFile, nullptr);

  cmd(playStart("a"));
  LogCapture log;
  cmd(kRecordStop);
  EXPECT_TRUE(sameFlags(is, {false, false, false, false, true}));
  EXPECT_EQ(fd.metaFile, nullptr);
  EXPECT_TRUE(log.has(lv::Warn, "Was Not Recording, file not saved"));

  // A recording started during playback ends it and takes over the documents.
  cmd(playStart("a"));
  cmd(recordStart("c"));
  EXPECT_TRUE(sameFlags(is, {false, false, true, false, true}));
  EXPECT_TRUE(plays.empty());
  EXPECT_EQ(metaName(), "c");

  // While recording, nothing is loaded over the recording's documents.
  cmd(playStart("a"));
  cmd(open("a", true));
  EXPECT_TRUE(sameFlags(is, {false, false, true, false, true}));
  EXPECT_EQ(metaName(), "c");
  EXPECT_TRUE(plays.empty());
  teachPoint(0.5, 0.5, 0.5);
  cmd(kRecordStop);
  EXPECT_TRUE(fs::exists(tmp.path / "data/c.data"));
  EXPECT_EQ(velantor::test::recorder::readFile(tmp.path / "data/a.data"), storedData);

  // A loaded file is dropped when a recording starts.
  cmd(open("a", false));
  ASSERT_TRUE(is.isFileOpen);
  cmd(recordStart("d"));
  EXPECT_TRUE(sameFlags(is, {false, false, true, false, true}));
  EXPECT_TRUE(plays.empty());
  EXPECT_EQ(metaName(), "d");
}

// A recording that cannot start leaves a loaded path, and its playback, as they were: the
// operator can still play it.
TEST_F(Commands, AFailedRecordingStartKeepsTheLoadedPath) {
  teachPair("a", 3);
  struct Case {
    const char* what;
    bool playing;
    std::function<void()> breakIt, mendIt;
    std::string payload;
    const char* error;
  } cases[] = {
      {"a name with \"/\"", false, [] {}, [] {}, recordStart("sub/x"), "Refused path file name: [sub/x]"},
      {"no data template", true, [&] { fs::rename(tmp.path / "data/data_template.csv", tmp.path / "t.csv"); },
       [&] { fs::rename(tmp.path / "t.csv", tmp.path / "data/data_template.csv"); }, recordStart("x"),
       "Failed to open Data File Template failbit:1 badbit:0"},
      {"no meta template", true, [&] { fs::rename(tmp.path / "meta/meta_template.json", tmp.path / "t.json"); },
       [&] { fs::rename(tmp.path / "t.json", tmp.path / "meta/meta_template.json"); }, recordStart("x"),
       "Failed to open Meta File Template failbit:1 badbit:0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    cmd(kClose);
    cmd(c.playing ? playStart("a") : open("a", false));
    ASSERT_TRUE(is.isFileOpen && is.isPlaying == c.playing);
    c.breakIt();
    LogCapture log;
    cmd(c.payload);
    c.mendIt();
    EXPECT_TRUE(log.has(lv::Error, c.error));
    EXPECT_TRUE(log.has(lv::Warn, "Recording not started; the path [a] stays loaded"));
    EXPECT_TRUE(sameFlags(is, {true, c.playing, false, false, true}));
    EXPECT_EQ(metaName(), "a");
    ASSERT_TRUE(fd.dataFile);
    EXPECT_EQ(fd.dataFile->GetRowCount(), 3u);
    ASSERT_EQ(plays.size(), 3u);
    EXPECT_DOUBLE_EQ(plays[2].point.twist.linear.x, 0.2);
  }
  // Once the templates are there, the recording takes over.
  cmd(recordStart("x"));
  EXPECT_TRUE(sameFlags(is, {false, false, true, false, true}));
  EXPECT_TRUE(plays.empty());
  EXPECT_EQ(metaName(), "x");
}

// The points of a recording that real-time mode ended are not those of the next recording: a
// new recording that registers nothing saves nothing.
TEST_F(Commands, ANewRecordingStartsWithoutTheInterruptedOnesPoints) {
  cmd(recordStart("first"));
  teachPoint(0.1, 0.2, 0.3);
  teachPoint(0.2, 0.2, 0.3);
  ASSERT_EQ(records.size(), 2u);
  cmd(R"({"command":"REALTIME","params":{"action":"start","lock":)" + kNoLock + "}}");
  cmd(R"({"command":"REALTIME","params":{"action":"stop"}})");
  cmd(recordStart("second"));
  LogCapture log;
  cmd(kRecordStop);
  EXPECT_TRUE(log.has(lv::Warn, "Record Vector is empty, cannot save file"));
  EXPECT_FALSE(fs::exists(tmp.path / "data/second.data"));
  EXPECT_FALSE(fs::exists(tmp.path / "data/first.data"));
}

}  // namespace
