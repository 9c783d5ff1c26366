// The playback cycle up to the motion: the path is taken group by group and playback ends at its
// end, and a meta document that is missing or incomplete ends playback with an error.
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <ros/console.h>
#include <ros/time.h>
#include <velantor_ros/recorder/playback.h>

#include "velantor_log_capture.h"

using namespace velantor;

namespace {

// Every line of the package logger while it lives, DEBUG included.
struct Lines : velantor::test::LogCapture {
  Lines() {
    if (ros::console::set_logger_level(ROSCONSOLE_DEFAULT_NAME, ros::console::levels::Debug))
      ros::console::notifyLoggerLevelsChanged();
  }
  std::vector<std::string> texts() const {
    std::vector<std::string> out;
    for (const auto& l : lines) out.push_back(l.second);
    return out;
  }
  // An ERROR line that starts with prefix and names what (anywhere in the line).
  bool hasError(const std::string& prefix, const std::string& what = "") const {
    for (const auto& l : lines)
      if (l.first == ros::console::levels::Error && l.second.rfind(prefix, 0) == 0 &&
          l.second.find(what) != std::string::npos)
        return true;
    return false;
  }
};

// The recorder's records with a loaded path of the given steps.
struct Loop {
  std::vector<pointRecord> playVector, recordVector;
  fileData fd;
  internalState is = initialInternalState();
  robotData robot;
  rvizData rviz;
  PlaybackData pd;

  Loop(const std::vector<double>& steps, nlohmann::json meta, const std::string& groupMode = "dist") {
    ros::Time::init();
    for (double s : steps) {
      pointRecord p;
      p.dS = s;
      playVector.push_back(p);
    }
    fd.playVect = &playVector;
    fd.recordVect = &recordVector;
    fd.metaFile = std::make_unique<nlohmann::json>(std::move(meta));
    is.isFileOpen = true;
    is.isPlaying = true;
    robot.point_group_mode = groupMode;
    pd.modes = parsePlaybackModes(robot);
  }
  // The cycle up to the motion: true when a group is to be played.
  bool take() {
    std::string name;
    std::size_t first = 0;
    const bool group = takeNextGroup(&is, &fd, &pd, &name, &first);
    if (group) {
      EXPECT_EQ(name, fd.metaFile->at("name").get<std::string>());
      EXPECT_EQ(first, pd.i - pd.tempPlayVector.size());
    }
    return group;
  }
};

const nlohmann::json kMeta = {{"name", "p"}, {"ds", 0.05}, {"dt", 1.0}};

// Motion calls for a cycle that must end before anything is planned or moved: each call fails
// the test.
class NoMotion : public PlaybackMotion {
 public:
  moveit::core::RobotModelConstPtr robotModel() const override { return called<moveit::core::RobotModelConstPtr>(); }
  const std::string& groupName() const override { return called<const std::string&>(); }
  const std::string& endEffectorLink() const override { return called<const std::string&>(); }
  const std::string& planningFrame() const override { return called<const std::string&>(); }
  moveit::core::RobotStatePtr currentState() override { return called<moveit::core::RobotStatePtr>(); }
  void configure(const MotionSettings&) override { called<void>(); }
  double cartesianPath(const std::vector<geometry_msgs::Pose>&, double, moveit_msgs::RobotTrajectory&,
                       moveit_msgs::MoveItErrorCodes*) override {
    return called<double>();
  }
  moveit::core::MoveItErrorCode planToPose(const geometry_msgs::Pose&, moveit_msgs::RobotTrajectory&) override {
    return called<moveit::core::MoveItErrorCode>();
  }
  moveit::core::MoveItErrorCode execute(const moveit_msgs::RobotTrajectory&) override {
    return called<moveit::core::MoveItErrorCode>();
  }
  void stop() override { called<void>(); }

