// The relay against a real broker: both directions of the three streams, its routing rules,
// and its start and end when the broker is missing or goes away.
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <ros/ros.h>
#include <roscpp/SetLoggerLevel.h>
#include <std_msgs/String.h>
#include <velantor_ros/node_config.h>
#include <velantor_ros/relay/relay.h>

#include "relay_checks.h"
#include "relay_support.h"
#include "velantor_log_capture.h"

using namespace velantor;

using namespace velantor::test::relay_io;

namespace {

struct Stream {
  const char* name;
  const char* rosOut;  // relay subscribes (OUT key) and forwards to mqttOut
  const char* mqttOut;
  const char* mqttIn;  // relay subscribes on the broker and publishes on rosIn
  const char* rosIn;
};

const Stream kStreams[] = {
    {"commands", "/velantor/out/commands", "velantor/robot/commands", "velantor/panel/commands",
     "/velantor/in/commands"},
    {"coordinates", "/velantor/out/coordinates", "velantor/robot/coordinates", "velantor/panel/coordinates",
     "/velantor/in/coordinates"},
    {"state", "/velantor/out/state", "velantor/robot/state", "velantor/panel/state", "/velantor/in/state"},
};

// What the relay reported lost on the way from a ROS topic to MQTT: the sum of the counts of
// its reports (queue full and refused by the client), and the highest total a report gave.
struct Reported {
  unsigned long sum = 0;
  unsigned long inAll = 0;
};

Reported reportedDrops(const std::string& output, const std::string& rosTopic) {
  // "Outbound queue of [topic] full: N messages dropped (M in all)..." and
  // "Failed to Publish to MQTT [...]: [reason]; N messages from [topic] dropped (M in all)".
  static const std::regex report(
      R"((?:Outbound queue of \[([^\]]+)\] full: |Failed to Publish to MQTT \[[^\]]*\]: \[.*\]; )(\d+) messages? )"
      R"((?:from \[([^\]]+)\] )?dropped \((\d+) in all\))");
  Reported r;
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);) {
    std::smatch m;
    if (!std::regex_search(line, m, report) || (m[1].matched ? m[1] : m[3]) != rosTopic) continue;
    r.sum += std::stoul(m[2]);
    r.inAll = std::max(r.inAll, std::stoul(m[4]));
  }
  return r;
}

const char* const kAvailability = "velantor/robot/availability";

// What a panel that subscribes now is handed on topic: text, retained.
::testing::AssertionResult retainedOn(const std::string& uri, const std::string& topic, const std::string& text) {
  MqttPeer late(uri);
  late.subscribe(topic);
  if (!late.waitOn(topic, 1, 10.0)) return ::testing::AssertionFailure() << "nothing retained on " << topic;
  const Received r = late.on(topic).front();
  if (r.payload != text || !r.retained)
    return ::testing::AssertionFailure() << "[" << r.payload << "]" << (r.retained ? "" : " not retained") << " on "
                                         << topic << ", not [" << text << "] retained";
  return ::testing::AssertionSuccess();
}

class RelayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    broker_.start();
    params_ = {
        {"/velantor/loop_rate", "100"},
        {"/velantor/msg_buffer", "100"},
        {"/velantor_ros_relay/mqtt_qos", "1"},
        {"/velantor_ros_relay/mqtt_host", broker_.uri()},
    };
    for (const auto& s : kStreams) {
      params_[std::string("/velantor/OUT") + s.name] = s.rosOut;
      params_[std::string("/velantor/IN") + s.name] = s.rosIn;
      params_[std::string("/velantor_ros_relay/mqtt_OUT") + s.name] = s.mqttOut;
      params_[std::string("/velantor_ros_relay/mqtt_IN") + s.name] = s.mqttIn;
    }
  }

  void TearDown() override {
    if (relay_.running()) {
      relay_.signal(SIGINT);
      EXPECT_EQ(relay_.waitExit(15.0), 0) << relay_.output();
    }
    ros::param::del("/velantor");
    ros::param::del("/velantor_ros_relay");
    unsetenv("VELANTOR_MQTT_PASSWORD");
  }

  // One message each way on the command stream.
  ::testing::AssertionResult commandsCrossBothWays(const std::string& text) {
    const size_t mqttBefore = peer_->on("velantor/robot/commands").size();
    const size_t rosBefore = rosOn("/velantor/in/commands").size();
    publishRos("commands", text);
    peer_->publish("velantor/panel/commands", text);
    if (!peer_->waitOn("velantor/robot/commands", mqttBefore + 1, 10.0))
      return ::testing::AssertionFailure() << "nothing reached MQTT\n" << relay_.output();
    if (!waitFor([&] { return rosOn("/velantor/in/commands").size() > rosBefore; }, 10.0))
      return ::testing::AssertionFailure() << "nothing reached ROS\n" << relay_.output();
    if (peer_->on("velantor/robot/commands").back().payload != text || rosOn("/velantor/in/commands").back() != text)
      return ::testing::AssertionFailure() << "the text changed on the way";
    return ::testing::AssertionSuccess();
  }

  // Sets params_ on the parameter server and starts the relay; waits for nothing.
  void launchRelay() {
    ++starts_;
    ros::param::set("/velantor_ros_relay/parameter_ns", std::string("/velantor/"));
    for (const auto& p : params_) {
      const std::string& v = p.second;
      if (!v.empty() && v.find_first_not_of("0123456789") == std::string::npos)
        ros::param::set(p.first, std::stoi(v));
      else if (v == "true" || v == "false")
        ros::param::set(p.first, v == "true");
      else
        ros::param::set(p.first, v);
    }
    relay_.start(selfDir() + "/velantor_relay", {}, dir_.path() + "/relay" + std::to_string(starts_) + ".log");
  }

  // The probe's ends of the three ROS topic pairs: subscribers of the inbound topics (the
  // relay waits for them before subscribing to the broker) and publishers of the outbound.
  // Made once per test: they stay for a relay started again.
  void openRosSide() {
    if (!subs_.empty()) return;
    for (const auto& s : kStreams) {
      const std::string rosIn = params_[std::string("/velantor/IN") + s.name];
      subs_.push_back(nh_.subscribe<std_msgs::String>(
          rosIn, 10000, [this, rosIn](const std_msgs::String::ConstPtr& m) { ros_[rosIn].push_back(m->data); }));
      // Room for a whole burst: the probe itself drops nothing.
      pubs_[s.name] = nh_.advertise<std_msgs::String>(params_[std::string("/velantor/OUT") + s.name], 100000);
    }
  }

  // The relay's three broker subscriptions: confirmed by the relay started last (the broker's
  // log may hold those of an earlier one), with the configured QoS in the broker's log.
  ::testing::AssertionResult brokerHasRelaySubscriptions(double seconds = 10.0, size_t times = 1) {
    if (!relay_.waitOutput("Subscribed to MQTT topics [", seconds, times))
      return ::testing::AssertionFailure() << "the relay did not subscribe\n" << relay_.output();
    const std::string qos = " (QoS " + params_["/velantor_ros_relay/mqtt_qos"] + ")";
    for (const auto& s : kStreams) {
      const std::string in = params_[std::string("/velantor_ros_relay/mqtt_IN") + s.name];
      if (!broker_.waitLog("\t" + in + qos, seconds))
        return ::testing::AssertionFailure() << "no subscription to " << in << "\n" << broker_.log() << relay_.output();
    }
    return ::testing::AssertionSuccess();
  }

  // Starts the relay with params_ and the probe's ROS ends, and waits until both of its
  // sides are connected.
  ::testing::AssertionResult startRelay() {
    launchRelay();
    openRosSide();
    if (!relay_.waitOutput("MQTTclient Connected", 15.0))
      return ::testing::AssertionFailure() << "no connection\n" << relay_.output();
    const auto subscribed = brokerHasRelaySubscriptions();
    if (!subscribed) return subscribed;
    peer_ = std::make_unique<MqttPeer>(broker_.uri(), peerUser_, peerPassword_);
    for (const auto& s : kStreams) peer_->subscribe(params_[std::string("/velantor_ros_relay/mqtt_OUT") + s.name]);
    const bool linked = waitFor(
        [&] {
          for (auto& s : subs_)
            if (s.getNumPublishers() == 0) return false;
          for (auto& p : pubs_)
            if (p.second.getNumSubscribers() == 0) return false;
          return true;
        },
        15.0);
    if (!linked) return ::testing::AssertionFailure() << "the ROS side did not connect\n" << relay_.output();
    return ::testing::AssertionSuccess();
  }

  void publishRos(const char* stream, const std::string& text) {
    std_msgs::String m;
    m.data = text;
    pubs_[stream].publish(m);
  }

  std::vector<std::string> rosOn(const std::string& topic) { return ros_[topic]; }

  // Stops the relay of a case and forgets what the probe heard, for the next case.
  // Once the probe's ROS ends have let go of it, the next relay's connections are its own.
  void endCase() {
    relay_.signal(SIGINT);
    EXPECT_EQ(relay_.waitExit(15.0), 0) << relay_.output();
    peer_.reset();
    ros_.clear();
    EXPECT_TRUE(waitFor(
        [&] {
          for (auto& s : subs_)
            if (s.getNumPublishers() != 0) return false;
          for (auto& p : pubs_)
            if (p.second.getNumSubscribers() != 0) return false;
          return true;
        },
        15.0));
  }

  int starts_ = 0;
  TempDir dir_;
  Broker broker_{dir_.path()};
  Child relay_;
  std::map<std::string, std::string> params_;
  std::unique_ptr<MqttPeer> peer_;
  std::string peerUser_, peerPassword_;
  ros::NodeHandle nh_;
  std::vector<ros::Subscriber> subs_;
  std::map<std::string, ros::Publisher> pubs_;
  std::map<std::string, std::vector<std::string>> ros_;
};

