// velantor_msg: carries commands, coordinates and state between fixed ROS topics and fixed
// MQTT topics. The broker address is the private parameter "~mqtt_host".
#include <memory>
#include <string>

#include <ros/ros.h>
#include <std_msgs/String.h>
#include <velantor_ros/node_config.h>
#include <velantor_ros/program_help.h>
#include <velantor_ros/relay/comnode.h>
#include <velantor_ros/settings.h>

namespace com = velantor::comnode;

int main(int argc, char** argv) {
  if (velantor::answerHelp(argc, argv,
                           {"velantor_msg",
                            "",
                            "A fixed-topic MQTT bridge; the broker address is the private parameter ~mqtt_host.",
                            {}}))
    return 0;
  using namespace velantor;
  ros::init(argc, argv, "velantor_msg");
  ros::NodeHandle nh;
  ros::Rate loop_rate(100);
  velantor::setPackageLoggerLevel(ros::console::levels::Debug);
  ROS_INFO("Communication Node Started");

  std::string host = com::kDefaultMqttHost;
  // The "~" namespace is the node's own name, so this handle can only be made after ros::init.
  const ros::NodeHandle private_nh("~");
  velantor::SettingsReader(private_nh).read("mqtt_host", host, velantor::Policy::kOptional);
  const velantor::MqttClientOptions client_options;
  // Declared outside the try block because the callbacks, the connection and the shutdown below
  // all use it.
  std::unique_ptr<mqtt::async_client> client;
  try {
    client = velantor::makeMqttClient(host, client_options);
  } catch (const mqtt::exception& e) {
    ROS_ERROR("Invalid MQTT Address [%s]: [%s]", host.c_str(), e.what());
    ros::shutdown();
    // An address the library refuses ends the node with status 0, before any topic is advertised.
    return 0;
  }

  publisherMap publishers;
  // The leading slash makes the ROS name global, so the node's namespace does not alter it. The
  // map is keyed by getTopic(), the resolved name, and holds pointers to these locals, which must
  // therefore stay in place while the map is in use.
  ros::Publisher command_pub = nh.advertise<std_msgs::String>(std::string("/") + com::kMqttCommandsIn, 100);
  publishers[command_pub.getTopic()] = &command_pub;
  ros::Publisher pose_pub = nh.advertise<std_msgs::String>(std::string("/") + com::kMqttCoordinatesIn, 100);
  publishers[pose_pub.getTopic()] = &pose_pub;
  ros::Publisher state_pub = nh.advertise<std_msgs::String>(std::string("/") + com::kMqttStateIn, 100);
  publishers[state_pub.getTopic()] = &state_pub;

  com::mqtt2rosClass mqtt2ros(*client, publishers);

  mqtt::async_client* cli = client.get();
  velantor::OutboundStats outbound;  // messages from ROS that could not be published
  velantor::OutboundStats* stats = &outbound;
  // The lambdas copy the raw pointers. The client and the counters are declared before the
  // subscribers and so are destroyed after them. These callbacks run inside spinOnce(), so while
  // the connection is being made up to 100 messages per topic wait in the queue.
  ros::Subscriber command_sub = nh.subscribe<std_msgs::String>(
      com::kRosCommandsIn, 100,
      [cli, stats](const std_msgs::String::ConstPtr& msg) { com::commandCallback(msg, cli, stats); });
  ros::Subscriber pose_sub = nh.subscribe<std_msgs::String>(
      com::kRosCoordinatesIn, 100,
      [cli, stats](const std_msgs::String::ConstPtr& msg) { com::poseCallback(msg, cli, stats); });
  ros::Subscriber state_sub = nh.subscribe<std_msgs::String>(
      com::kRosStateIn, 100,
      [cli, stats](const std_msgs::String::ConstPtr& msg) { com::stateCallback(msg, cli, stats); });

  ROS_INFO("Connecting to MQTT...");
  try {
    // The handler is set before connecting, so it is in place when the first message arrives. The
    // wait() blocks until the connection is made and throws if it fails, so the topics are
    // requested only once connected, at QoS 0 (delivery at most once).
    client->set_callback(mqtt2ros);
    client->connect(velantor::makeConnectOptions(host, client_options))->wait();
    client->subscribe(com::kMqttCommandsIn, 0);
    client->subscribe(com::kMqttCoordinatesIn, 0);
    client->subscribe(com::kMqttStateIn, 0);
  } catch (const mqtt::exception& e) {
    ROS_ERROR("Failed to Connect to MQTT: [%s]", e.what());
    ROS_ERROR("No connection to the MQTT broker at [%s]; the node ends", velantor::brokerAddress(host).c_str());
    // After this ros::ok() is false: the loop below is skipped and control goes straight to the
    // clean-up.
    ros::shutdown();
  }

  while (ros::ok()) {
    ROS_DEBUG_ONCE("Node Looping");
    ros::spinOnce();
    loop_rate.sleep();
  }

  // The connection ends with the client; first make sure no callback reaches mqtt2ros.
  try {
    // mqtt2ros is declared after the client, so it is destroyed first, while the client still
    // exists.
    client->disable_callbacks();
  } catch (const mqtt::exception& e) {
    ROS_DEBUG("Error Disconnecting MQTT: [%s]", e.what());
  }
  return 0;
}
