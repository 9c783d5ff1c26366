// velantor_relay: carries commands, coordinates and state between ROS topics and MQTT topics,
// both named by the parameter server.
#include <memory>
#include <string>

#include <ros/ros.h>
#include <std_msgs/String.h>
#include <velantor_ros/node_config.h>
#include <velantor_ros/program_help.h>
#include <velantor_ros/relay/broker_link.h>
#include <velantor_ros/relay/relay.h>
#include <velantor_ros/velantor_utils.h>

using velantor::relay::commandCallback;
using velantor::relay::mqtt2rosClass;
using velantor::relay::OutboundDrops;
using velantor::relay::poseCallback;
using velantor::relay::stateCallback;

int main(int argc, char** argv) {
  if (velantor::answerHelp(
          argc, argv,
          {"velantor_relay", "", "Carries commands, coordinates and aux states between MQTT topics and ROS topics.",
           velantor::cellNodeLaunchFiles()}))
    return 0;
  using namespace velantor;
  std::string param_ns;
  MQTT_topics mqtt_topics;
  ROS_topics ros_topics;
  ros::init(argc, argv, "velantor_relay");
  ros::NodeHandle nh;

  velantor::RelaySettings settings;
  velantor::relay::RelayOptions options;
  if (!velantor::readRelaySettings(nh, settings, ros_topics, mqtt_topics)) return 1;
  if (!velantor::relay::readRelayOptions(nh, settings.msgBufferSize, options)) return 1;
  param_ns = settings.param_ns;
  const int loopRate = settings.loopRate;
  const int msgBufferSize = settings.msgBufferSize;

  ros::Rate loop_rate(loopRate);
  velantor::setPackageLoggerLevel(ros::console::levels::Info);
  ROS_INFO("Relay Node Started");

  // The client's callbacks, passed on to mqtt2ros until the end: it outlives the client, which may
  // still complete a connection attempt cut short by the end.
  velantor::relay::CallbackGate gate;
  std::unique_ptr<mqtt::async_client> client;
  try {
    client = velantor::makeMqttClient(mqtt_topics.mqttHost, options.client);
  } catch (const mqtt::exception& e) {
    // The library refuses the address itself (unknown scheme, malformed URI).
    ROS_ERROR("Invalid MQTT Address [%s]: [%s]", mqtt_topics.mqttHost.c_str(), e.what());
    ros::shutdown();
    return 0;
  }

  publisherMap publishers;
  ros::Publisher command_pub = nh.advertise<std_msgs::String>(ros_topics.commandSub, options.ros_publisher_queue);
  ros::Publisher pose_pub = nh.advertise<std_msgs::String>(ros_topics.coordSub, options.ros_publisher_queue);
  ros::Publisher state_pub = nh.advertise<std_msgs::String>(ros_topics.stateSub, options.ros_publisher_queue);
  publishers[command_pub.getTopic()] = &command_pub;
  publishers[pose_pub.getTopic()] = &pose_pub;
  publishers[state_pub.getTopic()] = &state_pub;

  velantor::InboundQueueLimits queue_limits;
  queue_limits.messages = static_cast<size_t>(options.ros_publisher_queue);
  queue_limits.bytes = static_cast<size_t>(options.ros_publisher_queue_bytes);
  mqtt2rosClass mqtt2ros(*client, publishers, mqtt_topics, ros_topics, queue_limits);

  mqtt::async_client* cli = client.get();
  MQTT_topics* topics = &mqtt_topics;
  // ROS to MQTT: each subscription's messages wait in a queue of msg_buffer places that counts
  // what it drops; they leave for MQTT once per loop cycle, or as they arrive when the
  // subscriptions have a thread of their own.
  velantor::relay::OutboundPath outbound(nh, options.ros_outbound_thread, static_cast<size_t>(msgBufferSize));
  ros::Subscriber command_sub =
      outbound.subscribe(ros_topics.commandPub, mqtt_topics.MQTTcommandPub,
                         [cli, topics](const std_msgs::String::ConstPtr& msg, OutboundDrops* drops) {
                           commandCallback(msg, cli, topics, drops);
                         });
  ros::Subscriber pose_sub =
      outbound.subscribe(ros_topics.coordPub, mqtt_topics.MQTTcoordPub,
                         [cli, topics](const std_msgs::String::ConstPtr& msg, OutboundDrops* drops) {
                           poseCallback(msg, cli, topics, drops);
                         });
  ros::Subscriber state_sub =
      outbound.subscribe(ros_topics.statePub, mqtt_topics.MQTTstatePub,
                         [cli, topics](const std_msgs::String::ConstPtr& msg, OutboundDrops* drops) {
                           stateCallback(msg, cli, topics, drops);
                         });

  gate.open(&mqtt2ros);
  // The broker subscriptions wait for the readers of the three inbound publishers.
  const std::unique_ptr<velantor::BrokerLink> broker_link =
      velantor::relay::startBrokerLink(*client, gate, mqtt_topics, options, {&command_pub, &pose_pub, &state_pub});
  // A broker the relay cannot use (the link has logged why) ends the node in order, as a shutdown
  // from outside does: at once when the first connection failed, at the end of the cycle when the
  // subscriptions are refused later.
  const auto broker_usable = [&broker_link] { return broker_link && !broker_link->gaveUp(); };
  if (!broker_usable()) ros::shutdown();
  // What arrived from ROS while the first connection was made leaves now.
  outbound.start();

  // Shown on the first cycle only, and only when DEBUG is already enabled then.
  bool first_cycle = true;
  while (ros::ok()) {
    if (first_cycle) {
      ROS_DEBUG("Relay Node Looping");
      first_cycle = false;
    }
    ros::spinOnce();
    loop_rate.sleep();
    if (!broker_usable()) ros::shutdown();
  }

  // Nothing is forwarded once the subscriptions are gone and the path has stopped (what it still
  // held is sent first): the client disconnects after that.
  command_sub.shutdown();
  pose_sub.shutdown();
  state_sub.shutdown();
  outbound.stop();
  velantor::relay::endBrokerLink(*client, broker_link.get(), gate);
  return 0;
}