// The relay's connection to the broker: late, lost, refused, and its subscriptions' timing.
class RelayLinkTest : public RelayTest {};

// Every text crosses unchanged in both directions on each stream, exactly once and in order,
// whether the outbound subscriptions are served by the main loop or by a thread of their own;
// outgoing messages carry QoS 0 and are not retained: a client that subscribes afterwards is
// handed none of them.
TEST_F(RelayTest, ForwardsEveryStreamBothWaysUnchangedAndOnce) {
  const std::vector<std::string> texts = {
      R"({"command":"RECORD","action":"start","lock":{"lx":false}})",
      R"({"type":"cartesian","mode":"pos","x":0.1,"y":-0.2,"z":0.3,"rx":0,"ry":0,"rz":0})",
      "not json at all { ",
      "",
      "gr\xc3\xbc\xc3\x9f dich \xe2\x9c\x93",
  };
  for (const char* thread : {"false", "true"}) {
    SCOPED_TRACE(std::string("ros_outbound_thread ") + thread);
    params_["/velantor_ros_relay/ros_outbound_thread"] = thread;
    ASSERT_TRUE(startRelay());
    for (const auto& s : kStreams) {
      for (const auto& t : texts) {
        publishRos(s.name, t);
        peer_->publish(s.mqttIn, t);
      }
      publishRos(s.name, "end");
      peer_->publish(s.mqttIn, "end");
    }
    for (const auto& s : kStreams) {
      ASSERT_TRUE(peer_->waitOn(s.mqttOut, texts.size() + 1, 10.0)) << s.name;
      ASSERT_TRUE(waitFor([&] { return rosOn(s.rosIn).size() >= texts.size() + 1; }, 10.0)) << s.name;
    }
    std::vector<std::string> expected = texts;
    expected.push_back("end");
    for (const auto& s : kStreams) {
      std::vector<std::string> out;
      for (const auto& r : peer_->on(s.mqttOut)) {
        out.push_back(r.payload);
        EXPECT_EQ(r.qos, 0) << s.name;
      }
      EXPECT_EQ(out, expected) << s.name;
      EXPECT_EQ(rosOn(s.rosIn), expected) << s.name;
    }
    std::vector<std::string> outTopics;
    for (const auto& s : kStreams) outTopics.push_back(s.mqttOut);
    EXPECT_TRUE(nothingRetained(*peer_, outTopics));
    endCase();
  }
}

