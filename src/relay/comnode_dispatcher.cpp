/*
 * Relays text between ROS and MQTT under fixed topic names. Inbound, the MQTT client's thread runs
 * message_arrived, which picks the ROS topic by exact name and hands the text to publishToRos.
 * Outbound, the ROS callbacks pass their text to publishText, which hands it to the client or,
 * when that throws, counts it as dropped.
 */
#include <ros/ros.h>
#include <velantor_ros/relay/comnode.h>

namespace velantor {
namespace comnode {

const char* const kRosCommandsIn = "velantor_com/ros2com/commands";
const char* const kRosCoordinatesIn = "velantor_com/ros2com/coordinates";
const char* const kRosStateIn = "/velantor_com/ros2com/state";
const char* const kMqttCommandsOut = "velantor_com/ros2com/commands";
const char* const kMqttCoordinatesOut = "velantor_com/ros2com/coordinates";
const char* const kMqttStateOut = "velantor/ros2com/state";
const char* const kMqttCommandsIn = "velantor_com/com2ros/commands";
const char* const kMqttCoordinatesIn = "velantor_com/com2ros/coordinates";
const char* const kMqttStateIn = "velantor_com/com2ros/state";
const char* const kDefaultMqttHost = "tcp://localhost:1883";

mqtt2rosClass::mqtt2rosClass(mqtt::async_client& /*cli*/, publisherMap pubs) : pubs_(std::move(pubs)) {
  // roscpp's queue of 100 alone bounds what the publishers hold.
  setQueues(pubs_, InboundQueueLimits());
}

mqtt2rosClass::~mqtt2rosClass() {
  // Callbacks are disabled on the client before this runs; wait for one still forwarding.
  waitIdle();
}

void mqtt2rosClass::message_arrived(mqtt::const_message_ptr msg) {
  // Counted before any other work, so that waitIdle() in the destructor keeps pubs_ alive until
  // this call has finished with it.
  const InFlight forwarding(in_flight_);
  ROS_DEBUG("MqttMessage!");
  const std::string& topic = msg->get_topic();
  std_msgs::String out;
  // The whole payload is kept, NUL characters included, whereas publishText ends outbound text at
  // the first NUL.
  out.data = msg->get_payload_str();
  const char* line = nullptr;
  if (topic == kMqttCommandsIn)
    line = "Command!";
  else if (topic == kMqttCoordinatesIn)
    line = "Coordinate!";
  else if (topic == kMqttStateIn)
    line = "State!";
  if (line == nullptr) {
    ROS_ERROR("Topic NOT Implemented");
  } else {
    ROS_DEBUG("%s", line);
    // Each ROS output is the MQTT topic with a leading slash.
    const std::string ros_topic = "/" + topic;
    // pubs_ must be keyed by the absolute name, for example /velantor_com/com2ros/state; without
    // such an entry the message is dropped with an error.
    publishToRos(pubs_, ros_topic, out);
  }
}

void commandCallback(const std_msgs::String::ConstPtr& msg, mqtt::async_client* cli_, OutboundStats* stats) {
  ROS_DEBUG("RosMessage: Command!");
  publishText(cli_, kMqttCommandsOut, msg->data, stats);
}

void poseCallback(const std_msgs::String::ConstPtr& msg, mqtt::async_client* cli_, OutboundStats* stats) {
  ROS_DEBUG("RosMessage: Pose!");
  publishText(cli_, kMqttCoordinatesOut, msg->data, stats);
}

void stateCallback(const std_msgs::String::ConstPtr& msg, mqtt::async_client* cli_, OutboundStats* stats) {
  ROS_DEBUG("RosMessage: State!");
  publishText(cli_, kMqttStateOut, msg->data, stats);
}

}  // namespace comnode
}  // namespace velantor
