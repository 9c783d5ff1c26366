// The tests' child-process helper: nothing a program wrote is lost once it has ended, whether
// its output goes through the pipe or to a file, and a program left running gets the stop
// signal chosen for it.
#include <filesystem>
#include <signal.h>
#include <stdlib.h>
#include <string>

#include <gtest/gtest.h>

#include "velantor_child.h"

namespace {

namespace fs = std::filesystem;
using velantor::test::Child;
using velantor::test::ChildOptions;

class ChildTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "velantor_child_XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir = tmpl;
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  fs::path dir;
};

// Far more than a pipe holds, the last line without a newline, written just before the end.
const char* const kWriter = "i=0; while [ $i -lt 20000 ]; do echo \"line $i\"; i=$((i+1)); done; printf last; exit 3";

TEST_F(ChildTest, OutputAfterTheEndHoldsTheLastLines) {
  for (const bool toFile : {false, true}) {
    SCOPED_TRACE(toFile ? "log file" : "pipe");
    ChildOptions options;
    if (toFile) options.logFile = (dir / "out.log").string();
    Child c("sh", {"-c", kWriter}, options);
    ASSERT_TRUE(c.started());
    ASSERT_TRUE(c.waitExit(60.0));
    const std::string out = c.output();
    EXPECT_EQ(c.status(), 3);
    EXPECT_FALSE(c.signalled());
    EXPECT_EQ(velantor::test::countOf(out, "line "), 20000u);
    ASSERT_GE(out.size(), 15u);
    EXPECT_EQ(out.substr(out.size() - 15), "line 19999\nlast") << out.substr(out.size() - 100);
  }
}

TEST_F(ChildTest, AProgramLeftRunningGetsTheChosenStopSignal) {
  // The shell answers SIGTERM in order; SIGKILL gives it no chance to.
  const char* const script = "trap 'echo stopped in order; exit 0' TERM; echo ready; while :; do sleep 0.01; done";
  for (const int sig : {SIGTERM, SIGKILL}) {
    SCOPED_TRACE(sig == SIGTERM ? "SIGTERM" : "SIGKILL");
    const std::string log = (dir / ("stop" + std::to_string(sig) + ".log")).string();
    {
      ChildOptions options;
      options.stopSignal = sig;
      options.logFile = log;
      Child c("sh", {"-c", script}, options);
      ASSERT_TRUE(c.waitOutput("ready", 10.0));
    }
    const bool inOrder = velantor::test::readFile(log).find("stopped in order") != std::string::npos;
    EXPECT_EQ(inOrder, sig == SIGTERM) << velantor::test::readFile(log);
  }
}

TEST_F(ChildTest, AProgramThatCannotBeRunEndsWithStatus127) {
  Child c((dir / "no_such_program").string());
  ASSERT_TRUE(c.started());
  ASSERT_TRUE(c.waitExit(10.0));
  EXPECT_EQ(c.status(), 127);
}

}  // namespace
