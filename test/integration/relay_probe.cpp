// The relay against a real broker: both directions of the three streams, its routing rules,
// and its start and end when the broker is missing or goes away.
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <roscpp/SetLoggerLevel.h>
#include <ros/ros.h>
#include <std_msgs/String.h>

#include <velantor_ros/node_config.h>

#include "relay_support.h"

using namespace relaytest;

namespace {

struct Stream {
  const char* name;
  const char* rosOut;   // relay subscribes (OUT key) and forwards to mqttOut
  const char* mqttOut;
  const char* mqttIn;   // relay subscribes on the broker and publishes on rosIn
  const char* rosIn;
};

const Stream kStreams[] = {
    {"commands", "/velantor/out/commands", "velantor/robot/commands", "velantor/panel/commands", "/velantor/in/commands"},
    {"coordinates", "/velantor/out/coordinates", "velantor/robot/coordinates", "velantor/panel/coordinates",
     "/velantor/in/coordinates"},
    {"state", "/velantor/out/state", "velantor/robot/state", "velantor/panel/state", "/velantor/in/state"},
};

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
  void expectCommandsBothWays(const std::string& text) {
    publishRos("commands", text);
    peer_->publish("velantor/panel/commands", text);
    ASSERT_TRUE(peer_->waitOn("velantor/robot/commands", 1, 10.0)) << relay_.output();
    ASSERT_TRUE(waitFor([&] { return !rosOn("/velantor/in/commands").empty(); }, 10.0)) << relay_.output();
    EXPECT_EQ(peer_->on("velantor/robot/commands").back().payload, text);
    EXPECT_EQ(rosOn("/velantor/in/commands").back(), text);
  }

  // Starts the relay with params_ and waits until both of its sides are connected.
  void startRelay(bool waitReady = true) {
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
    if (!waitReady) return;
    ASSERT_TRUE(relay_.waitOutput("MQTTclient Connected", 15.0)) << relay_.output();
    const std::string qos = " (QoS " + params_["/velantor_ros_relay/mqtt_qos"] + ")";
    for (const auto& s : kStreams) {
      const std::string in = params_[std::string("/velantor_ros_relay/mqtt_IN") + s.name];
      ASSERT_TRUE(broker_.waitLog("\t" + in + qos, 10.0)) << broker_.log();
    }
    peer_.reset(new MqttPeer(broker_.uri(), peerUser_, peerPassword_));
    for (const auto& s : kStreams) {
      peer_->subscribe(params_[std::string("/velantor_ros_relay/mqtt_OUT") + s.name]);
      const std::string rosIn = params_[std::string("/velantor/IN") + s.name];
      subs_.push_back(nh_.subscribe<std_msgs::String>(
          rosIn, 1000, [this, rosIn](const std_msgs::String::ConstPtr& m) { ros_[rosIn].push_back(m->data); }));
      pubs_[s.name] = nh_.advertise<std_msgs::String>(params_[std::string("/velantor/OUT") + s.name], 1000);
    }
    ASSERT_TRUE(waitFor(
        [&] {
          for (auto& s : subs_)
            if (s.getNumPublishers() == 0) return false;
          for (auto& p : pubs_)
            if (p.second.getNumSubscribers() == 0) return false;
          return true;
        },
        15.0));
  }

  void publishRos(const char* stream, const std::string& text) {
    std_msgs::String m;
    m.data = text;
    pubs_[stream].publish(m);
  }

  std::vector<std::string> rosOn(const std::string& topic) { return ros_[topic]; }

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

// Every text crosses unchanged in both directions on each stream, exactly once; outgoing
// messages carry QoS 0 and no retained flag whatever the subscription QoS.
TEST_F(RelayTest, ForwardsEveryStreamBothWaysUnchangedAndOnce) {
  startRelay();
  const std::vector<std::string> texts = {
      R"({"command":"RECORD","action":"start","lock":{"lx":false}})",
      R"({"type":"cartesian","mode":"pos","x":0.1,"y":-0.2,"z":0.3,"rx":0,"ry":0,"rz":0})",
      "not json at all { ",
      "",
      "gr\xc3\xbc\xc3\x9f dich \xe2\x9c\x93",
  };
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
      EXPECT_FALSE(r.retained) << s.name;
    }
    EXPECT_EQ(out, expected) << s.name;
    EXPECT_EQ(rosOn(s.rosIn), expected) << s.name;
  }
}

