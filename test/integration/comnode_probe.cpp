// The communication node's fixed routing against a real broker, in the root namespace and
// inside a namespace, and its orderly end without a broker.
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <ros/ros.h>
#include <std_msgs/String.h>

#include "relay_checks.h"
#include "relay_support.h"

using namespace velantor::test::relay_io;

namespace {

class ComNodeTest : public ::testing::Test {
 protected:
  void SetUp() override { broker_.start(); }
  // Tests that have already waited for the node's exit skip the signal. Deleting the parameter
  // keeps one test's broker address from reaching DefaultBrokerIsLocalPort1883, which starts the
  // node without that argument.
  void TearDown() override {
    if (node_.running()) {
      node_.signal(SIGINT);
      EXPECT_EQ(node_.waitExit(15.0), 0) << node_.output();
    }
    // "_mqtt_host:=" on the command line leaves the private parameter on the server.
    ros::param::del("/velantor_msg/mqtt_host");
  }

  void startNode(const std::string& host, const std::vector<std::string>& extra = {}) {
    std::vector<std::string> args = {"_mqtt_host:=" + host};
    args.insert(args.end(), extra.begin(), extra.end());
    node_.start(selfDir() + "/velantor_msg", args, dir_.path() + "/velantor_msg.log");
  }

  ::testing::AssertionResult ready() {
    if (!node_.waitOutput("MQTTclient Connected", 15.0))
      return ::testing::AssertionFailure() << "no connection\n" << node_.output();
    // Being connected is not enough. checkRouting publishes each message once, and the broker
    // would pass one sent before the subscription to nobody.
    if (!broker_.waitLog("\tvelantor_com/com2ros/state (QoS 0)", 10.0))
      return ::testing::AssertionFailure() << "no subscription\n" << broker_.log();
    return ::testing::AssertionSuccess();
  }

  // Declared before the broker, whose initializer uses its path, and therefore destroyed after
  // both the broker and the node.
  TempDir dir_;
  Broker broker_{dir_.path()};
  Child node_;
  ros::NodeHandle nh_;
};

// Which side is ROS and which is MQTT depends on the list a route stands in; the struct itself
// does not say.
struct Route {
  std::string from;
  std::string to;
};

// Each ROS input goes to its MQTT topic and each MQTT input to its ROS topic, exactly once
// and unchanged; nothing sent to MQTT is retained for a later subscriber.
void checkRouting(const std::string& uri, const std::vector<Route>& rosToMqtt, const std::vector<Route>& mqttToRos) {
  // The ASSERT macros return from this function only, so callers wrap the call in
  // ASSERT_NO_FATAL_FAILURE to stop their own test as well.
  ros::NodeHandle nh;
  MqttPeer peer(uri);
  std::vector<ros::Publisher> pubs;
  for (const auto& r : rosToMqtt) {
    peer.subscribe(r.to);
    pubs.push_back(nh.advertise<std_msgs::String>(r.from, 10));
  }
  // The callbacks hold a reference to this map. It is declared before the subscribers so that they
  // are destroyed first.
  std::map<std::string, std::vector<std::string>> got;
  std::vector<ros::Subscriber> subs;
  for (const auto& r : mqttToRos) {
    const std::string topic = r.to;
    subs.push_back(nh.subscribe<std_msgs::String>(
        topic, 10, [&got, topic](const std_msgs::String::ConstPtr& m) { got[topic].push_back(m->data); }));
  }
  // Both directions must be linked before anything is sent: ROS drops a message published without
  // subscribers, and a late subscriber would miss the single message of its route.
  ASSERT_TRUE(waitFor(
      [&] {
        for (auto& p : pubs)
          if (p.getNumSubscribers() == 0) return false;
        for (auto& s : subs)
          if (s.getNumPublishers() == 0) return false;
        return true;
      },
      15.0));
  for (size_t i = 0; i < rosToMqtt.size(); ++i) {
    std_msgs::String m;
    // The source topic is written into the payload, so a message that ends up on the wrong route
    // is told apart from the right one by its content.
    m.data = R"({"command":"PLAY","action":"start","via":")" + rosToMqtt[i].from + "\"}";
    pubs[i].publish(m);
  }
  for (const auto& r : mqttToRos) peer.publish(r.from, "{\"from\":\"" + r.from + "\"}");
  for (const auto& r : rosToMqtt) {
    ASSERT_TRUE(peer.waitOn(r.to, 1, 10.0)) << r.from << " -> " << r.to;
    // The wait above guarantees at least one message, which makes m[0] valid even when the size
    // check fails; that check is there to catch duplicates.
    const auto m = peer.on(r.to);
    EXPECT_EQ(m.size(), 1u) << r.to;
    EXPECT_EQ(m[0].payload, R"({"command":"PLAY","action":"start","via":")" + r.from + "\"}");
    EXPECT_EQ(m[0].qos, 0);
  }
  std::vector<std::string> outTopics;
  for (const auto& r : rosToMqtt) outTopics.push_back(r.to);
  EXPECT_TRUE(nothingRetained(peer, outTopics));
  for (const auto& r : mqttToRos) {
    ASSERT_TRUE(waitFor([&] { return !got[r.to].empty(); }, 10.0)) << r.from << " -> " << r.to;
    // Comparing the whole vector checks count and content together: a second copy fails just as a
    // changed text does.
    EXPECT_EQ(got[r.to], std::vector<std::string>{"{\"from\":\"" + r.from + "\"}"});
  }
}

