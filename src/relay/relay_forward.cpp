/*
 * Sends ROS text messages on to MQTT: each callback takes its output topic from the configured
 * MQTT_topics and leaves the sending to publishText.
 */
#include <ros/console.h>
#include <velantor_ros/relay/relay.h>

namespace velantor {
namespace relay {

void commandCallback(const std_msgs::String::ConstPtr& msg, mqtt::async_client* cli_, MQTT_topics* mqtttopics,
                     OutboundStats* stats) {
  ROS_DEBUG("RosMessage: Command!");
  // The topic is read anew for each message, so mqtttopics must outlive the subscription.
  publishText(cli_, mqtttopics->MQTTcommandPub, msg->data, stats);
}

void poseCallback(const std_msgs::String::ConstPtr& msg, mqtt::async_client* cli_, MQTT_topics* mqtttopics,
                  OutboundStats* stats) {
  ROS_DEBUG("RosMessage: Pose!");
  publishText(cli_, mqtttopics->MQTTcoordPub, msg->data, stats);
}

void stateCallback(const std_msgs::String::ConstPtr& msg, mqtt::async_client* cli_, MQTT_topics* mqtttopics,
                   OutboundStats* stats) {
  ROS_DEBUG("RosMessage: State!");
  // A publish that throws is counted in stats, not retried.
  publishText(cli_, mqtttopics->MQTTstatePub, msg->data, stats);
}

}  // namespace relay
}  // namespace velantor