// An unpaced burst on two outbound topics at once, longer than their queues: what does not
// reach MQTT is reported lost, naming its topic, with the right count; what arrives arrives once
// and in order, and the last message of each topic is among it (a full queue drops its oldest).
// Served by the main loop once a second, a queue of 10 must drop; served by its own thread it
// drops what the thread cannot keep up with, if anything.
TEST_F(RelayTest, OutboundBurstLongerThanTheQueueIsCountedAndKeepsOrder) {
  struct Case {
    const char* name;
    const char* thread;
    const char* loopRate;
    const char* buffer;
    int n;
    bool mustDrop;
  };
  const Case cases[] = {
      {"main loop", "false", "1", "10", 300, true},
      {"own thread", "true", "100", "5", 3000, false},
  };
  // The broker keeps every message for the panel: what is lost is lost in the relay.
  broker_.stop();
  broker_.start("max_queued_messages 0\n");
  params_["/velantor_ros_relay/mqtt_host"] = broker_.uri();
  const Stream* streams[] = {&kStreams[1], &kStreams[2]};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    params_["/velantor_ros_relay/ros_outbound_thread"] = c.thread;
    params_["/velantor/loop_rate"] = c.loopRate;
    params_["/velantor/msg_buffer"] = c.buffer;
    ASSERT_TRUE(startRelay());
    for (int i = 0; i < c.n; ++i)
      for (const Stream* s : streams) publishRos(s->name, "burst " + std::to_string(i));
    for (const Stream* s : streams) {
      SCOPED_TRACE(s->name);
      const auto arrived = [&] {
        std::vector<int> seq;
        for (const auto& r : peer_->on(s->mqttOut))
          if (r.payload.rfind("burst ", 0) == 0) seq.push_back(std::stoi(r.payload.substr(6)));
        return seq;
      };
      // Done when every message has arrived or been reported lost.
      const bool accounted = waitFor(
          [&] { return arrived().size() + reportedDrops(relay_.output(), s->rosOut).sum >= static_cast<size_t>(c.n); },
          30.0);
      const std::vector<int> seq = arrived();
      const Reported lost = reportedDrops(relay_.output(), s->rosOut);
      ASSERT_TRUE(accounted) << seq.size() << " arrived, " << lost.sum << " reported lost of " << c.n << "\n"
                             << relay_.output();
      EXPECT_EQ(seq.size() + lost.sum, static_cast<size_t>(c.n));
      EXPECT_EQ(lost.inAll, lost.sum);
      if (c.mustDrop) {
        EXPECT_GT(lost.sum, 0u);
      }
      for (size_t i = 1; i < seq.size(); ++i) ASSERT_LT(seq[i - 1], seq[i]) << "out of order or twice at " << i;
      ASSERT_FALSE(seq.empty());
      EXPECT_EQ(seq.back(), c.n - 1);
    }
    endCase();
  }
}

// Outbound, the text is read as a C string; inbound, the payload is taken whole.
TEST_F(RelayTest, NulEndsOutboundTextButIsKeptInbound) {
  ASSERT_TRUE(startRelay());
  const std::string withNul("ab\0cd", 5);
  publishRos("commands", withNul);
  peer_->publish("velantor/panel/commands", withNul);
  ASSERT_TRUE(peer_->waitOn("velantor/robot/commands", 1, 10.0));
  ASSERT_TRUE(waitFor([&] { return !rosOn("/velantor/in/commands").empty(); }, 10.0));
  EXPECT_EQ(peer_->on("velantor/robot/commands")[0].payload, "ab");
  EXPECT_EQ(rosOn("/velantor/in/commands")[0], withNul);
}

// A burst from the panel far longer than msg_buffer reaches ROS whole and in order: the
// inbound publishers are fed at network speed, not once per loop cycle.
TEST_F(RelayTest, InboundBurstLongerThanTheBufferArrivesWholeInOrder) {
  params_["/velantor/msg_buffer"] = "10";
  broker_.stop();
  broker_.start("max_queued_messages 0\n");
  params_["/velantor_ros_relay/mqtt_host"] = broker_.uri();
  ASSERT_TRUE(startRelay());
  const int n = 5000;
  std::vector<std::string> expected;
  for (int i = 0; i < n; ++i) expected.push_back("{\"seq\":" + std::to_string(i) + "}");
  peer_->publishAll("velantor/panel/coordinates", expected, 1);
  // The last one sent comes last: whatever is missing then is lost.
  ASSERT_TRUE(waitFor(
      [&] {
        const auto got = rosOn("/velantor/in/coordinates");
        return !got.empty() && got.back() == expected.back();
      },
      60.0))
      << rosOn("/velantor/in/coordinates").size() << " of " << n << "\n"
      << relay_.output();
  EXPECT_EQ(rosOn("/velantor/in/coordinates").size(), expected.size());
  EXPECT_TRUE(rosOn("/velantor/in/coordinates") == expected) << "out of order";
}

// A wildcard filter receives concrete topics, none of which equals the filter text.
TEST_F(RelayTest, WildcardInboundTopicIsNotImplemented) {
  params_["/velantor_ros_relay/mqtt_INstate"] = "velantor/panel/state/#";
  ASSERT_TRUE(startRelay());
  peer_->publish("velantor/panel/state/io", R"({"digital":{}})");
  peer_->publish("velantor/panel/commands", "after");
  ASSERT_TRUE(waitFor([&] { return !rosOn("/velantor/in/commands").empty(); }, 10.0));
  EXPECT_TRUE(relay_.waitOutput("Topic NOT Implemented", 10.0)) << relay_.output();
  EXPECT_TRUE(rosOn("/velantor/in/state").empty());
}

// Two roles on one MQTT topic: the first in the order command, coordinate, state wins.
TEST_F(RelayTest, SharedInboundTopicGoesToTheFirstRole) {
  params_["/velantor_ros_relay/mqtt_INstate"] = "velantor/panel/coordinates";
  launchRelay();
  openRosSide();
  ASSERT_TRUE(relay_.waitOutput("MQTTclient Connected", 15.0)) << relay_.output();
  ASSERT_TRUE(broker_.waitLog("\tvelantor/panel/coordinates (QoS 1)", 10.0, 2)) << relay_.output();
  MqttPeer peer(broker_.uri());
  peer.publish("velantor/panel/coordinates", "one");
  ASSERT_TRUE(waitFor([&] { return !rosOn("/velantor/in/coordinates").empty(); }, 10.0));
  // A second round trip: a state copy of the first message would have arrived by then.
  peer.publish("velantor/panel/coordinates", "two");
  ASSERT_TRUE(waitFor([&] { return rosOn("/velantor/in/coordinates").size() >= 2; }, 10.0));
  EXPECT_EQ(rosOn("/velantor/in/coordinates"), (std::vector<std::string>{"one", "two"}));
  EXPECT_TRUE(rosOn("/velantor/in/state").empty());
}

// With an outbound topic equal to an inbound one, the relay hears its own messages.
TEST_F(RelayTest, OutboundTopicEqualToInboundLoopsBack) {
  params_["/velantor_ros_relay/mqtt_OUTcommands"] = "velantor/panel/commands";
  ASSERT_TRUE(startRelay());
  publishRos("commands", R"({"command":"QUIT"})");
  ASSERT_TRUE(waitFor([&] { return !rosOn("/velantor/in/commands").empty(); }, 10.0));
  EXPECT_EQ(rosOn("/velantor/in/commands")[0], R"({"command":"QUIT"})");
}