// The MQTT names have no leading slash, while the ROS names are absolute and so stay the same when
// the node runs inside a namespace.
const std::vector<Route> kMqttToRos = {
    {"velantor_com/com2ros/commands", "/velantor_com/com2ros/commands"},
    {"velantor_com/com2ros/coordinates", "/velantor_com/com2ros/coordinates"},
    {"velantor_com/com2ros/state", "/velantor_com/com2ros/state"},
};

TEST_F(ComNodeTest, FixedRoutingInTheRootNamespace) {
  startNode(broker_.uri());
  ASSERT_TRUE(ready());
  // The outgoing state does not follow the pattern of the other two: it leaves on
  // velantor/ros2com/state, without the _com part.
  ASSERT_NO_FATAL_FAILURE(checkRouting(broker_.uri(),
                                       {{"/velantor_com/ros2com/commands", "velantor_com/ros2com/commands"},
                                        {"/velantor_com/ros2com/coordinates", "velantor_com/ros2com/coordinates"},
                                        {"/velantor_com/ros2com/state", "velantor/ros2com/state"}},
                                       kMqttToRos));
  // DEBUG lines show without any change of level from outside.
  const std::string out = node_.output();
  for (const char* line : {"Communication Node Started", "MqttMessage!", "Command!", "Coordinate!", "State!",
                           "RosMessage: Command!", "RosMessage: Pose!", "RosMessage: State!"})
    EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;
  // Stopped here and not left to TearDown, so that the count below is taken on the complete
  // output.
  node_.signal(SIGINT);
  EXPECT_EQ(node_.waitExit(15.0), 0);
  EXPECT_EQ(countOf(node_.output(), "Node Looping"), 1u) << node_.output();
}

// Inside a namespace the two relative inputs move into it; the state input and the outputs
// keep their absolute names.
TEST_F(ComNodeTest, InsideANamespaceOnlyTheRelativeInputsMove) {
  startNode(broker_.uri(), {"__ns:=/cell"});
  ASSERT_TRUE(ready());
  ASSERT_NO_FATAL_FAILURE(checkRouting(broker_.uri(),
                                       {{"/cell/velantor_com/ros2com/commands", "velantor_com/ros2com/commands"},
                                        {"/cell/velantor_com/ros2com/coordinates", "velantor_com/ros2com/coordinates"},
                                        {"/velantor_com/ros2com/state", "velantor/ros2com/state"}},
                                       kMqttToRos));
}

// Without the "~mqtt_host" setting the node uses the local broker on port 1883.
TEST_F(ComNodeTest, DefaultBrokerIsLocalPort1883) {
  // This test needs the default port for its own broker, so a port in use leads to a skip and not
  // to a failure.
  if (portOpen(1883)) GTEST_SKIP() << "port 1883 is taken on this machine";
  broker_.stop();
  broker_.start("", 1883);
  node_.start(selfDir() + "/velantor_msg", {}, dir_.path() + "/velantor_msg.log");
  ASSERT_TRUE(ready());
  ASSERT_NO_FATAL_FAILURE(checkRouting(broker_.uri(), {{"/velantor_com/ros2com/state", "velantor/ros2com/state"}},
                                       {{"velantor_com/com2ros/commands", "/velantor_com/com2ros/commands"}}));
}

// A "~mqtt_host" of another type is not an address: the node says so and uses the default.
TEST_F(ComNodeTest, BrokerAddressOfAnotherTypeKeepsTheDefault) {
  // Here the port must be free for the opposite reason: the attempt at the default address has to
  // fail for the node to report that address and end.
  if (portOpen(1883)) GTEST_SKIP() << "port 1883 is taken on this machine";
  startNode("1883");
  EXPECT_EQ(node_.waitExit(20.0), 0) << node_.output();
  const std::string out = node_.output();
  EXPECT_NE(out.find("Parameter [/velantor_msg/mqtt_host] is an integer, not a string: the default "
                     "[tcp://localhost:1883] is used"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("No connection to the MQTT broker at [localhost:1883]"), std::string::npos) << out;
}

TEST_F(ComNodeTest, WithoutBrokerEndsInOrderWithStatusZero) {
  // A port with no listener makes the connection fail.
  const int port = freePort();
  startNode("tcp://127.0.0.1:" + std::to_string(port));
  EXPECT_EQ(node_.waitExit(20.0), 0) << node_.output();
  const std::string out = node_.output();
  const size_t connecting = out.find("Connecting to MQTT...");
  // Each search starts where the previous text was found, which checks the order of the three
  // messages as well as their presence. If one is missing, the position is npos and the searches
  // after it fail too.
  const size_t failed = out.find("Failed to Connect to MQTT: [", connecting);
  EXPECT_NE(connecting, std::string::npos) << out;
  EXPECT_NE(failed, std::string::npos) << out;
  EXPECT_NE(out.find("No connection to the MQTT broker at [127.0.0.1:" + std::to_string(port) + "]", failed),
            std::string::npos)
      << out;
}

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  ros::init(argc, argv, "comnode_probe");
  // Held for the whole run: roscpp shuts the node down when the last NodeHandle goes, which would
  // otherwise happen between two tests as the fixture's own handle is destroyed.
  ros::NodeHandle nh;
  return RUN_ALL_TESTS();
}