// Outbound, the text is read as a C string; inbound, the payload is taken whole.
TEST_F(RelayTest, NulEndsOutboundTextButIsKeptInbound) {
  startRelay();
  const std::string withNul("ab\0cd", 5);
  publishRos("commands", withNul);
  peer_->publish("velantor/panel/commands", withNul);
  ASSERT_TRUE(peer_->waitOn("velantor/robot/commands", 1, 10.0));
  ASSERT_TRUE(waitFor([&] { return !rosOn("/velantor/in/commands").empty(); }, 10.0));
  EXPECT_EQ(peer_->on("velantor/robot/commands")[0].payload, "ab");
  EXPECT_EQ(rosOn("/velantor/in/commands")[0], withNul);
}

// A wildcard filter receives concrete topics, none of which equals the filter text.
TEST_F(RelayTest, WildcardInboundTopicIsNotImplemented) {
  params_["/velantor_ros_relay/mqtt_INstate"] = "velantor/panel/state/#";
  startRelay();
  peer_->publish("velantor/panel/state/io", R"({"digital":{}})");
  peer_->publish("velantor/panel/commands", "after");
  ASSERT_TRUE(waitFor([&] { return !rosOn("/velantor/in/commands").empty(); }, 10.0));
  EXPECT_TRUE(relay_.waitOutput("Topic NOT Implemented", 10.0)) << relay_.output();
  EXPECT_TRUE(rosOn("/velantor/in/state").empty());
}

// Two roles on one MQTT topic: the first in the order command, coordinate, state wins.
TEST_F(RelayTest, SharedInboundTopicGoesToTheFirstRole) {
  params_["/velantor_ros_relay/mqtt_INstate"] = "velantor/panel/coordinates";
  startRelay(false);
  ASSERT_TRUE(relay_.waitOutput("MQTTclient Connected", 15.0)) << relay_.output();
  ASSERT_TRUE(broker_.waitLog("\tvelantor/panel/coordinates (QoS 1)", 10.0, 2));
  MqttPeer peer(broker_.uri());
  std::vector<std::string> coords, state;
  ros::Subscriber c = nh_.subscribe<std_msgs::String>(
      "/velantor/in/coordinates", 10, [&](const std_msgs::String::ConstPtr& m) { coords.push_back(m->data); });
  ros::Subscriber st = nh_.subscribe<std_msgs::String>(
      "/velantor/in/state", 10, [&](const std_msgs::String::ConstPtr& m) { state.push_back(m->data); });
  ASSERT_TRUE(waitFor([&] { return c.getNumPublishers() > 0 && st.getNumPublishers() > 0; }, 10.0));
  peer.publish("velantor/panel/coordinates", "one");
  ASSERT_TRUE(waitFor([&] { return !coords.empty(); }, 10.0));
  // A second round trip: a state copy of the first message would have arrived by then.
  peer.publish("velantor/panel/coordinates", "two");
  ASSERT_TRUE(waitFor([&] { return coords.size() >= 2; }, 10.0));
  EXPECT_EQ(coords, (std::vector<std::string>{"one", "two"}));
  EXPECT_TRUE(state.empty());
}

// With an outbound topic equal to an inbound one, the relay hears its own messages.
TEST_F(RelayTest, OutboundTopicEqualToInboundLoopsBack) {
  params_["/velantor_ros_relay/mqtt_OUTcommands"] = "velantor/panel/commands";
  startRelay();
  publishRos("commands", R"({"command":"QUIT"})");
  ASSERT_TRUE(waitFor([&] { return !rosOn("/velantor/in/commands").empty(); }, 10.0));
  EXPECT_EQ(rosOn("/velantor/in/commands")[0], R"({"command":"QUIT"})");
}

// Messages queued between two loop cycles all leave at the next cycle, in order per topic.
TEST_F(RelayTest, MessagesBetweenCyclesAllLeaveInOrder) {
  params_["/velantor/loop_rate"] = "1";
  params_["/velantor/msg_buffer"] = "60";
  startRelay();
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
  startRelay(false);
  ASSERT_TRUE(relay_.waitOutput("No ROS publisher for topic [velantor/in/commands]", 15.0)) << relay_.output();
  ASSERT_TRUE(relay_.waitOutput("MQTTclient Connected", 15.0));
  ASSERT_TRUE(broker_.waitLog("\tvelantor/panel/state (QoS 1)", 10.0));
  MqttPeer peer(broker_.uri());
  std::vector<std::string> state;
  ros::Subscriber sub = nh_.subscribe<std_msgs::String>(
      "/velantor/in/state", 10, [&](const std_msgs::String::ConstPtr& m) { state.push_back(m->data); });
  ASSERT_TRUE(waitFor([&] { return sub.getNumPublishers() > 0; }, 10.0));
  peer.publish("velantor/panel/commands", "lost");
  ASSERT_TRUE(relay_.waitOutput("No ROS publisher for topic [velantor/in/commands]: message dropped", 10.0))
      << relay_.output();
  peer.publish("velantor/panel/state", "kept");
  ASSERT_TRUE(waitFor([&] { return !state.empty(); }, 10.0));
  EXPECT_EQ(state[0], "kept");
  EXPECT_TRUE(relay_.running());
}