// Messages queued between two loop cycles all leave at the next cycle, in order per topic.
TEST_F(RelayTest, MessagesBetweenCyclesAllLeaveInOrder) {
  params_["/velantor/loop_rate"] = "1";
  params_["/velantor/msg_buffer"] = "60";
  ASSERT_TRUE(startRelay());
  std::vector<std::string> expected;
  for (int i = 0; i < 60; ++i) expected.push_back("m" + std::to_string(i));
  for (const auto& e : expected)
    for (const auto& s : kStreams) publishRos(s.name, e);
  for (const auto& s : kStreams) {
    ASSERT_TRUE(peer_->waitOn(s.mqttOut, expected.size(), 10.0)) << s.name;
    std::vector<std::string> out;
    for (const auto& r : peer_->on(s.mqttOut)) out.push_back(r.payload);
    EXPECT_EQ(out, expected) << s.name;
  }
}

// An inbound ROS name that is not in resolved form has no publisher: reported, never created;
// the other streams keep working.
TEST_F(RelayTest, UnresolvedInboundNameIsReportedAndOthersWork) {
  params_["/velantor/INcommands"] = "velantor/in/commands";  // relative
  launchRelay();
  ASSERT_TRUE(relay_.waitOutput("No ROS publisher for topic [velantor/in/commands]", 15.0)) << relay_.output();
  openRosSide();
  ASSERT_TRUE(relay_.waitOutput("MQTTclient Connected", 15.0));
  ASSERT_TRUE(brokerHasRelaySubscriptions());
  MqttPeer peer(broker_.uri());
  peer.publish("velantor/panel/commands", "lost");
  ASSERT_TRUE(relay_.waitOutput("No ROS publisher for topic [velantor/in/commands]: message dropped", 10.0))
      << relay_.output();
  peer.publish("velantor/panel/state", "kept");
  ASSERT_TRUE(waitFor([&] { return !rosOn("/velantor/in/state").empty(); }, 10.0));
  EXPECT_EQ(rosOn("/velantor/in/state")[0], "kept");
  EXPECT_TRUE(rosOn("velantor/in/commands").empty());
  EXPECT_TRUE(relay_.running());
}

// The broker going away is logged; the ROS side keeps running, and a publish that fails
// meanwhile is reported without ending the node.
TEST_F(RelayTest, BrokerLostWhileRunningKeepsRosSideUp) {
  ASSERT_TRUE(startRelay());
  broker_.stop();
  ASSERT_TRUE(relay_.waitOutput("MQTTclient Disconnected: ", 15.0)) << relay_.output();
  EXPECT_TRUE(relay_.waitOutput(
      "MQTT connection to [127.0.0.1:" + std::to_string(broker_.port()) + "] lost; mqtt_reconnect is off", 10.0))
      << relay_.output();
  ASSERT_TRUE(waitFor(
      [&] {
        publishRos("state", "into the void");
        return countOf(relay_.output(), "Failed to Publish to MQTT [velantor/robot/state]") > 0;
      },
      10.0))
      << relay_.output();
  EXPECT_TRUE(relay_.running());
  std::vector<std::string> nodes;
  ASSERT_TRUE(ros::master::getNodes(nodes));
  EXPECT_NE(std::find(nodes.begin(), nodes.end(), "/velantor_relay"), nodes.end());
}

// A burst into a full send buffer is reported with the number dropped, never silently; what
// the buffer held still goes out and the node keeps running.
TEST_F(RelayTest, FullSendBufferIsReported) {
  params_["/velantor/loop_rate"] = "1";
  params_["/velantor/msg_buffer"] = "60";
  params_["/velantor_ros_relay/mqtt_max_buffered"] = "2";
  ASSERT_TRUE(startRelay());
  for (int i = 0; i < 60; ++i) publishRos("state", "s" + std::to_string(i));
  const auto accounted = [&] {
    return peer_->on("velantor/robot/state").size() + reportedDrops(relay_.output(), "/velantor/out/state").sum;
  };
  ASSERT_TRUE(waitFor([&] { return accounted() >= 60; }, 10.0)) << relay_.output();
  EXPECT_EQ(accounted(), 60u);
  EXPECT_NE(relay_.output().find("Failed to Publish to MQTT [velantor/robot/state]: ["), std::string::npos);
  EXPECT_LT(peer_->on("velantor/robot/state").size(), 60u);
  EXPECT_EQ(peer_->on("velantor/robot/state")[0].payload, "s0");
  EXPECT_TRUE(relay_.running());
}

// Stopped while messages flow from ROS, the relay sends what it has taken in before it
// disconnects: no publish reaches a client that is gone (it would be refused and reported).
TEST_F(RelayTest, StopsWhileMessagesFlowWithoutPublishingAfterDisconnecting) {
  for (const char* thread : {"false", "true"}) {
    SCOPED_TRACE(std::string("ros_outbound_thread ") + thread);
    params_["/velantor_ros_relay/ros_outbound_thread"] = thread;
    ASSERT_TRUE(startRelay());
    int sent = 0;
    for (; sent < 200; ++sent) publishRos("commands", "flow " + std::to_string(sent));
    relay_.signal(SIGINT);
    // Still sending while it stops.
    while (relay_.running() && sent < 100000) publishRos("commands", "flow " + std::to_string(sent++));
    EXPECT_EQ(relay_.waitExit(15.0), 0) << relay_.output();
    EXPECT_EQ(relay_.output().find("Failed to Publish"), std::string::npos) << relay_.output();
    EXPECT_EQ(relay_.output().find("dropped"), std::string::npos) << relay_.output();
    endCase();
  }
}

