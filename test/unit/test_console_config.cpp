// Which console configurations give the package logger a level of its own (the nodes then keep
// the configured level instead of setting theirs).
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdlib.h>
#include <string>

#include <gtest/gtest.h>
#include <velantor_ros/console_config.h>

#include "velantor_temp_dir.h"

namespace {

using velantor::test::TempDir;

// Both tests ask about this one logger. Its entry in a configuration is the key "log4j.logger."
// followed by this name.
const char* const kLogger = "ros.velantor_ros";

TEST(ConsoleConfig, OnlyAnEntryWithALevelForThePackageLoggerCounts) {
  struct Case {
    const char* text;
    bool sets;
  };
  // The level is what stands before the first comma, with blanks and letter case ignored: " warn ,
  // stdout" sets one, ", stdout" leaves it empty and sets none. Entries for the parent "ros", for
  // a child such as ".playback" or for a longer name do not count, nor do the words INHERITED and
  // null.
  const Case cases[] = {
      {"log4j.logger.ros.velantor_ros=DEBUG\n", true},
      {"  log4j.logger.ros.velantor_ros = warn , stdout\n", true},
      {"log4j.logger.ros.velantor_ros:ERROR", true},
      {"log4j.logger.ros.velantor_ros=DEBUG\r\n", true},
      {"# log4j.logger.ros.velantor_ros=DEBUG\n! log4j.logger.ros.velantor_ros=DEBUG\n", false},
      {"log4j.logger.ros=DEBUG\nlog4j.rootLogger=DEBUG\n", false},
      {"log4j.logger.ros.velantor_ros.playback=DEBUG\n", false},
      {"log4j.logger.ros.velantor_ros_extra=DEBUG\n", false},
      {"log4j.logger.ros.velantor_ros=\nlog4j.logger.ros.velantor_ros=, stdout\n", false},
      {"log4j.logger.ros.velantor_ros=INHERITED\n", false},
      // The last entry of a key is the one that counts.
      {"log4j.logger.ros.velantor_ros=DEBUG\nlog4j.logger.ros.velantor_ros=null\n", false},
      {"log4j.logger.ros.velantor_ros=null\nlog4j.logger.ros.velantor_ros=INFO\n", true},
      {"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // This overload reads from a stream, so the table needs neither files nor environment
    // variables.
    std::istringstream in(c.text);
    EXPECT_EQ(velantor::consoleConfigSetsLevel(in, kLogger), c.sets);
  }
}

// The file comes from ROSCONSOLE_CONFIG_FILE, else from ROS_ROOT; a missing file sets nothing.
TEST(ConsoleConfig, TheFileIsTheOneRosconsoleReads) {
  TempDir dir("velantor_console_");
  ASSERT_FALSE(dir.path().empty());
  const std::string file = dir.path() + "/levels.conf";
  std::ofstream(file) << "log4j.logger.ros.velantor_ros=DEBUG\n";
  // Lies outside any "config" folder for now, so no ROS_ROOT used below finds it until it is
  // moved.
  std::ofstream(dir.path() + "/rosconsole.config") << "log4j.logger.ros.velantor_ros=INFO\n";
  const char* const oldFile = std::getenv("ROSCONSOLE_CONFIG_FILE");
  const char* const oldRoot = std::getenv("ROS_ROOT");
  // Copied before the first setenv, which may invalidate the pointers getenv returned; afterwards
  // those only tell whether a variable was set.
  const std::string keepFile = oldFile ? oldFile : "", keepRoot = oldRoot ? oldRoot : "";

  setenv("ROSCONSOLE_CONFIG_FILE", file.c_str(), 1);
  setenv("ROS_ROOT", "/nonexistent", 1);
  EXPECT_EQ(velantor::consoleConfigFile(), file);
  EXPECT_TRUE(velantor::consoleConfigSetsLevel(kLogger));

  // An empty ROSCONSOLE_CONFIG_FILE counts as unset.
  setenv("ROSCONSOLE_CONFIG_FILE", "", 1);
  // The path is built from ROS_ROOT even though no such file exists; the missing file then simply
  // sets no level.
  EXPECT_EQ(velantor::consoleConfigFile(), "/nonexistent/config/rosconsole.config");
  EXPECT_FALSE(velantor::consoleConfigSetsLevel(kLogger));
  std::filesystem::create_directories(dir.path() + "/root/config");
  std::filesystem::rename(dir.path() + "/rosconsole.config", dir.path() + "/root/config/rosconsole.config");
  setenv("ROS_ROOT", (dir.path() + "/root").c_str(), 1);
  EXPECT_TRUE(velantor::consoleConfigSetsLevel(kLogger));

  // With both variables gone there is no path at all, and the answer is still false rather than an
  // error.
  unsetenv("ROS_ROOT");
  unsetenv("ROSCONSOLE_CONFIG_FILE");
  EXPECT_EQ(velantor::consoleConfigFile(), "");
  EXPECT_FALSE(velantor::consoleConfigSetsLevel(kLogger));

  // Both variables are unset at this point, so one that was absent before the test stays absent,
  // and one that was set, even to empty text, gets its value back.
  if (oldFile) setenv("ROSCONSOLE_CONFIG_FILE", keepFile.c_str(), 1);
  if (oldRoot) setenv("ROS_ROOT", keepRoot.c_str(), 1);
}

}  // namespace
