/*
 * Passes ROS string messages on to MQTT: each callback picks its outbound topic from the shared
 * topic settings and hands the text to one helper, which makes a single publish attempt.
 */
#include <ros/console.h>
#include <velantor_ros/relay/relay.h>

namespace velantor {
namespace relay {

namespace {
void forward(const std::string& topic, const std_msgs::String& msg, mqtt::async_client* cli, OutboundDrops* drops) {
  std::string error;
  // A refused message is not retried or kept here: its reason is counted in drops and the callback
  // returns as usual.
  if (!tryPublishText(cli, topic, msg.data, error)) drops->countRefused(error);
}
}  // namespace

void commandCallback(const std_msgs::String::ConstPtr& msg, mqtt::async_client* cli_, MQTT_topics* mqtttopics,
                     OutboundDrops* drops) {
  ROS_DEBUG("RosMessage: Command!");
  forward(mqtttopics->MQTTcommandPub, *msg, cli_, drops);
}

void poseCallback(const std_msgs::String::ConstPtr& msg, mqtt::async_client* cli_, MQTT_topics* mqtttopics,
                  OutboundDrops* drops) {
  ROS_DEBUG("RosMessage: Pose!");
  forward(mqtttopics->MQTTcoordPub, *msg, cli_, drops);
}

void stateCallback(const std_msgs::String::ConstPtr& msg, mqtt::async_client* cli_, MQTT_topics* mqtttopics,
                   OutboundDrops* drops) {
  ROS_DEBUG("RosMessage: State!");
  forward(mqtttopics->MQTTstatePub, *msg, cli_, drops);
}

}  // namespace relay
}  // namespace velantor
