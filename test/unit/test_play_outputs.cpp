// The taught outputs replayed during playback: the payload a panel or a PLC receives for a
// point, and the schedule that publishes a motion's payloads at their times, drops them when the
// motion fails and sends the rest when it ends.
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <ros/time.h>
#include <velantor_ros/recorder/play_outputs.h>
#include <velantor_ros/recorder/recorder.h>

#include "velantor_ros_test_support.h"

namespace {

TEST(ReplayedOutputs, PayloadIsAStateMessageThatNamesItsSourcePathAndPoint) {
  velantor::auxData taught;
  taught.digital = {{"DO1", true}, {"DO10", false}, {"DO2", true}};
  taught.analog = {{"AO1", 1200}, {"AO2", 65535}};
  const std::string text = velantor::replayedOutputsPayload("glue \"1\"", 12, taught);

  EXPECT_EQ(text.rfind(R"({"source":"velantor_recorder",)", 0), 0u) << text;
  const nlohmann::json j = nlohmann::json::parse(text);
  EXPECT_EQ(j.at("path"), "glue \"1\"");
  EXPECT_EQ(j.at("point"), 12);
  EXPECT_EQ(j.at("digital"), (nlohmann::json{{"DO1", true}, {"DO10", false}, {"DO2", true}}));
  EXPECT_EQ(j.at("analog"), (nlohmann::json{{"AO1", 1200}, {"AO2", 65535}}));

  // The recorder's own state intake, as a node that takes the panel's state messages reads it,
  // gives back the taught outputs (the members it does not know are ignored).
  velantor::internalState is = velantor::initialInternalState();
  is.isRecording = true;
  velantor::auxData read;
  velantor::stateCallback(velantor::test::text(text), &is, &read);
  EXPECT_EQ(read.digital, taught.digital);
  EXPECT_EQ(read.analog, taught.analog);

  // A name from a data file header that is not UTF-8 does not stop the replay.
  velantor::auxData odd;
  odd.digital = {{"DO\xff", true}};
  const nlohmann::json o = nlohmann::json::parse(velantor::replayedOutputsPayload("p", 1, odd));
  EXPECT_EQ(o.at("digital").size(), 1u);
}

// What the schedule published, and when, from its thread.
struct Heard {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::string> payloads;
  std::vector<ros::Time> times;

  velantor::OutputSchedule::Publish sink() {
    return [this](const std::string& payload) {
      std::lock_guard<std::mutex> lock(mutex);
      payloads.push_back(payload);
      times.push_back(ros::Time::now());
      changed.notify_all();
    };
  }
  bool waitFor(std::size_t n, double seconds = 10.0) {
    std::unique_lock<std::mutex> lock(mutex);
    return changed.wait_for(lock, std::chrono::duration<double>(seconds), [&] { return payloads.size() >= n; });
  }
  std::vector<std::string> got() {
    std::lock_guard<std::mutex> lock(mutex);
    return payloads;
  }
  std::vector<ros::Time> when() {
    std::lock_guard<std::mutex> lock(mutex);
    return times;
  }
};

TEST(OutputSchedule, PayloadsGoOutInOrderEachAtItsTime) {
  ros::Time::init();
  Heard heard;
  velantor::OutputSchedule schedule(heard.sink());
  const ros::Time start = ros::Time::now();
  const std::vector<velantor::TimedOutput> outputs = {{0.0, "p1"}, {0.05, "p2"}, {0.05, "p3"}, {0.12, "p4"}};
  schedule.begin(start, outputs);
  ASSERT_TRUE(heard.waitFor(outputs.size()));
  EXPECT_EQ(heard.got(), (std::vector<std::string>{"p1", "p2", "p3", "p4"}));
  const std::vector<ros::Time> when = heard.when();
  for (std::size_t k = 0; k < outputs.size(); ++k)
    EXPECT_GE(when[k], start + ros::Duration(outputs[k].at)) << outputs[k].payload << " before its time";
}

TEST(OutputSchedule, CancelDropsWhatTheMotionHasNotPublished) {
  ros::Time::init();
  Heard heard;
  velantor::OutputSchedule schedule(heard.sink());
  schedule.begin(ros::Time::now(), {{0.0, "a1"}, {0.3, "a2"}});
  ASSERT_TRUE(heard.waitFor(1));
  schedule.cancel();
  schedule.finish();  // nothing of the cancelled motion is left to send
  EXPECT_EQ(heard.got(), std::vector<std::string>{"a1"});
  // The next motion is published; the cancelled one's second payload, due before it, never is.
  schedule.begin(ros::Time::now(), {{0.5, "b1"}});
  ASSERT_TRUE(heard.waitFor(2));
  EXPECT_EQ(heard.got(), (std::vector<std::string>{"a1", "b1"}));
}

TEST(OutputSchedule, FinishSendsTheRestAtOnceInOrder) {
  ros::Time::init();
  Heard heard;
  velantor::OutputSchedule schedule(heard.sink());
  schedule.begin(ros::Time::now(), {{0.0, "p1"}, {60.0, "p2"}, {61.0, "p3"}});
  ASSERT_TRUE(heard.waitFor(1));
  schedule.finish();
  EXPECT_EQ(heard.got(), (std::vector<std::string>{"p1", "p2", "p3"}));
}

}  // namespace