// The broker going away is logged; the ROS side keeps running, and a publish that fails
// meanwhile is reported without ending the node.
TEST_F(RelayTest, BrokerLostWhileRunningKeepsRosSideUp) {
  startRelay();
  broker_.stop();
  ASSERT_TRUE(relay_.waitOutput("MQTTclient Disconnected: ", 15.0)) << relay_.output();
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
  startRelay();
  for (int i = 0; i < 60; ++i) publishRos("state", "s" + std::to_string(i));
  ASSERT_TRUE(relay_.waitOutput("Failed to Publish to MQTT [velantor/robot/state]: [", 10.0)) << relay_.output();
  EXPECT_NE(relay_.output().find("messages dropped so far)"), std::string::npos);
  ASSERT_TRUE(peer_->waitOn("velantor/robot/state", 1, 10.0));
  EXPECT_LT(peer_->on("velantor/robot/state").size(), 60u);
  EXPECT_EQ(peer_->on("velantor/robot/state")[0].payload, "s0");
  EXPECT_TRUE(relay_.running());
}

// Without a usable broker the relay ends in order with status 0.
TEST_F(RelayTest, UnusableBrokerEndsInOrderWithStatusZero) {
  struct Case {
    std::string host;
    std::string line;
  };
  const std::vector<Case> cases = {
      {"tcp://127.0.0.1:" + std::to_string(freePort()), "Failed to Connect to MQTT: ["},
      {"nosuch://127.0.0.1:1883", "Invalid MQTT Address [nosuch://127.0.0.1:1883]: ["},
  };
  for (const auto& c : cases) {
    params_["/velantor_ros_relay/mqtt_host"] = c.host;
    startRelay(false);
    EXPECT_EQ(relay_.waitExit(20.0), 0) << c.host << "\n" << relay_.output();
    const std::string out = relay_.output();
    EXPECT_NE(out.find("Relay Node Started"), std::string::npos) << out;
    EXPECT_NE(out.find(c.line), std::string::npos) << out;
  }
}

// QoS setting reaches the broker subscriptions: checked by the broker's own log.
TEST_F(RelayTest, SubscribesWithTheConfiguredQos) {
  params_["/velantor_ros_relay/mqtt_qos"] = "2";
  startRelay();
  for (const auto& s : kStreams) EXPECT_NE(broker_.log().find(std::string("\t") + s.mqttIn + " (QoS 2)"), std::string::npos);
}

// The relay's DEBUG lines stay hidden until the level is lowered from outside while it runs;
// the loop line belongs to the first cycle and does not appear then.
TEST_F(RelayTest, DebugLinesShowOnlyOnceLoweredFromOutside) {
  startRelay();
  expectCommandsBothWays("quiet");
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
      startRelay();
      expectCommandsBothWays(std::string("login by ") + c.name);
      relay_.signal(SIGINT);
      EXPECT_EQ(relay_.waitExit(15.0), 0);
      peer_.reset();
      subs_.clear();
      ros_.clear();
    } else {
      startRelay(false);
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
  ASSERT_TRUE(run("cd '" + d + "' && openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.crt -days 2 -subj /CN=test-ca"));
  ASSERT_TRUE(run("cd '" + d + "' && openssl req -x509 -newkey rsa:2048 -nodes -keyout other.key -out other.crt -days 2 -subj /CN=other-ca"));
  ASSERT_TRUE(run("cd '" + d + "' && openssl req -newkey rsa:2048 -nodes -keyout server.key -out server.csr -subj /CN=localhost"));
  std::ofstream(d + "san.ext") << "subjectAltName=IP:127.0.0.1,DNS:localhost\n";
  ASSERT_TRUE(run("cd '" + d + "' && openssl x509 -req -in server.csr -CA ca.crt -CAkey ca.key -CAcreateserial -out server.crt -days 2 -extfile san.ext"));
  // Throw-away test keys; the broker reads them as its own user.
  ASSERT_TRUE(run("cd '" + d + "' && chmod a+r ca.crt other.crt server.crt server.key"));
  const int tlsPort = freePort();
  broker_.stop();
  broker_.start("listener " + std::to_string(tlsPort) + " 127.0.0.1\ncafile " + d + "ca.crt\ncertfile " + d +
                "server.crt\nkeyfile " + d + "server.key\n");
  ASSERT_TRUE(waitFor([&] { return portOpen(tlsPort); }, 10.0));
  params_["/velantor_ros_relay/mqtt_host"] = "ssl://127.0.0.1:" + std::to_string(tlsPort);

  params_["/velantor_ros_relay/mqtt_ca_file"] = d + "other.crt";
  startRelay(false);
  EXPECT_EQ(relay_.waitExit(20.0), 0) << relay_.output();
  EXPECT_NE(relay_.output().find("Failed to Connect to MQTT: ["), std::string::npos) << relay_.output();

  params_["/velantor_ros_relay/mqtt_ca_file"] = d + "ca.crt";
  startRelay();
  expectCommandsBothWays(R"({"command":"over tls"})");
}

