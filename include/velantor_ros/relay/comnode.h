// The communication node: the three text streams between fixed ROS and MQTT topics.
#pragma once

#include <string>

#include <mqtt/async_client.h>
#include <std_msgs/String.h>
#include <velantor_ros/relay/mqtt_client.h>
#include <velantor_ros/relay/mqtt_dispatch.h>
#include <velantor_ros/velantor_utils.h>

namespace velantor {
namespace comnode {

// ROS inputs; the first two are relative names, resolved in the node's namespace.
extern const char* const kRosCommandsIn;
extern const char* const kRosCoordinatesIn;
extern const char* const kRosStateIn;
// MQTT outputs.
extern const char* const kMqttCommandsOut;
extern const char* const kMqttCoordinatesOut;
extern const char* const kMqttStateOut;
// MQTT inputs; each is published on ROS under the same name with a leading "/".
extern const char* const kMqttCommandsIn;
extern const char* const kMqttCoordinatesIn;
extern const char* const kMqttStateIn;

// Broker address used when the node's "~mqtt_host" parameter is not set.
extern const char* const kDefaultMqttHost;

class mqtt2rosClass : public MqttDispatcherBase {
 public:
  mqtt2rosClass(mqtt::async_client& cli, publisherMap pubs);
  ~mqtt2rosClass() override;

  void message_arrived(mqtt::const_message_ptr msg) override;

 private:
  publisherMap pubs_;
};

// ROS to MQTT on the fixed outbound topics; a message that cannot be published is counted in stats.
void commandCallback(const std_msgs::String::ConstPtr& msg, mqtt::async_client* cli_, OutboundStats* stats);
void poseCallback(const std_msgs::String::ConstPtr& msg, mqtt::async_client* cli_, OutboundStats* stats);
void stateCallback(const std_msgs::String::ConstPtr& msg, mqtt::async_client* cli_, OutboundStats* stats);

}  // namespace comnode
}  // namespace velantor
