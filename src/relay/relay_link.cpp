// The relay's connection to its broker, from its settings.
#include <algorithm>
#include <chrono>
#include <thread>

#include <ros/ros.h>
#include <velantor_ros/relay/relay.h>

namespace velantor {
namespace relay {

namespace {

// The inbound ROS topics without a subscriber, each named once.
std::vector<std::string> topicsWithoutSubscriber(const std::vector<const ros::Publisher*>& inbound) {
  std::vector<std::string> missing;
  for (const ros::Publisher* p : inbound)
    if (p->getNumSubscribers() == 0 && std::find(missing.begin(), missing.end(), p->getTopic()) == missing.end())
      missing.push_back(p->getTopic());
  return missing;
}

}  // namespace

void CallbackGate::open(mqtt::callback* target) { target_ = target; }

void CallbackGate::close() {
  target_ = nullptr;
  // A call that counted itself before the target went may still be using it.
  while (calls_.load() != 0) std::this_thread::yield();
}

template <typename Call>
void CallbackGate::pass(const Call& call) {
  ++calls_;
  if (mqtt::callback* t = target_.load()) call(*t);
  --calls_;
}

void CallbackGate::connected(const std::string& cause) {
  pass([&](mqtt::callback& t) { t.connected(cause); });
}

void CallbackGate::connection_lost(const std::string& cause) {
  pass([&](mqtt::callback& t) { t.connection_lost(cause); });
}

void CallbackGate::message_arrived(mqtt::const_message_ptr msg) {
  pass([&](mqtt::callback& t) { t.message_arrived(msg); });
}

void CallbackGate::delivery_complete(mqtt::delivery_token_ptr tok) {
  pass([&](mqtt::callback& t) { t.delivery_complete(tok); });
}

std::unique_ptr<BrokerLink> startBrokerLink(mqtt::async_client& client, CallbackGate& gate,
                                            const MQTT_topics& mqtt_topics, const RelayOptions& options,
                                            const std::vector<const ros::Publisher*>& inbound) {
  BrokerLinkSettings link;
  link.server_uri = mqtt_topics.mqttHost;
  link.connect_options = makeConnectOptions(mqtt_topics.mqttHost, options.client);
  link.reconnect = options.client.reconnect;
  link.subscriptions = {{mqtt_topics.MQTTcommandSub, mqtt_topics.mqttQoS},
                        {mqtt_topics.MQTTcoordSub, mqtt_topics.mqttQoS},
                        {mqtt_topics.MQTTstateSub, mqtt_topics.mqttQoS}};
  link.subscriber_wait = options.ros_subscriber_wait;
  link.topics_without_subscriber = [inbound] { return topicsWithoutSubscriber(inbound); };
  link.status_topic = options.client.status_topic;
  if (!link.status_topic.empty())
    ROS_INFO(
        "Availability on [%s]: [%s] while connected, [%s] otherwise (retained; [%s] is also the connection's will)",
        link.status_topic.c_str(), kOnline, kOffline, kOffline);
  ROS_INFO("Connecting to MQTT...");
  std::unique_ptr<BrokerLink> broker_link;
  try {
    client.set_callback(gate);
    broker_link = std::make_unique<BrokerLink>(client, link);
    broker_link->start();  // a failure is the link's gaveUp()
  } catch (const mqtt::exception& e) {
    ROS_ERROR("Failed to Connect to MQTT: [%s]", e.what());
    ROS_ERROR("No connection to the MQTT broker at [%s]; the relay ends", brokerAddress(mqtt_topics.mqttHost).c_str());
    broker_link.reset();
  }
  return broker_link;
}

void endBrokerLink(mqtt::async_client& client, BrokerLink* link, CallbackGate& gate) {
  if (link) {
    link->stop();
    // The broker sends no will for an orderly disconnect: the relay says it itself.
    link->sayOffline(1.0);
  }
  gate.close();
  try {
    // The dispatcher may be destroyed after this.
    client.disable_callbacks();
    // A short wait lets the disconnect reach the broker before the client is destroyed, so the
    // broker sees an orderly end instead of a dropped connection; it never holds up the exit
    // for more than a second.
    client.disconnect()->wait_for(std::chrono::seconds(1));
  } catch (const mqtt::exception& e) {
    ROS_DEBUG("Error Disconnecting MQTT: [%s]", e.what());
  }
}

}  // namespace relay
}  // namespace velantor
