// Faults around the recorder and the follower: signals in every mode, a store that is full or
// read-only at save, and an arm that stops mid-motion or is not there at all.
#include <string>
#include <sys/stat.h>
#include <vector>

#include "faults_support.h"

namespace {

using velantor::test::faults::Child;
using velantor::test::faults::Inputs;
using velantor::test::faults::NodeLog;
using velantor::test::faults::Store;
using velantor::test::faults::waitFor;
namespace fs = velantor::test::faults::fs;

// Teaches a path of n points 5 cm apart along x under `name` and saves it.
void teach(Inputs& in, NodeLog& log, const std::string& name, int n, double y = -0.2) {
  const size_t opened = log.count("Open Data File of [8] cols");
  const size_t registered = log.count("Registering New DataPoint");
  in.command(velantor::test::faults::recordStart(name));
  ASSERT_TRUE(log.waitCount("Open Data File of [8] cols", opened + 1, 10.0));
  for (int k = 0; k < n; ++k) {
    in.coordinate(velantor::test::faults::cartesian(0.4 + 0.05 * k, y, 0.3));
    ASSERT_TRUE(log.waitCount("Registering New DataPoint", registered + k + 1, 10.0));
  }
}

std::string pairText(const fs::path& root, const std::string& name) {
  return velantor::test::faults::readFile(root / "meta" / (name + ".meta")) + "|" +
         velantor::test::faults::readFile(root / "data" / (name + ".data"));
}

struct Mode {
  const char* name;
  std::function<void(Inputs&, NodeLog&)> enter;
};

TEST(FaultsSignals, RecorderEndsInOrderInEveryMode) {
  Store store;
  ros::NodeHandle nh;
  NodeLog log(nh, "/velantor_recorder");
  Inputs in(nh);
  {
    Child recorder("velantor_recorder");
    ASSERT_TRUE(in.linked() && in.sync(log)) << recorder.output();
    teach(in, log, "stored", 6);
    in.command(velantor::test::faults::recordStop());
    ASSERT_TRUE(waitFor([&] { return fs::exists(store.root / "meta/stored.meta"); }, 10.0));
    in.command(R"({"command":"QUIT"})");
    ASSERT_TRUE(recorder.waitExit(20.0));
  }
  const std::string stored = pairText(store.root, "stored");

  const std::vector<Mode> modes = {
      {"idle", [](Inputs&, NodeLog&) {}},
      {"recording over the stored name", [](Inputs& in, NodeLog& log) { teach(in, log, "stored", 3, -0.3); }},
      {"playing",
       [](Inputs& in, NodeLog& log) {
         const size_t started = log.count("Start Play file: [stored]");
         in.command(R"({"command":"PLAY","params":{"action":"start","metadata":{"name":"stored"}}})");
         ASSERT_TRUE(log.waitCount("Start Play file: [stored]", started + 1, 20.0));
       }},
      {"realtime",
       [](Inputs& in, NodeLog& log) {
         in.command(velantor::test::faults::realtimeStart());
         in.coordinate(velantor::test::faults::cartesian(0.5, -0.2, 0.3));
         ASSERT_TRUE(in.sync(log));
       }},
  };
  for (int sig : {SIGINT, SIGTERM}) {
    for (const Mode& m : modes) {
      SCOPED_TRACE(std::string(m.name) + (sig == SIGINT ? " SIGINT" : " SIGTERM"));
      Child recorder("velantor_recorder");
      ASSERT_TRUE(in.linked() && in.sync(log)) << recorder.output();
      m.enter(in, log);
      recorder.signal(sig);
      ASSERT_TRUE(recorder.waitExit(30.0)) << "still running after the signal";
      EXPECT_EQ(recorder.status(), 0) << recorder.output().substr(0, 4000);
      EXPECT_EQ(pairText(store.root, "stored"), stored);
      EXPECT_TRUE(store.leftovers().empty()) << store.leftovers().front();
      // The node has left the graph before the next one starts under its name.
      ASSERT_TRUE(velantor::test::faults::leftGraph("/velantor_recorder", 10.0));
    }
  }
}

TEST(FaultsSignals, FollowerEndsInOrderInEveryMode) {
  ros::NodeHandle nh;
  NodeLog log(nh, "/velantor_follower");
  Inputs in(nh);
  const std::vector<Mode> modes = {
      {"idle", [](Inputs&, NodeLog&) {}},
      {"realtime",
       [](Inputs& in, NodeLog& log) {
         in.command(velantor::test::faults::realtimeStart());
         in.coordinate(velantor::test::faults::cartesian(0.4, -0.5, 0.3));
         ASSERT_TRUE(in.sync(log));
       }},
  };
  for (int sig : {SIGINT, SIGTERM}) {
    for (const Mode& m : modes) {
      SCOPED_TRACE(std::string(m.name) + (sig == SIGINT ? " SIGINT" : " SIGTERM"));
      Child follower("velantor_follower");
      ASSERT_TRUE(in.linked() && in.sync(log)) << follower.output();
      m.enter(in, log);
      follower.signal(sig);
      ASSERT_TRUE(follower.waitExit(30.0)) << "still running after the signal";
      EXPECT_EQ(follower.status(), 0) << follower.output().substr(0, 4000);
      ASSERT_TRUE(velantor::test::faults::leftGraph("/velantor_follower", 10.0));
    }
  }
}

// Fills the file system of dir (seen through the recorder's mount namespace) until it is full.
void fill(const fs::path& dir) {
  std::ofstream f(dir / "filler", std::ios::binary);
  const std::string block(4096, 'f');
  while (f.write(block.data(), static_cast<std::streamsize>(block.size()))) {
  }
}

bool inNamespace(pid_t pid, const std::string& command) {
  return std::system(("nsenter -t " + std::to_string(pid) + " -m " + command).c_str()) == 0;
}

TEST(FaultsDisk, FullOrReadOnlyStoreKeepsTheRecordingAndThePreviousPair) {
  if (geteuid() != 0) GTEST_SKIP() << "a full or read-only store needs a private mount namespace: run as root";
  struct Case {
    const char* what;
    const char* dir;  // the store directory that fails
    bool readOnly;
    const char* error;
  } cases[] = {
      {"data store full", "data", false, "Failed to save Data File: ["},
      {"meta store full", "meta", false, "Failed to save Meta File: ["},
      {"data store read-only", "data", true, "Failed to save Data File: ["},
  };
  ros::NodeHandle nh;
  NodeLog log(nh, "/velantor_recorder");
  Inputs in(nh);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Store store;
    const std::string root = store.root.string();
    // Both directories on small file systems of the recorder's own, templates copied in.
    const std::string script = "mount --make-rprivate / && for d in meta data; do t=$(mktemp -d) && cp -a " + root +
                               "/$d/. $t/ && "
                               "mount -t tmpfs -o size=256k tmpfs " +
                               root + "/$d && cp -a $t/. " + root +
                               "/$d/ && rm -rf $t; done && "
                               "exec \"$0\"";
    Child recorder("velantor_recorder", {"unshare", "-m", "sh", "-c", script});
    ASSERT_TRUE(in.linked() && in.sync(log)) << recorder.output();
    const fs::path seen = fs::path("/proc/" + std::to_string(recorder.pid()) + "/root") / store.root.relative_path();

    teach(in, log, "pair", 3);
    in.command(velantor::test::faults::recordStop());
    ASSERT_TRUE(waitFor([&] { return fs::exists(seen / "meta/pair.meta"); }, 10.0));
    const std::string previous = pairText(seen, "pair");

    teach(in, log, "pair", 4, -0.3);
    const fs::path failing = seen / c.dir;
    if (c.readOnly)
      ASSERT_TRUE(inNamespace(recorder.pid(), "mount -o remount,ro " + root + "/" + c.dir));
    else
      fill(failing);
    const size_t errors = log.count(c.error);
    in.command(velantor::test::faults::recordStop());
    ASSERT_TRUE(log.waitCount(c.error, errors + 1, 10.0));
    ASSERT_TRUE(in.sync(log));
    EXPECT_EQ(pairText(seen, "pair"), previous) << "the stored pair was changed by a failed save";
    const std::vector<std::string> left = velantor::test::faults::leftovers(seen);
    EXPECT_TRUE(left.empty()) << left.front();

    // Room again: the same stop saves the recording kept in memory, without duplicated rows.
    if (c.readOnly)
      ASSERT_TRUE(inNamespace(recorder.pid(), "mount -o remount,rw " + root + "/" + c.dir));
    else
      fs::remove(failing / "filler");
    in.command(velantor::test::faults::recordStop());
    ASSERT_TRUE(waitFor([&] { return pairText(seen, "pair") != previous; }, 10.0));
    ASSERT_TRUE(in.sync(log));
    const std::string data = velantor::test::faults::readFile(seen / "data/pair.data");
    EXPECT_EQ(std::count(data.begin(), data.end(), '\n'), 5) << data;
    EXPECT_NE(data.find("N3,0.550000,-0.300000,"), std::string::npos) << data;
    EXPECT_NE(velantor::test::faults::readFile(seen / "meta/pair.meta").find("\"n_point\":4"), std::string::npos);

    in.command(R"({"command":"QUIT"})");
    ASSERT_TRUE(recorder.waitExit(20.0));
    EXPECT_EQ(recorder.status(), 0) << recorder.output().substr(0, 4000);
  }
}