// A subscriber of an inbound topic that stops reading holds messages in the relay. With a
// byte limit, or at the queue length, the relay says so; its memory stays bounded, and the
// topic flows again once that subscriber is gone.
TEST_F(RelayTest, LaggingSubscriberIsBoundedAndReported) {
  struct Case {
    const char* name;
    const char* param;
    const char* value;
    const char* line;
  };
  const Case cases[] = {
      {"byte limit", "/velantor_ros_relay/ros_publisher_queue_bytes", "4000000",
       "ROS queue of [/velantor/in/state] is over its byte limit"},
      {"queue length", "/velantor_ros_relay/ros_publisher_queue", "20",
       "ROS queue of [/velantor/in/state] is full (20 messages held, ros_publisher_queue 20)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    params_[c.param] = c.value;
    ASSERT_TRUE(startRelay());
    // A ROS node that subscribes to the state topic and then stops reading (stopped by a
    // signal): its socket fills, then the relay's queue for it.
    Child sink;
    sink.start(selfDir() + "/relay_probe", {"--sink", "/velantor/in/state"}, dir_.path() + "/sink.log");
    ASSERT_TRUE(sink.waitOutput("sink ready", 15.0)) << sink.output();
    sink.signal(SIGSTOP);
    const long rss0 = residentKb(relay_.pid());
    const std::string big(std::size_t{64} * 1024, 'x');
    int sent = 0;
    // Up to 100 MiB until the relay reports the lagging subscriber.
    for (; sent < 1600 && !relay_.waitOutput(c.line, 0.0); ++sent) peer_->publish("velantor/panel/state", big);
    ASSERT_TRUE(relay_.waitOutput(c.line, 20.0)) << sent << " sent\n" << relay_.output();
    // 37.5 MiB more: what the relay still took in would show in its memory.
    for (int i = 0; i < 600; ++i) peer_->publish("velantor/panel/state", big);
    const long grownKb = residentKb(relay_.pid()) - rss0;
    EXPECT_LT(grownKb, 24 * 1024) << "the relay grew by " << grownKb << " kB";
    EXPECT_TRUE(relay_.running());
    sink.kill(SIGKILL);
    // Without the stopped subscriber nothing is held back: the probe hears the topic again.
    ASSERT_TRUE(waitFor(
        [&] {
          peer_->publish("velantor/panel/state", "after");
          const auto heard = [&] {
            const auto got = rosOn("/velantor/in/state");
            return !got.empty() && got.back() == "after";
          };
          return waitFor(heard, 0.2);
        },
        20.0))
        << relay_.output();
    relay_.signal(SIGINT);
    EXPECT_EQ(relay_.waitExit(15.0), 0);
    params_.erase(c.param);
    ros::param::del(c.param);
    peer_.reset();
    ros_.clear();
  }
}

// QoS setting reaches the broker subscriptions: checked by the broker's own log.
TEST_F(RelayTest, SubscribesWithTheConfiguredQos) {
  params_["/velantor_ros_relay/mqtt_qos"] = "2";
  ASSERT_TRUE(startRelay());
  for (const auto& s : kStreams)
    EXPECT_NE(broker_.log().find(std::string("\t") + s.mqttIn + " (QoS 2)"), std::string::npos);
}

// The relay's DEBUG lines stay hidden until the level is lowered from outside while it runs;
// the loop line belongs to the first cycle and does not appear then.
TEST_F(RelayTest, DebugLinesShowOnlyOnceLoweredFromOutside) {
  ASSERT_TRUE(startRelay());
  ASSERT_TRUE(commandsCrossBothWays("quiet"));
  EXPECT_EQ(relay_.output().find("RosMessage: Command!"), std::string::npos);
  roscpp::SetLoggerLevel srv;
  srv.request.logger = "ros.velantor_ros";
  srv.request.level = "debug";
  ASSERT_TRUE(ros::service::call("/velantor_relay/set_logger_level", srv));
  publishRos("commands", "loud");
  peer_->publish("velantor/panel/commands", "loud");
  EXPECT_TRUE(relay_.waitOutput("RosMessage: Command!", 10.0)) << relay_.output();
  EXPECT_TRUE(relay_.waitOutput("Command! -> /velantor/in/commands", 10.0)) << relay_.output();
  EXPECT_TRUE(relay_.waitOutput("MqttMessage!", 10.0)) << relay_.output();
  EXPECT_EQ(relay_.output().find("Relay Node Looping"), std::string::npos);
}

// Opt-in login: the password comes from the parameter or the environment and never shows
// in the log; a wrong one is refused like an unreachable broker.
TEST_F(RelayTest, LoginWithPasswordFromParameterOrEnvironment) {
  const std::string pwFile = dir_.path() + "/passwd";
  ASSERT_TRUE(run("mosquitto_passwd -b -c '" + pwFile + "' cell 's3cret-Pw' && chmod a+r '" + pwFile + "'"));
  broker_.stop();
  broker_.start("password_file " + pwFile + "\n", 0, false);
  peerUser_ = "cell";
  peerPassword_ = "s3cret-Pw";
  struct Case {
    const char* name;
    const char* param;  // nullptr: not set
    const char* env;
    bool connects;
  };
  const Case cases[] = {
      {"parameter", "s3cret-Pw", nullptr, true},
      {"environment", nullptr, "s3cret-Pw", true},
      {"wrong", "not-it", nullptr, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    params_["/velantor_ros_relay/mqtt_host"] = broker_.uri();
    params_["/velantor_ros_relay/mqtt_user"] = "cell";
    params_.erase("/velantor_ros_relay/mqtt_password");
    ros::param::del("/velantor_ros_relay/mqtt_password");
    if (c.param) params_["/velantor_ros_relay/mqtt_password"] = c.param;
    if (c.env)
      setenv("VELANTOR_MQTT_PASSWORD", c.env, 1);
    else
      unsetenv("VELANTOR_MQTT_PASSWORD");
    if (c.connects) {
      ASSERT_TRUE(startRelay());
      EXPECT_TRUE(commandsCrossBothWays(std::string("login by ") + c.name));
      relay_.signal(SIGINT);
      EXPECT_EQ(relay_.waitExit(15.0), 0);
      peer_.reset();
      ros_.clear();
    } else {
      launchRelay();
      EXPECT_EQ(relay_.waitExit(20.0), 0) << relay_.output();
      EXPECT_NE(relay_.output().find("Failed to Connect to MQTT: ["), std::string::npos) << relay_.output();
    }
    const std::string out = relay_.output();
    EXPECT_EQ(out.find("s3cret-Pw"), std::string::npos);
    EXPECT_EQ(out.find("not-it"), std::string::npos);
  }
}

// "ssl://" addresses: the broker's certificate must chain to the configured CA.
TEST_F(RelayTest, TlsBrokerIsTrustedOnlyThroughTheConfiguredCa) {
  const std::string d = dir_.path() + "/";
  ASSERT_TRUE(
      run("cd '" + d +
          "' && openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.crt -days 2 -subj /CN=test-ca"));
  ASSERT_TRUE(run(
      "cd '" + d +
      "' && openssl req -x509 -newkey rsa:2048 -nodes -keyout other.key -out other.crt -days 2 -subj /CN=other-ca"));
  ASSERT_TRUE(run("cd '" + d +
                  "' && openssl req -newkey rsa:2048 -nodes -keyout server.key -out server.csr -subj /CN=localhost"));
  std::ofstream(d + "san.ext") << "subjectAltName=IP:127.0.0.1,DNS:localhost\n";
  ASSERT_TRUE(run("cd '" + d +
                  "' && openssl x509 -req -in server.csr -CA ca.crt -CAkey ca.key -CAcreateserial -out server.crt "
                  "-days 2 -extfile san.ext"));
  // Throw-away test keys; the broker reads them as its own user.
  ASSERT_TRUE(run("cd '" + d + "' && chmod a+r ca.crt other.crt server.crt server.key"));
  const int tlsPort = freePort();
  broker_.stop();
  broker_.start("listener " + std::to_string(tlsPort) + " 127.0.0.1\ncafile " + d + "ca.crt\ncertfile " + d +
                "server.crt\nkeyfile " + d + "server.key\n");
  ASSERT_TRUE(waitFor([&] { return portOpen(tlsPort); }, 10.0));
  params_["/velantor_ros_relay/mqtt_host"] = "ssl://127.0.0.1:" + std::to_string(tlsPort);

  params_["/velantor_ros_relay/mqtt_ca_file"] = d + "other.crt";
  launchRelay();
  EXPECT_EQ(relay_.waitExit(20.0), 0) << relay_.output();
  EXPECT_NE(relay_.output().find("Failed to Connect to MQTT: ["), std::string::npos) << relay_.output();

  params_["/velantor_ros_relay/mqtt_ca_file"] = d + "ca.crt";
  ASSERT_TRUE(startRelay());
  EXPECT_TRUE(commandsCrossBothWays(R"({"command":"over tls"})"));
}

// Without reconnection, a broker that cannot be used ends the relay in order with status 0:
// the client library's reason, then the address it tried.
TEST_F(RelayLinkTest, UnusableBrokerEndsInOrderWithStatusZero) {
  struct Case {
    std::string host;
    std::vector<std::string> lines;  // in this order
  };
  const int port = freePort();
  const std::vector<Case> cases = {
      {"tcp://127.0.0.1:" + std::to_string(port),
       {"Failed to Connect to MQTT: [MQTT error [-1]: TCP/TLS connect failure]",
        "No connection to the MQTT broker at [127.0.0.1:" + std::to_string(port) + "]"}},
      {"nosuch://127.0.0.1:1883", {"Invalid MQTT Address [nosuch://127.0.0.1:1883]: ["}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.host);
    params_["/velantor_ros_relay/mqtt_host"] = c.host;
    launchRelay();
    EXPECT_EQ(relay_.waitExit(20.0), 0) << relay_.output();
    const std::string out = relay_.output();
    size_t at = out.find("Relay Node Started");
    EXPECT_NE(at, std::string::npos) << out;
    for (const auto& line : c.lines) {
      at = out.find(line, at == std::string::npos ? 0 : at);
      EXPECT_NE(at, std::string::npos) << line << "\n" << out;
    }
    EXPECT_EQ(out.find("Cannot connect to MQTT"), std::string::npos) << out;
  }
}

// The client refuses a subscription as a request when its topic filter is not UTF-8 (a value no
// parameter server carries, so the relay cannot be handed one): the link logs why and gives up,
// and ends nothing else. Before, it shut ROS down from its own thread: here that would end this
// probe's node. The relay's main ends the node on the link giving up, as for a first connection
// that fails (UnusableBrokerEndsInOrderWithStatusZero).
TEST_F(RelayLinkTest, SubscriptionsRefusedAsRequestsGiveUpWithoutEndingTheProcess) {
  velantor::test::SharedLogCapture log;
  const MqttClientOptions options;
  const std::unique_ptr<mqtt::async_client> client = makeMqttClient(broker_.uri(), options);
  BrokerLinkSettings settings;
  settings.server_uri = broker_.uri();
  settings.connect_options = makeConnectOptions(broker_.uri(), options);
  settings.subscriptions = {{"velantor/panel/commands", 1}, {"velantor/panel/\xff", 1}};
  BrokerLink link(*client, settings);
  ASSERT_TRUE(link.start());
  ASSERT_TRUE(waitFor([&] { return link.gaveUp(); }, 10.0)) << log.transcript();
  EXPECT_TRUE(ros::ok());
  const std::vector<std::string> errors = log.atLeast(ros::console::levels::Error);
  ASSERT_EQ(errors.size(), 2u) << log.transcript();
  EXPECT_EQ(errors[0].rfind("Failed to Connect to MQTT: [MQTT error [-5]", 0), 0u) << errors[0];
  EXPECT_EQ(errors[1], "Cannot subscribe at the MQTT broker at [127.0.0.1:" + std::to_string(broker_.port()) +
                           "]; the relay ends");
  link.stop();
  client->disconnect()->wait_for(std::chrono::seconds(1));
}

// With reconnection on, a relay started before its broker keeps trying (one WARN per attempt
// with the address and the reason, at most 5 s apart) and carries traffic both ways once the
// broker is up.
TEST_F(RelayLinkTest, StartedBeforeTheBrokerConnectsWhenItComesUp) {
  const int port = freePort();
  broker_.stop();
  params_["/velantor_ros_relay/mqtt_reconnect"] = "true";
  params_["/velantor_ros_relay/mqtt_host"] = "tcp://127.0.0.1:" + std::to_string(port);
  launchRelay();
  openRosSide();
  const std::string attempt = "Cannot connect to MQTT at [127.0.0.1:" + std::to_string(port) +
                              "]: [MQTT error [-1]: TCP/TLS connect failure]; attempt ";
  // Five failed attempts take 0.5 + 1 + 2 + 4 s; the next delay is the cap of 5 s.
  ASSERT_TRUE(relay_.waitOutput(attempt + "5, next in 5.0 s", 20.0)) << relay_.output();
  for (int i = 1; i <= 4; ++i) EXPECT_EQ(countOf(relay_.output(), attempt + std::to_string(i) + ","), 1u) << i;
  EXPECT_TRUE(relay_.running());
  broker_.start("", port);
  ASSERT_TRUE(relay_.waitOutput("MQTTclient Connected", 5.0 + 2.5)) << relay_.output();
  ASSERT_TRUE(brokerHasRelaySubscriptions());
  EXPECT_EQ(countOf(relay_.output(), "MQTTclient Connected"), 1u);
  peer_ = std::make_unique<MqttPeer>(broker_.uri());
  peer_->subscribe("velantor/robot/commands");
  ASSERT_TRUE(waitFor([&] { return pubs_["commands"].getNumSubscribers() > 0; }, 10.0));
  EXPECT_TRUE(commandsCrossBothWays("broker came late"));
}

// Opt-in reconnection: after the broker comes back on the same port, the relay connects
// again, subscribes anew, turns Nagle's algorithm off on the new socket and forwards both
// ways.
TEST_F(RelayLinkTest, ReconnectsAndSubscribesAgainWhenEnabled) {
  params_["/velantor_ros_relay/mqtt_reconnect"] = "true";
  params_["/velantor_ros_relay/mqtt_status_topic"] = kAvailability;
  ASSERT_TRUE(startRelay());
  const int port = broker_.port();
  broker_.stop();
  ASSERT_TRUE(relay_.waitOutput("MQTTclient Disconnected: ", 15.0)) << relay_.output();
  EXPECT_TRUE(
      relay_.waitOutput("MQTT connection to [127.0.0.1:" + std::to_string(port) + "] lost; reconnecting", 10.0));
  ASSERT_TRUE(relay_.waitOutput("Cannot connect to MQTT at [127.0.0.1:" + std::to_string(port) + "]", 10.0))
      << relay_.output();
  peer_.reset();
  broker_.start("", port);
  ASSERT_TRUE(relay_.waitOutput("MQTTclient Connected", 5.0 + 2.5, 2)) << relay_.output();
  ASSERT_TRUE(brokerHasRelaySubscriptions(10.0, 2));
  const PeerSockets socks = socketsToPort(relay_.pid(), port);
  if (!socks.error.empty() && socks.sockets == 0) GTEST_SKIP() << "cannot read the relay's sockets: " << socks.error;
  EXPECT_EQ(socks.sockets, 1);
  EXPECT_EQ(socks.noDelay, socks.sockets);
  peer_ = std::make_unique<MqttPeer>(broker_.uri());
  peer_->subscribe("velantor/robot/commands");
  EXPECT_TRUE(commandsCrossBothWays("after the restart"));
  // The broker kept nothing over its restart: the new connection said "online" again.
  EXPECT_TRUE(retainedOn(broker_.uri(), kAvailability, "online"));
}

// A panel that subscribes to the availability topic is handed "online" while the relay is
// connected, and "offline" once it is gone: killed (no disconnect, so the broker sends the
// connection's will), silent (stopped, as behind a lost network: the broker gives the
// connection up after one and a half keep-alive periods and sends the will), or ended in order
// (the broker sends no will then: the relay says it before it disconnects). A panel subscribed
// all along hears the change as it happens.
TEST_F(RelayLinkTest, AvailabilityOnlineWhileConnectedOfflineOnceKilledOrEnded) {
  params_["/velantor_ros_relay/mqtt_status_topic"] = kAvailability;
  // Pings every 3 s: a relay that stops answering (SIGSTOP, as behind a lost network) is given up
  // by the broker after 4.5 s. A shorter period lets a loaded machine's late ping (seen: 2 s
  // apart at a period of 1 s) end a connection that is still alive before the case stops it.
  params_["/velantor_ros_relay/mqtt_keep_alive"] = "3";
  for (const int sig : {SIGKILL, SIGSTOP, SIGINT}) {
    SCOPED_TRACE(sig == SIGKILL ? "SIGKILL" : sig == SIGSTOP ? "SIGSTOP" : "SIGINT");
    ASSERT_TRUE(startRelay());
    EXPECT_TRUE(
        relay_.waitOutput(std::string("Availability on [") + kAvailability + "]: [online] while connected", 1.0))
        << relay_.output();
    ASSERT_TRUE(retainedOn(broker_.uri(), kAvailability, "online"));
    MqttPeer panel(broker_.uri());
    panel.subscribe(kAvailability);
    ASSERT_TRUE(panel.waitOn(kAvailability, 1, 10.0));
    ASSERT_EQ(panel.on(kAvailability).front().payload, "online") << relay_.output() << broker_.log();
    relay_.signal(sig);
    ASSERT_TRUE(panel.waitOn(kAvailability, 2, 10.0)) << relay_.output() << broker_.log();
    EXPECT_EQ(panel.on(kAvailability).back().payload, "offline");
    EXPECT_TRUE(retainedOn(broker_.uri(), kAvailability, "offline"));
    if (sig == SIGINT) {
      EXPECT_EQ(relay_.waitExit(15.0), 0) << relay_.output();
      EXPECT_EQ(relay_.output().find("Cannot publish"), std::string::npos) << relay_.output();
      EXPECT_EQ(relay_.output().find("not acknowledged"), std::string::npos) << relay_.output();
      endCase();
    } else {
      // Killed, it never left the master: its ROS links stay listed until the next relay takes
      // its name.
      if (sig == SIGSTOP) relay_.signal(SIGKILL);
      EXPECT_EQ(relay_.waitExit(15.0), -1);
      peer_.reset();
    }
  }
}

// Without an availability topic (the code's default) the relay publishes nothing of its own: a
// panel subscribed to everything hears only its own markers, before and after the relay's end.
TEST_F(RelayLinkTest, NoAvailabilityTopicNoMessagesOfItsOwn) {
  ASSERT_TRUE(startRelay());
  MqttPeer panel(broker_.uri());
  panel.subscribe("#");
  panel.publish("probe/marker", "1");
  ASSERT_TRUE(panel.waitOn("probe/marker", 1, 10.0));
  relay_.signal(SIGINT);
  EXPECT_EQ(relay_.waitExit(15.0), 0) << relay_.output();
  panel.publish("probe/marker", "2");
  ASSERT_TRUE(panel.waitOn("probe/marker", 2, 10.0));
  for (const Received& r : panel.received()) EXPECT_EQ(r.topic, "probe/marker") << r.payload;
  EXPECT_EQ(relay_.output().find("Availability on"), std::string::npos);
}

// With reconnection enabled the first connection subscribes once, like any other start: a
// retained message on an inbound topic reaches the relay once.
TEST_F(RelayLinkTest, ReconnectEnabledSubscribesOnceAtTheStart) {
  params_["/velantor_ros_relay/mqtt_reconnect"] = "true";
  MqttPeer(broker_.uri()).publish("velantor/panel/state", "retained", 1, true);
  ASSERT_TRUE(startRelay());
  // A round trip over the relay's connection: a second subscription made at the start would
  // have reached the broker long before.
  ASSERT_TRUE(commandsCrossBothWays("after the start"));
  const std::string log = broker_.log();
  for (const auto& s : kStreams) EXPECT_EQ(countOf(log, std::string("\t") + s.mqttIn + " (QoS 1)"), 1u) << log;
  std::istringstream lines(log);
  size_t retainedSent = 0;
  for (std::string line; std::getline(lines, line);)
    if (line.find("Sending PUBLISH to") != std::string::npos && line.find("r1, ") != std::string::npos &&
        line.find("'velantor/panel/state'") != std::string::npos)
      ++retainedSent;
  EXPECT_EQ(retainedSent, 1u) << log;
  EXPECT_EQ(rosOn("/velantor/in/state"), std::vector<std::string>{"retained"});
}

// The relay's own broker socket sends each message at once (Nagle's algorithm off), whatever
// the broker's side does.
TEST_F(RelayLinkTest, BrokerSocketHasNagleOff) {
  ASSERT_TRUE(startRelay());
  const PeerSockets socks = socketsToPort(relay_.pid(), broker_.port());
  if (!socks.error.empty() && socks.sockets == 0) GTEST_SKIP() << "cannot read the relay's sockets: " << socks.error;
  EXPECT_EQ(socks.sockets, 1);
  EXPECT_EQ(socks.noDelay, 1);
}

// The panel sends once, as soon as the relay listens on the broker. The relay listens only
// once the inbound topics have subscribers, so a ROS node that starts a moment after the
// relay still hears that first message.
TEST_F(RelayLinkTest, FirstPanelMessageReachesASubscriberThatStartsAfterTheRelay) {
  launchRelay();
  ASSERT_TRUE(relay_.waitOutput("MQTTclient Connected", 15.0)) << relay_.output();
  // Connected, and nothing subscribed on the broker while ROS has no reader.
  EXPECT_EQ(broker_.log().find("\tvelantor/panel/commands (QoS 1)"), std::string::npos) << broker_.log();
  openRosSide();
  ASSERT_TRUE(brokerHasRelaySubscriptions());
  EXPECT_TRUE(
      relay_.waitOutput("Subscribed to MQTT topics [velantor/panel/commands, velantor/panel/coordinates, "
                        "velantor/panel/state] at [127.0.0.1:" +
                            std::to_string(broker_.port()) + "]",
                        10.0))
      << relay_.output();
  MqttPeer panel(broker_.uri());
  for (const auto& s : kStreams) panel.publish(s.mqttIn, std::string("first ") + s.name);
  for (const auto& s : kStreams) {
    ASSERT_TRUE(waitFor([&] { return !rosOn(s.rosIn).empty(); }, 10.0)) << s.name << "\n" << relay_.output();
    EXPECT_EQ(rosOn(s.rosIn), std::vector<std::string>{std::string("first ") + s.name});
  }
  EXPECT_EQ(relay_.output().find("No ROS subscriber on"), std::string::npos) << relay_.output();
}

// The wait for subscribers is bounded: after it the relay subscribes anyway and names the
// topics that still have none; the others are forwarded.
TEST_F(RelayLinkTest, SubscriberWaitEndsWithAWarningNamingTheTopicsWithout) {
  params_["/velantor_ros_relay/ros_subscriber_wait"] = "1";
  launchRelay();
  std::vector<std::string> commands;
  ros::Subscriber c = nh_.subscribe<std_msgs::String>(
      "/velantor/in/commands", 10, [&](const std_msgs::String::ConstPtr& m) { commands.push_back(m->data); });
  ASSERT_TRUE(
      relay_.waitOutput("No ROS subscriber on [/velantor/in/coordinates, /velantor/in/state] after 1.0 s", 15.0))
      << relay_.output();
  ASSERT_TRUE(brokerHasRelaySubscriptions());
  MqttPeer panel(broker_.uri());
  panel.publish("velantor/panel/commands", "heard");
  ASSERT_TRUE(waitFor([&] { return !commands.empty(); }, 10.0)) << relay_.output();
  EXPECT_EQ(commands, std::vector<std::string>{"heard"});
}

// The cell's parameter file (loaded by relay_config.test) suits the relay: the inbound ROS
// names are in resolved form, so that the relay finds its publishers under them.
TEST(RelayConfig, ShippedParametersAreUsableByTheRelay) {
  ros::NodeHandle nh;
  velantor::RelaySettings s;
  ROS_topics ros;
  MQTT_topics mqtt;
  ASSERT_TRUE(velantor::readRelaySettings(nh, s, ros, mqtt));
  for (const std::string& name :
       {ros.commandSub, ros.coordSub, ros.stateSub, ros.commandPub, ros.coordPub, ros.statePub}) {
    EXPECT_EQ(name.rfind('/', 0), 0u) << name;
    EXPECT_EQ(ros::names::resolve(name), name) << name;
  }
  for (const std::string& topic : {mqtt.MQTTcommandSub, mqtt.MQTTcoordSub, mqtt.MQTTstateSub, mqtt.MQTTcommandPub,
                                   mqtt.MQTTcoordPub, mqtt.MQTTstatePub}) {
    EXPECT_FALSE(topic.empty());
    EXPECT_EQ(topic.find_first_of("+#"), std::string::npos) << topic;
  }
  EXPECT_EQ(mqtt.mqttHost.rfind("tcp://", 0), 0u) << mqtt.mqttHost;
  // The cell forwards what its nodes say to the panel as it is said.
  velantor::relay::RelayOptions options;
  ASSERT_TRUE(velantor::relay::readRelayOptions(nh, s.msgBufferSize, options));
  EXPECT_TRUE(options.ros_outbound_thread);
  // The panel learns whether the cell is reachable.
  EXPECT_EQ(options.client.status_topic, "velantor/robot/availability");
}

}  // namespace

// "--sink TOPIC": a ROS node of its own that subscribes to TOPIC, says "sink ready" once it is
// connected to a publisher, and then reads until it is stopped (a lagging subscriber).
int sink(int argc, char** argv) {
  const std::string topic = argv[2];
  ros::init(argc, argv, "relay_sink", ros::init_options::AnonymousName);
  ros::NodeHandle nh;
  const boost::function<void(const std_msgs::String::ConstPtr&)> ignore = [](const std_msgs::String::ConstPtr&) {};
  ros::Subscriber sub = nh.subscribe<std_msgs::String>(topic, 1, ignore);
  ros::AsyncSpinner spinner(1);
  spinner.start();
  while (ros::ok() && sub.getNumPublishers() == 0) ros::WallDuration(0.01).sleep();
  std::printf("sink ready\n");
  std::fflush(stdout);
  ros::waitForShutdown();
  return 0;
}

int main(int argc, char** argv) {
  if (argc >= 3 && std::string(argv[1]) == "--sink") return sink(argc, argv);
  testing::InitGoogleTest(&argc, argv);
  ros::init(argc, argv, "relay_probe");
  ros::NodeHandle nh;
  return RUN_ALL_TESTS();
}
