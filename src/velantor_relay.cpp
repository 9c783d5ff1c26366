// velantor_relay: carries commands, coordinates and state between ROS topics and MQTT topics,
// both named by the parameter server.
#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <ros/ros.h>
#include <std_msgs/String.h>

#include <velantor_ros/node_config.h>
#include <velantor_ros/relay/broker_link.h>
#include <velantor_ros/relay/relay.h>
#include <velantor_ros/velantor_utils.h>

using velantor::relay::commandCallback;
using velantor::relay::mqtt2rosClass;
using velantor::relay::poseCallback;
using velantor::relay::stateCallback;

int main(int argc, char** argv) {
  std::string param_ns;
  MQTT_topics mqtt_topics;
  ROS_topics ros_topics;
  ros::init(argc, argv, "velantor_relay");
  ros::NodeHandle nh;

  velantor::RelaySettings settings;
  velantor::relay::RelayOptions options;
  if (!velantor::readRelaySettings(nh, settings, ros_topics, mqtt_topics)) return 1;
  if (!velantor::relay::readRelayOptions(nh, settings.msgBufferSize, options)) return 1;
  const velantor::MqttClientOptions& clientOptions = options.client;
  param_ns = settings.param_ns;
  const int loopRate = settings.loopRate;
  const int msgBufferSize = settings.msgBufferSize;

  ros::Rate loop_rate(loopRate);
  velantor::setPackageLoggerLevel(ros::console::levels::Info);
  ROS_INFO("Relay Node Started");

  std::unique_ptr<mqtt::async_client> client;
  try {
    client = velantor::makeMqttClient(mqtt_topics.mqttHost, clientOptions);
  } catch (const mqtt::exception& e) {
    // The library refuses the address itself (unknown scheme, malformed URI).
    ROS_ERROR("Invalid MQTT Address [%s]: [%s]", mqtt_topics.mqttHost.c_str(), e.what());
    ros::shutdown();
    return 0;
  }

  publisherMap publishers;
  ros::Publisher command_pub = nh.advertise<std_msgs::String>(ros_topics.commandSub, options.rosPublisherQueue);
  ros::Publisher pose_pub = nh.advertise<std_msgs::String>(ros_topics.coordSub, options.rosPublisherQueue);
  ros::Publisher state_pub = nh.advertise<std_msgs::String>(ros_topics.stateSub, options.rosPublisherQueue);
  publishers[command_pub.getTopic()] = &command_pub;
  publishers[pose_pub.getTopic()] = &pose_pub;
  publishers[state_pub.getTopic()] = &state_pub;

  velantor::InboundQueueLimits queueLimits;
  queueLimits.messages = static_cast<size_t>(options.rosPublisherQueue);
  queueLimits.bytes = static_cast<size_t>(options.rosPublisherQueueBytes);
  mqtt2rosClass mqtt2ros(*client, publishers, mqtt_topics, ros_topics, queueLimits);

  mqtt::async_client* cli = client.get();
  MQTT_topics* topics = &mqtt_topics;
  // Small messages are sent at once: with Nagle's algorithm a message published right after
  // another waits for the acknowledgement of the first, which the receiver delays by up to
  // tens of milliseconds.
  const ros::TransportHints noDelay = ros::TransportHints().tcpNoDelay();
  ros::Subscriber command_sub = nh.subscribe<std_msgs::String>(
      ros_topics.commandPub, msgBufferSize,
      [cli, topics](const std_msgs::String::ConstPtr& msg) { commandCallback(msg, cli, topics); },
      ros::VoidConstPtr(), noDelay);
  ros::Subscriber pose_sub = nh.subscribe<std_msgs::String>(
      ros_topics.coordPub, msgBufferSize,
      [cli, topics](const std_msgs::String::ConstPtr& msg) { poseCallback(msg, cli, topics); },
      ros::VoidConstPtr(), noDelay);
  ros::Subscriber state_sub = nh.subscribe<std_msgs::String>(
      ros_topics.statePub, msgBufferSize,
      [cli, topics](const std_msgs::String::ConstPtr& msg) { stateCallback(msg, cli, topics); },
      ros::VoidConstPtr(), noDelay);

  // The connection: the broker subscriptions are made once the recorder and the follower (or
  // whoever reads the inbound topics) are connected to the three publishers, so that nothing
  // the panel sends right at the start is published to nobody.
  velantor::BrokerLinkSettings link;
  link.serverUri = mqtt_topics.mqttHost;
  link.connectOptions = velantor::makeConnectOptions(mqtt_topics.mqttHost, clientOptions);
  link.reconnect = clientOptions.reconnect;
  link.subscriptions = {{mqtt_topics.MQTTcommandSub, mqtt_topics.mqttQoS},
                        {mqtt_topics.MQTTcoordSub, mqtt_topics.mqttQoS},
                        {mqtt_topics.MQTTstateSub, mqtt_topics.mqttQoS}};
  link.subscriberWait = options.rosSubscriberWait;
  const ros::Publisher* const inbound[] = {&command_pub, &pose_pub, &state_pub};
  link.topicsWithoutSubscriber = [inbound] {
    std::vector<std::string> missing;
    for (const ros::Publisher* p : inbound)
      if (p->getNumSubscribers() == 0 && std::find(missing.begin(), missing.end(), p->getTopic()) == missing.end())
        missing.push_back(p->getTopic());
    return missing;
  };
  ROS_INFO("Connecting to MQTT...");
  std::unique_ptr<velantor::BrokerLink> brokerLink;
  try {
    client->set_callback(mqtt2ros);
    brokerLink.reset(new velantor::BrokerLink(*client, link));
    // Inbound messages are handled by mqtt2ros alone. The client's consuming mode is left
    // off: it would also copy every message into a queue that nothing reads.
    if (!brokerLink->start()) ros::shutdown();
  } catch (const mqtt::exception& e) {
    ROS_ERROR("Failed to Connect to MQTT: [%s]", e.what());
    ROS_ERROR("No connection to the MQTT broker at [%s]; the relay ends",
              velantor::brokerAddress(mqtt_topics.mqttHost).c_str());
    ros::shutdown();
  }

  // Shown on the first cycle only, and only when DEBUG is already enabled then.
  bool firstCycle = true;
  while (ros::ok()) {
    if (firstCycle) {
      ROS_DEBUG("Relay Node Looping");
      firstCycle = false;
    }
    ros::spinOnce();
    loop_rate.sleep();
  }

  if (brokerLink) brokerLink->stop();
  // A connection attempt cut short by the end may still complete: its callback goes to an
  // object that outlives the client instead of mqtt2ros.
  static mqtt::callback inert;
  try {
    client->set_callback(inert);
    // No callback reaches mqtt2ros once they are disabled; it is destroyed after this.
    client->disable_callbacks();
    // A short wait lets the disconnect reach the broker before the client is destroyed, so
    // the broker sees an orderly end instead of a dropped connection; it never holds up the
    // exit for more than a second.
    client->disconnect()->wait_for(std::chrono::seconds(1));
  } catch (const mqtt::exception& e) {
    ROS_DEBUG("Error Disconnecting MQTT: [%s]", e.what());
  }
  return 0;
}