std::string playLines(NodeLog& log) {
  std::string out;
  for (const auto& l : log.lines())
    if (l.msg.find("Play") != std::string::npos || l.msg.find("execut") != std::string::npos ||
        l.msg.find("Trajectory") != std::string::npos)
      out += std::to_string(l.header.stamp.toSec()) + " " + l.msg + "\n";
  return out;
}

// The arm freezes in the middle of a group, then is gone: every execution ends with an error
// code within its bounded wait, playback stops with an ERROR instead of going on, and the
// recorder keeps answering.
TEST(FaultsArm, ExecutionFailsInBoundedTimeAndTheRecorderGoesOn) {
  Store store;
  ros::NodeHandle nh;
  NodeLog log(nh, "/velantor_recorder");
  Inputs in(nh);
  Child arm("velantor_sim_arm");
  Child recorder("velantor_recorder");
  ASSERT_TRUE(in.linked() && in.sync(log)) << recorder.output();
  teach(in, log, "path", 8);
  in.command(velantor::test::faults::recordStop());
  ASSERT_TRUE(waitFor([&] { return fs::exists(store.root / "meta/path.meta"); }, 10.0));

  const std::string finished = "Finished executing first [";
  const std::string stopped = "Playback of [path] stopped: ";
  in.command(R"({"command":"PLAY","params":{"action":"start","metadata":{"name":"path"}}})");
  ASSERT_TRUE(log.waitCount("Start Play file: [path]", 1, 20.0));
  // Stopped while the first group moves: that execution ends with an error code, not a hang
  // and not a success.
  ASSERT_TRUE(log.waitCount("Trajectory Compute ExitCode: 1", 1, 60.0));
  arm.signal(SIGSTOP);
  ASSERT_TRUE(log.waitCount(finished, 1, 60.0)) << "the execution did not end after the arm stopped:\n"
                                                << playLines(log);
  std::string first;
  for (const auto& l : log.lines())
    if (l.msg.rfind(finished, 0) == 0 && first.empty()) first = l.msg;
  EXPECT_NE(first.substr(first.rfind(' ') + 1), "1") << playLines(log);
  // The failed group stops playback with an ERROR naming it; no later group is tried.
  ASSERT_TRUE(log.waitCount(stopped + "the execution of group 1 ", 1, 30.0)) << playLines(log);
  // The loop goes on: commands are still answered.
  ASSERT_TRUE(in.sync(log, 60.0));
  EXPECT_EQ(log.count(finished), 1u) << playLines(log);

  arm.signal(SIGKILL);
  arm.signal(SIGCONT);
  ASSERT_TRUE(arm.waitExit(10.0));
  // No arm at all: playing again (it resumes at the failed group) stops with an ERROR, as the
  // arm's state is not known, and commands are answered.
  const size_t failures = log.count(stopped);
  in.command(R"({"command":"PLAY","params":{"action":"start","metadata":{"name":"path"}}})");
  ASSERT_TRUE(log.waitCount(stopped, failures + 1, 60.0)) << "no failure reported without an arm:\n" << playLines(log);
  ASSERT_TRUE(in.sync(log, 60.0));
  EXPECT_EQ(log.count(finished), 1u) << playLines(log);
  in.command(R"({"command":"QUIT"})");
  ASSERT_TRUE(recorder.waitExit(60.0));
  EXPECT_EQ(recorder.status(), 0);
}

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  ros::init(argc, argv, "faults_probe");
  ros::AsyncSpinner spinner(2);
  spinner.start();
  const int rc = RUN_ALL_TESTS();
  ros::shutdown();
  return rc;
}