 private:
  template <typename T>
  T called() const {
    ADD_FAILURE() << "a motion call was made";
    if constexpr (std::is_same_v<T, const std::string&>)
      return none_;
    else if constexpr (!std::is_void_v<T>)
      return T();
  }
  std::string none_;
};

TEST(PlaybackStep, GroupsAreTakenInTurnThenPlaybackEndsAndClosesTheFile) {
  Lines lines;
  Loop loop({0, 0.02, 0.02, 0.02, 0.02, 0.02}, kMeta);
  int groups = 0, cycles = 0;
  while (loop.is.isPlaying && cycles < 10) {
    groups += loop.take() ? 1 : 0;
    ++cycles;
  }
  EXPECT_EQ(groups, 3);
  EXPECT_EQ(cycles, 4);  // three groups, then the cycle that ends playback
  const std::vector<std::string> expected = {
      "Start Play file: [p]",
      "Built Temp Play Vector; mode:[dist], size:[3], dist:[ 0.1]",
      "Built Temp Play Vector; mode:[dist], size:[2], dist:[ 0.1]",
      "Built Temp Play Vector; mode:[dist], size:[1], dist:[ 0.0]",
      "Stop Play file: [p]",
  };
  EXPECT_EQ(lines.texts(), expected);
  EXPECT_EQ(loop.pd.i, 0u);
  EXPECT_FALSE(loop.is.isFileOpen);
  EXPECT_FALSE(loop.fd.metaFile);
  EXPECT_TRUE(loop.playVector.empty());
}

TEST(PlaybackStep, LaterGroupsStartAtThePlayIndex) {
  Lines lines;
  Loop loop({0, 0.02, 0.02, 0.02, 0.02, 0.02}, kMeta);
  ASSERT_TRUE(loop.take());
  ASSERT_EQ(loop.pd.i, 3u);
  ASSERT_TRUE(loop.take());
  EXPECT_EQ(loop.pd.i, 5u);
  EXPECT_EQ(lines.texts().front(), "Start Play file: [p]");
  EXPECT_EQ(lines.texts().size(), 3u);  // the start line is printed at index 0 only
  // Each group's poses carry the fixed tool orientation in the planning frame.
  ASSERT_EQ(loop.pd.tempPlanningVector.size(), 2u);
  EXPECT_EQ(loop.pd.tempPlanningVector[0].header.frame_id, "/world");
  EXPECT_NEAR(loop.pd.tempPlanningVector[0].pose.orientation.w, 0.5, 1e-12);
}

TEST(PlaybackStep, AnotherPathStartsAtItsFirstPoint) {
  Lines lines;
  Loop loop({0, 0.02, 0.02, 0.02, 0.02, 0.02}, kMeta);
  ASSERT_TRUE(loop.take());
  ASSERT_EQ(loop.pd.i, 3u);
  // Playback stopped mid-path; a different path is loaded and played.
  loop.fd.metaFile = std::make_unique<nlohmann::json>(nlohmann::json{{"name", "q"}, {"ds", 0.05}, {"dt", 1.0}});
  ASSERT_TRUE(loop.take());
  EXPECT_EQ(lines.texts()[2], "Start Play file: [q]");
  EXPECT_EQ(loop.pd.i, 3u);  // the first group of q, not the second
}

TEST(PlaybackStep, NotPlayingDoesNothing) {
  Lines lines;
  Loop loop({0, 0.02}, kMeta);
  loop.is.isPlaying = false;
  playbackStep(&loop.is, &loop.fd, &loop.robot, &loop.rviz, nullptr, &loop.pd);
  EXPECT_TRUE(lines.lines.empty());
  EXPECT_EQ(loop.pd.i, 0u);
  EXPECT_TRUE(loop.is.isFileOpen);
}

TEST(PlaybackStep, MissingOrIncompleteMetaEndsPlayback) {
  struct Case {
    const char* name;
    nlohmann::json meta;  // null: no meta document at all
    const char* groupMode;
    const char* error;
    const char* key;  // the member the error names
  };
  const std::vector<Case> cases = {
      {"no document", nullptr, "dist", "No path file loaded, playback ended", ""},
      {"no name", {{"ds", 0.05}, {"dt", 1.0}}, "dist", "Failed to read path meta data: [", "\"name\""},
      {"no ds", {{"name", "p"}, {"dt", 1.0}}, "dist", "Failed to read path meta data: [", "\"ds\""},
      {"ds as text",
       {{"name", "p"}, {"ds", "0.05"}, {"dt", 1.0}},
       "dist",
       "Failed to read path meta data: [",
       "\"ds\""},
      {"no dt", {{"name", "p"}, {"ds", 0.05}}, "time", "Failed to read path meta data: [", "\"dt\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Lines lines;
    Loop loop({0, 0.02, 0.02}, c.meta.is_null() ? kMeta : c.meta, c.groupMode);
    if (c.meta.is_null()) loop.fd.metaFile.reset();
    loop.pd.i = 1;  // also in the middle of a path
    EXPECT_FALSE(loop.take());
    EXPECT_TRUE(lines.hasError(c.error, c.key));
    EXPECT_FALSE(loop.is.isPlaying);
    EXPECT_EQ(loop.pd.i, 0u);
    EXPECT_FALSE(loop.is.isFileOpen);
    for (const std::string& t : lines.texts()) EXPECT_NE(t.rfind("Built Temp Play Vector", 0), 0u) << t;
  }
}

TEST(PlaybackStep, OnlyTheConfiguredThresholdIsNeeded) {
  Lines lines;
  Loop loop({0, 0.5, 0.5}, {{"name", "p"}, {"dt", 1.0}}, "time");  // no "ds"
  EXPECT_TRUE(loop.take());
  EXPECT_TRUE(loop.is.isPlaying);
  EXPECT_EQ(loop.pd.i, 3u);  // the stamps are all 0: no time passes, one group
  EXPECT_FALSE(lines.hasError("Failed to read"));
}

}  // namespace

// An invalid grouping or planning mode of the settings ends playback, closes the file and tells
// the loop to end the node; the step ends nothing itself. An empty path ends before the mode is
// needed, as playback of it would.
TEST(PlaybackStep, InvalidModeEndsPlaybackAndAsksTheLoopToEndTheNode) {
  struct Case {
    const char* grouping;
    const char* planning;
    std::vector<double> steps;
    const char* error;  // null: none, the path just ends
  };
  const std::vector<Case> cases = {
      {"distance", "path", {0, 0.02}, "Invalid Point Group Mode!"},
      {"", "joint", {0, 0.02}, "Invalid Point Group Mode!"},
      {"dist", "cartesian", {0, 0.02}, "Invalid Plannning Mode!"},
      {"time", "", {0, 0.02}, "Invalid Plannning Mode!"},
      {"distance", "path", {}, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.grouping) + "/" + c.planning);
    Lines lines;
    Loop loop(c.steps, kMeta, c.grouping);
    loop.robot.planning_mode = c.planning;
    loop.pd.modes = parsePlaybackModes(loop.robot);
    NoMotion motion;
    const PlaybackStatus status = playbackStep(&loop.is, &loop.fd, &loop.robot, &loop.rviz, motion, &loop.pd);
    EXPECT_EQ(status, c.error ? PlaybackStatus::kEndNode : PlaybackStatus::kGoOn);
    if (c.error) {
      EXPECT_TRUE(lines.hasError(c.error));
    }
    EXPECT_FALSE(loop.is.isPlaying);
    EXPECT_FALSE(loop.is.isFileOpen);
    EXPECT_TRUE(loop.is.isRunning);
  }
}
