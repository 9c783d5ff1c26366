// Command handling on real path files in a temporary store: the command table, parse errors
// and what they leave done, and the rules that keep playback and recording off each other's
// documents.
#include <filesystem>
#include <functional>
#include <optional>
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

std::vector<std::string> infoLines(const velantor::test::LogCapture& log) {
  std::vector<std::string> out;
  for (const auto& l : log.lines)
    if (l.first == ros::console::levels::Info) out.push_back(l.second);
  return out;
}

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

  // As the node's main hands the commands its context: the play cursor and the lock memory; the
  // arm's position only where a test sets tool_position.
  void cmd(const std::string& s) { commandCallback(text(s), &is, &pos, &rvd, &fd, &ctx); }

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
  PlayCursor play;
  CommandContext ctx{&play, &intake, {}};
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

// A command that cannot be read halts playback; the recording and real-time following go on.
TEST_F(Commands, ParseErrorsEndPlaybackAndKeepTheOtherModes) {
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
    EXPECT_TRUE(sameFlags(is, {true, false, true, true, true})) << payload;
    const auto warns = log.at(lv::Warn);
    ASSERT_EQ(warns.size(), 1u) << payload;
    EXPECT_EQ(warns[0].rfind("Command not carried out: playback of [] halted", 0), 0u) << warns[0];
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

  // PLAY start with nothing open needs a name, and says so (once following is off: the REALTIME
  // start above failed on its lock object after turning it on).
  cmd(kClose);
  cmd(R"({"command":"REALTIME","params":{"action":"stop"}})");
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

  // REALTIME turns following on before its locks are read, as the follower does.
  cmd(R"({"command":"REALTIME","params":{"action":"start"}})");
  EXPECT_TRUE(is.isRealtime);
  cmd(R"({"command":"REALTIME","params":{"action":"stop"}})");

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

TEST_F(Commands, AFailedSaveKeepsTheRecording) {
  cmd(recordStart("path1", R"({"lx":false,"ly":false,"lz":true,"lrx":false,"lry":false,"lrz":false})"));
  EXPECT_TRUE(is.isRecording && pos.isFirst && pos.lockZ);
  teachPoint(0.1, 0.1, 0.5);
  teachPoint(0.2, 0.1, 0.5);
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[1].point.twist.linear.z, 0.0);  // z locked before any target arrived, arm unknown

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

  // Without the arm's position the lock memory outlives the recording: the next one takes z
  // from the last target accepted in the one before.
  cmd(recordStart("path2"));
  teachPoint(0.3, 0.3, 0.7);
  cmd(kRecordStop);
  cmd(recordStart("path3", R"({"lx":false,"ly":false,"lz":true,"lrx":false,"lry":false,"lrz":false})"));
  teachPoint(0.9, 0.9, 0.9);
  EXPECT_EQ(records.at(0).point.twist.linear.z, 0.7);
  EXPECT_EQ(records.at(0).point.twist.linear.x, 0.9);
}

