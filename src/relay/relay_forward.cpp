#include <velantor_ros/relay/relay.h>

#include <ros/console.h>

namespace velantor {
namespace relay {

void commandCallback(const std_msgs::String::ConstPtr& msg, mqtt::async_client* cli_, MQTT_topics* mqtttopics) {
  ROS_DEBUG("RosMessage: Command!");
  publishText(cli_, mqtttopics->MQTTcommandPub, msg->data);
}

void poseCallback(const std_msgs::String::ConstPtr& msg, mqtt::async_client* cli_, MQTT_topics* mqtttopics) {
  ROS_DEBUG("RosMessage: Pose!");
  publishText(cli_, mqtttopics->MQTTcoordPub, msg->data);
}

void stateCallback(const std_msgs::String::ConstPtr& msg, mqtt::async_client* cli_, MQTT_topics* mqtttopics) {
  ROS_DEBUG("RosMessage: State!");
  publishText(cli_, mqtttopics->MQTTstatePub, msg->data);
}

}  // namespace relay
}  // namespace velantor
