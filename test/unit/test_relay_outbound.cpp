// The relay's outbound queue and drop account, served by a plain callback queue as the relay's
// spinner or main loop serves them.
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <ros/callback_queue.h>
#include <velantor_ros/relay/outbound.h>

#include "velantor_log_capture.h"

namespace {

using velantor::relay::OutboundDrops;
using velantor::relay::OutboundQueue;

std_msgs::String::ConstPtr text(const std::string& s) {
  std_msgs::String::Ptr m(new std_msgs::String);
  m->data = s;
  return m;
}

std::vector<std::string> warnings(const velantor::test::LogCapture& log) {
  std::vector<std::string> out;
  for (const auto& l : log.lines)
    if (l.first == ros::console::levels::Warn) out.push_back(l.second);
  return out;
}

// A full queue pushes its oldest message out and counts it; what stays leaves in order, one
// message per call of the target, and close() sends what is still waiting and takes no more.
TEST(OutboundQueue, FullQueueDropsTheOldestAndCountsIt) {
  ros::CallbackQueue target;
  OutboundDrops drops("/velantor/out/state", "velantor/robot/state", 3);
  std::vector<std::string> sent;
  OutboundQueue q(
      3, &target, [&](const std_msgs::String::ConstPtr& m) { sent.push_back(m->data); }, &drops);
  for (int i = 1; i <= 10; ++i) q.push(text(std::to_string(i)));
  EXPECT_EQ(drops.queueFull(), 7u);
  EXPECT_EQ(q.size(), 3u);
  target.callAvailable();
  EXPECT_EQ(sent, (std::vector<std::string>{"8", "9", "10"}));
  EXPECT_TRUE(target.isEmpty());

  q.push(text("11"));
  q.push(text("12"));
  q.close();
  EXPECT_EQ(sent.back(), "12");
  q.push(text("after close"));
  target.callAvailable();
  EXPECT_EQ(sent, (std::vector<std::string>{"8", "9", "10", "11", "12"}));
  EXPECT_EQ(drops.queueFull(), 7u);
}

// One thread pushes as roscpp's receiving thread does while another serves the target: every
// message either leaves, in order and once, or is counted as dropped.
TEST(OutboundQueue, EveryMessageLeavesInOrderOrIsCountedUnderLoad) {
  ros::CallbackQueue target;
  OutboundDrops drops("/velantor/out/state", "velantor/robot/state", 20);
  std::vector<int> sent;
  OutboundQueue q(
      20, &target, [&](const std_msgs::String::ConstPtr& m) { sent.push_back(std::stoi(m->data)); }, &drops);
  std::atomic<bool> done{false};
  std::thread server([&] {
    while (!done) target.callAvailable(ros::WallDuration(0.001));
  });
  const int n = 20000;
  for (int i = 0; i < n; ++i) q.push(text(std::to_string(i)));
  done = true;
  server.join();
  q.close();
  ASSERT_FALSE(sent.empty());
  for (size_t i = 1; i < sent.size(); ++i) ASSERT_LT(sent[i - 1], sent[i]) << "at " << i;
  EXPECT_EQ(sent.back(), n - 1);
  EXPECT_EQ(sent.size() + drops.queueFull(), static_cast<size_t>(n));
}

// Each report names the ROS and MQTT topics and counts what was dropped since the last one and in
// all, per cause; with nothing new it says nothing.
TEST(OutboundDrops, ReportsCountSinceTheLastReportAndInAll) {
  velantor::test::LogCapture log;
  OutboundDrops drops("/velantor/out/state", "velantor/robot/state", 10);
  drops.report(true);
  EXPECT_TRUE(warnings(log).empty());
  for (int i = 0; i < 7; ++i) drops.countQueueFull();
  drops.countRefused("MQTT error [-3]: Disconnected");
  drops.report(true);
  for (int i = 0; i < 2; ++i) drops.countQueueFull();
  drops.report(true);
  drops.report(true);
  const std::vector<std::string> w = warnings(log);
  ASSERT_EQ(w.size(), 3u);
  EXPECT_NE(w[0].find("Outbound queue of [/velantor/out/state] full: 7 messages dropped (7 in all)"), std::string::npos)
      << w[0];
  EXPECT_NE(w[0].find("(msg_buffer)"), std::string::npos) << w[0];
  EXPECT_NE(w[0].find("MQTT [velantor/robot/state]"), std::string::npos) << w[0];
  EXPECT_NE(w[1].find("Failed to Publish to MQTT [velantor/robot/state]: [MQTT error [-3]: Disconnected]; 1 "
                      "message from [/velantor/out/state] dropped (1 in all)"),
            std::string::npos)
      << w[1];
  EXPECT_NE(w[2].find("full: 2 messages dropped (9 in all)"), std::string::npos) << w[2];
}

}  // namespace