// A RECORD start while recording is refused: it would otherwise discard the points taught so far.
TEST_F(Commands, ASecondRecordStartLosesNothing) {
  const std::string lockZ = R"({"lx":false,"ly":false,"lz":true,"lrx":false,"lry":false,"lrz":false})";
  struct Case {
    const char* what;
    int taughtBefore;  // points of rec_a when the second start comes
  } cases[] = {{"after three points", 3}, {"before the first point", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    cmd(recordStart("rec_a", lockZ));
    intake.twPoseMem.twist.linear.z = 0.25;
    for (int k = 0; k < c.taughtBefore; ++k) teachPoint(0.1 * k, 0.1, 0.9);
    const bool firstPending = pos.isFirst;
    LogCapture log;
    cmd(recordStart("rec_b"));  // no locks asked for
    EXPECT_EQ(log.at(lv::Warn),
              std::vector<std::string>{"Recording of [rec_a] in progress (" + std::to_string(c.taughtBefore) +
                                       " points): RECORD/start of [rec_b] refused; send "
                                       "RECORD/stop first"});
    EXPECT_TRUE(log.at(lv::Error).empty());
    EXPECT_TRUE(is.isRecording && pos.lockZ);
    EXPECT_EQ(pos.isFirst, firstPending);
    EXPECT_EQ(metaName(), "rec_a");
    for (int k = 0; k < 4; ++k) teachPoint(0.5 + 0.1 * k, 0.2, 0.8);
    cmd(kRecordStop);
    EXPECT_FALSE(is.isRecording);
    EXPECT_FALSE(fs::exists(tmp.path / "meta/rec_b.meta") || fs::exists(tmp.path / "data/rec_b.data"));

    // The pair holds every point, z held by the lock throughout.
    cmd(open("rec_a", false));
    ASSERT_EQ(plays.size(), static_cast<std::size_t>(c.taughtBefore + 4));
    for (std::size_t k = 0; k < plays.size(); ++k) {
      const double x = k < static_cast<std::size_t>(c.taughtBefore)
                           ? 0.1 * static_cast<double>(k)
                           : 0.5 + 0.1 * static_cast<double>(k - c.taughtBefore);
      EXPECT_NEAR(plays[k].point.twist.linear.x, x, 1e-6) << k;
      EXPECT_NEAR(plays[k].point.twist.linear.z, 0.25, 1e-6) << k;
    }
    cmd(kClose);
  }
}

TEST_F(Commands, OpenAndPlayRules) {
  teachPair("a", 3);
  teachPair("b", 2);

  cmd(open("a", false));
  ASSERT_TRUE(is.isFileOpen);
  ASSERT_EQ(plays.size(), 3u);
  {
    // Opening over an open file loads nothing; the file stays open, and the line says how to
    // open the other one.
    LogCapture log;
    cmd(open("b", true));
    EXPECT_TRUE(is.isFileOpen);
    EXPECT_EQ(plays.size(), 3u);
    EXPECT_EQ(metaName(), "a");
    EXPECT_EQ(log.at(lv::Warn), std::vector<std::string>{"Path [a] is open: [b] not loaded; send OPEN/close first"});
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

// Commands that cannot be read, of every kind, in each mode of the node: nothing taught is lost,
// following stays as the follower has it for the same text, and playback halts where it stands.
TEST_F(Commands, AMalformedCommandKeepsTheRecordingAndTheInterlock) {
  teachPair("stored", 4);
  const std::string realtimeStart = R"({"command":"REALTIME","params":{"action":"start","lock":)" + kNoLock + "}}";
  const char* const realtimeStop = R"({"command":"REALTIME","params":{"action":"stop"}})";
  struct Kind {
    const char* what;
    std::string text;
    bool turnsFollowingOn;  // the follower switches following on before it fails on the text
  } kinds[] = {
      {"not JSON", R"({"command":"PLAY")", false},
      {"not an object", R"(["RECORD","stop"])", false},
      {"no command", R"({"params":{"action":"stop"}})", false},
      {"command not text", R"({"command":7,"params":{"action":"stop"}})", false},
      {"no params", R"({"command":"PLAY"})", false},
      {"params not an object", R"({"command":"RECORD","params":"stop"})", false},
      {"no action", R"({"command":"OPEN","params":{}})", false},
      {"action not text", R"({"command":"REALTIME","params":{"action":true}})", false},
      {"REALTIME start without lock", R"({"command":"REALTIME","params":{"action":"start"}})", true},
      {"REALTIME start with a bad lock", R"({"command":"REALTIME","params":{"action":"start","lock":{"lx":1}}})", true},
      {"bad plot", R"({"command":"OPEN","params":{"action":"open","metadata":{"name":"stored","plot":"yes"}}})", false},
      {"bad metadata", R"({"command":"OPEN","params":{"action":"open","metadata":[1]}})", false},
  };
  auto expectFailed = [](const LogCapture& log, const std::string& warn) {
    EXPECT_EQ(log.at(lv::Error).size(), 1u);
    EXPECT_TRUE(log.has(lv::Error, "Failed to parse command: ["));
    EXPECT_TRUE(log.has(lv::Warn, "Command not carried out: " + warn)) << ::testing::PrintToString(log.at(lv::Warn));
  };
  auto following = [](bool on, bool was) -> std::string {
    return !on ? "real-time following stays off" : was ? "real-time following stays on" : "real-time following is on";
  };
  int n = 0;
  for (const Kind& k : kinds) {
    SCOPED_TRACE(k.what);
    const std::string name = "kept" + std::to_string(n++);

    // Recording: the points before and after the text are saved by the next stop.
    cmd(recordStart(name));
    for (int p = 0; p < 3; ++p) teachPoint(0.1 * p, 0.2, 0.3);
    {
      LogCapture log;
      cmd(k.text);
      expectFailed(log,
                   "the recording of [" + name + "] goes on with 3 points; " + following(k.turnsFollowingOn, false));
    }
    EXPECT_TRUE(is.isRecording);
    EXPECT_EQ(is.isRealtime, k.turnsFollowingOn);
    for (int p = 3; p < 5; ++p) teachPoint(0.1 * p, 0.2, 0.3);
    cmd(kRecordStop);
    EXPECT_FALSE(is.isRecording);
    cmd(realtimeStop);
    cmd(open(name, false));
    ASSERT_EQ(plays.size(), 5u);
    for (std::size_t p = 0; p < plays.size(); ++p) {
      EXPECT_NEAR(plays[p].point.twist.linear.x, 0.1 * p, 1e-6);
      EXPECT_NEAR(plays[p].point.twist.linear.y, 0.2, 1e-6);
      EXPECT_NEAR(plays[p].point.twist.linear.z, 0.3, 1e-6);
    }
    cmd(kClose);

    // Following: it stays on, and a replay is still refused.
    cmd(realtimeStart);
    {
      LogCapture log;
      cmd(k.text);
      expectFailed(log, following(true, true));
    }
    EXPECT_TRUE(is.isRealtime);
    {
      LogCapture log;
      cmd(playStart("stored"));
      EXPECT_FALSE(is.isPlaying);
      EXPECT_TRUE(log.has(lv::Warn, "Real-time following is on, cannot play a file"));
    }
    cmd(realtimeStop);
    cmd(kClose);

    // Playback: halted where it stands, the path open and the index kept for a resume.
    cmd(playStart("stored"));
    ASSERT_TRUE(is.isPlaying);
    play.i = 2;  // as the playback step leaves it after one group
    play.groups = 1;
    play.starting = false;
    {
      LogCapture log;
      cmd(k.text);
      expectFailed(log, "playback of [stored] halted after group 1 at point 2 of 4, the path stays open; " +
                            following(k.turnsFollowingOn, false));
    }
    EXPECT_FALSE(is.isPlaying);
    EXPECT_TRUE(is.isFileOpen);
    EXPECT_EQ(is.isRealtime, k.turnsFollowingOn);
    EXPECT_EQ(play.i, 2u);
    EXPECT_EQ(plays.size(), 4u);
    cmd(realtimeStop);
    cmd(playStart("stored"));
    EXPECT_TRUE(is.isPlaying);
    EXPECT_EQ(play.i, 2u);
    cmd(kPlayStop);
  }
}

// PLAY start and stop on the loop's play cursor: a stopped play resumes where it stood, unless
// it is asked to start over or another path is played; a replay is refused while following.
TEST_F(Commands, PlayResumesStartsOverAndIsRefusedWhileFollowing) {
  teachPair("a", 5);
  teachPair("b", 3);
  const std::string realtimeStart = R"({"command":"REALTIME","params":{"action":"start","lock":)" + kNoLock + "}}";
  struct Case {
    const char* what;
    std::size_t at;  // cursor in path a, as a stopped play left it (after group `at` - 1)
    bool following;
    std::string payload;
    bool plays;
    std::size_t i, groups;  // the cursor after the command
    const char* info;       // the INFO line that says where the play goes on, or null for none
  } cases[] = {
      {"resume", 3, false, playStart("a"), true, 3, 2, "Playback of [a] resuming at point 4 of 5"},
      {"from the start", 3, false,
       R"({"command":"PLAY","params":{"action":"start","metadata":{"name":"a","from_start":true}}})", true, 0, 0,
       nullptr},
      {"from_start false resumes", 3, false,
       R"({"command":"PLAY","params":{"action":"start","metadata":{"name":"a","from_start":false}}})", true, 3, 2,
       "Playback of [a] resuming at point 4 of 5"},
      {"another path", 3, false, playStart("b"), true, 0, 0, nullptr},
      {"past the end", 5, false, playStart("a"), true, 0, 0, nullptr},
      {"while following", 3, true, playStart("a"), false, 3, 2, nullptr},
      {"from_start not a flag", 3, false,
       R"({"command":"PLAY","params":{"action":"start","metadata":{"name":"a","from_start":"yes"}}})", false, 3, 2,
       nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A play of a stopped after group at - 1, as the playback step and PLAY stop leave it.
    cmd(playStart("a"));
    ASSERT_TRUE(is.isPlaying);
    play.i = c.at;
    play.groups = c.at - 1;
    play.starting = false;
    {
      velantor::test::LogCapture log;
      cmd(kPlayStop);
      EXPECT_EQ(infoLines(log),
                std::vector<std::string>{"Playback of [a] stopped after group " + std::to_string(c.at - 1) +
                                         " at point " + std::to_string(c.at) + " of 5"});
    }
    ASSERT_FALSE(is.isPlaying || is.isFileOpen);
    EXPECT_EQ(play.i, c.at);
    if (c.following) cmd(realtimeStart);

    velantor::test::LogCapture log;
    cmd(c.payload);
    EXPECT_EQ(is.isPlaying, c.plays);
    EXPECT_EQ(is.isFileOpen, c.plays);
    EXPECT_EQ(play.i, c.i);
    EXPECT_EQ(play.groups, c.groups);
    EXPECT_EQ(play.starting, c.plays);
    // A play that goes ahead first loads the pair (PLAY stop closed it).
    std::vector<std::string> info;
    if (c.plays)
      info.push_back(c.payload == playStart("b") ? "Path [b] loaded: 3 points" : "Path [a] loaded: 5 points");
    if (c.info) info.push_back(c.info);
    EXPECT_EQ(infoLines(log), info);
    if (c.following) {
      std::vector<std::string> warns;
      for (const auto& l : log.lines)
        if (l.first == lv::Warn) warns.push_back(l.second);
      EXPECT_EQ(warns, std::vector<std::string>{"Real-time following is on, cannot play a file: send REALTIME/stop "
                                                "first"});
      EXPECT_TRUE(plays.empty());
    }
    cmd(R"({"command":"REALTIME","params":{"action":"stop"}})");
    cmd(kPlayStop);
    cmd(kClose);
  }
}

// A start with a linear axis locked holds that axis where the arm's tool stands; the panel's
// rotations in the memory stay; without the arm's position, the last accepted target's values.
TEST_F(Commands, LockedAxesHoldWhereTheArmStands) {
  const std::string lockZ = R"({"lx":false,"ly":false,"lz":true,"lrx":false,"lry":false,"lrz":true})";
  const std::string lockRZ = R"({"lx":false,"ly":false,"lz":false,"lrx":false,"lry":false,"lrz":true})";
  const std::string realtimeStop = R"({"command":"REALTIME","params":{"action":"stop"}})";
  auto realtimeStart = [](const std::string& lock) {
    return R"({"command":"REALTIME","params":{"action":"start","lock":)" + lock + "}}";
  };
  struct Case {
    const char* what;
    std::string start;
    std::optional<geometry_msgs::Point> arm;  // nothing: the arm's state is not known
    double z;                                 // z of the target taken in after the start
    const char* warn;                         // expected WARN prefix, or null for none
    int asks;                                 // times the arm's position is asked for
  };
  geometry_msgs::Point arm;
  arm.x = 0.6;
  arm.y = -0.1;
  arm.z = 0.35;
  const Case cases[] = {
      {"RECORD start", recordStart("held", lockZ), arm, 0.35, nullptr, 1},
      {"REALTIME start", realtimeStart(lockZ), arm, 0.35, nullptr, 1},
      {"REALTIME start failing after lz", realtimeStart(R"({"lx":false,"ly":false,"lz":true,"lrx":1})"), arm, 0.35,
       "Command not carried out: ", 1},
      {"arm not known", realtimeStart(lockZ), std::nullopt, 0.4,
       "The arm's position is not known: locked axes keep the last accepted target's values (0.5000, 0.2000, "
       "0.4000)",
       1},
      {"only a rotation locked", realtimeStart(lockRZ), arm, 0.9, nullptr, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The memory as an earlier following left it: a target from before the arm moved.
    intake.twPoseMem.twist.linear.x = 0.5;
    intake.twPoseMem.twist.linear.y = 0.2;
    intake.twPoseMem.twist.linear.z = 0.4;
    intake.twPoseMem.twist.angular.z = 0.7;
    int asked = 0;
    ctx.tool_position = [&] {
      ++asked;
      return c.arm;
    };
    LogCapture log;
    cmd(c.start);
    EXPECT_EQ(asked, c.asks);
    if (c.warn)
      EXPECT_TRUE(log.has(lv::Warn, c.warn)) << ::testing::PrintToString(log.at(lv::Warn));
    else
      EXPECT_TRUE(log.at(lv::Warn).empty()) << ::testing::PrintToString(log.at(lv::Warn));
    ASSERT_TRUE(is.isRecording || is.isRealtime);
    teachPoint(0.55, 0.15, 0.9);
    EXPECT_NEAR(pos.twist.twist.linear.z, c.z, 1e-3);
    EXPECT_DOUBLE_EQ(pos.twist.twist.linear.x, 0.55);
    EXPECT_DOUBLE_EQ(pos.twist.twist.angular.z, 0.7);  // the locked rotation keeps the panel's value
    if (is.isRecording) {
      ASSERT_EQ(records.size(), 1u);
      EXPECT_NEAR(records[0].point.twist.linear.z, c.z, 1e-3);
    }
    cmd(kRecordStop);
    cmd(realtimeStop);
  }
}

}  // namespace