// Opt-in reconnection: after the broker comes back on the same port, the relay connects
// again, subscribes anew and forwards both ways.
TEST_F(RelayTest, ReconnectsAndSubscribesAgainWhenEnabled) {
  params_["/velantor_ros_relay/mqtt_reconnect"] = "true";
  startRelay();
  const int port = broker_.port();
  broker_.stop();
  ASSERT_TRUE(relay_.waitOutput("MQTTclient Disconnected: ", 15.0)) << relay_.output();
  peer_.reset();
  broker_.start("", port);
  ASSERT_TRUE(relay_.waitOutput("MQTTclient Connected", 30.0, 2)) << relay_.output();
  for (const auto& s : kStreams) ASSERT_TRUE(broker_.waitLog(std::string("\t") + s.mqttIn + " (QoS 1)", 10.0));
  peer_.reset(new MqttPeer(broker_.uri()));
  peer_->subscribe("velantor/robot/commands");
  expectCommandsBothWays("after the restart");
}

// With reconnection enabled the first connection subscribes once, like any other start: a
// retained message on an inbound topic reaches the relay once.
TEST_F(RelayTest, ReconnectEnabledSubscribesOnceAtTheStart) {
  params_["/velantor_ros_relay/mqtt_reconnect"] = "true";
  MqttPeer(broker_.uri()).publish("velantor/panel/state", "retained", 1, true);
  startRelay();
  // A round trip over the relay's connection: a second subscription made at the start would
  // have reached the broker long before.
  expectCommandsBothWays("after the start");
  const std::string log = broker_.log();
  for (const auto& s : kStreams) EXPECT_EQ(countOf(log, std::string("\t") + s.mqttIn + " (QoS 1)"), 1u) << log;
  std::istringstream lines(log);
  size_t retainedSent = 0;
  for (std::string line; std::getline(lines, line);)
    if (line.find("Sending PUBLISH to") != std::string::npos && line.find("r1, ") != std::string::npos &&
        line.find("'velantor/panel/state'") != std::string::npos)
      ++retainedSent;
  EXPECT_EQ(retainedSent, 1u) << log;
}

// The cell's parameter file (loaded by relay_config.test) suits the relay: the inbound ROS
// names are in resolved form, so that the relay finds its publishers under them.
TEST(RelayConfig, ShippedParametersAreUsableByTheRelay) {
  ros::NodeHandle nh;
  velantor::RelaySettings s;
  ROS_topics ros;
  MQTT_topics mqtt;
  ASSERT_TRUE(velantor::readRelaySettings(nh, s, ros, mqtt));
  for (const std::string& name : {ros.commandSub, ros.coordSub, ros.stateSub, ros.commandPub, ros.coordPub, ros.statePub}) {
    EXPECT_EQ(name.rfind('/', 0), 0u) << name;
    EXPECT_EQ(ros::names::resolve(name), name) << name;
  }
  for (const std::string& topic : {mqtt.MQTTcommandSub, mqtt.MQTTcoordSub, mqtt.MQTTstateSub, mqtt.MQTTcommandPub,
                                   mqtt.MQTTcoordPub, mqtt.MQTTstatePub}) {
    EXPECT_FALSE(topic.empty());
    EXPECT_EQ(topic.find_first_of("+#"), std::string::npos) << topic;
  }
  EXPECT_EQ(mqtt.mqttHost.rfind("tcp://", 0), 0u) << mqtt.mqttHost;
}

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  ros::init(argc, argv, "relay_probe");
  ros::NodeHandle nh;
  return RUN_ALL_TESTS();
}
