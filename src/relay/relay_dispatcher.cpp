#include <ros/ros.h>
#include <velantor_ros/relay/relay.h>

namespace velantor {
namespace relay {

mqtt2rosClass::mqtt2rosClass(mqtt::async_client& /*cli*/, publisherMap pubs, MQTT_topics mdata, ROS_topics rdata,
                             InboundQueueLimits limits)
    : pubs_(std::move(pubs)), mqtt_data_(std::move(mdata)), ros_data_(std::move(rdata)) {
  setQueues(pubs_, limits);
  // A configured name that is not in resolved form never matches a publisher: say so now,
  // not only when the first message for it arrives.
  for (const std::string* name : {&ros_data_.commandSub, &ros_data_.coordSub, &ros_data_.stateSub}) {
    if (pubs_.find(*name) == pubs_.end())
      ROS_ERROR("No ROS publisher for topic [%s]: inbound topic names must be absolute and canonical", name->c_str());
  }
}

mqtt2rosClass::~mqtt2rosClass() { waitIdle(); }

void mqtt2rosClass::forward(const char* line, const std::string& ros_topic, const std_msgs::String& out) {
  ROS_DEBUG(line, ros_topic.c_str());
  publishToRos(pubs_, ros_topic, out);
}

void mqtt2rosClass::message_arrived(mqtt::const_message_ptr msg) {
  const InFlight forwarding(in_flight_);
  ROS_DEBUG("MqttMessage!");
  const std::string& topic = msg->get_topic();
  std_msgs::String out;
  out.data = msg->get_payload_str();  // whole payload, NUL characters included
  if (topic == mqtt_data_.MQTTcommandSub)
    forward("Command! -> %s", ros_data_.commandSub, out);
  else if (topic == mqtt_data_.MQTTcoordSub)
    forward("Coordinate! -> %s", ros_data_.coordSub, out);
  else if (topic == mqtt_data_.MQTTstateSub)
    forward("State! -> %s", ros_data_.stateSub, out);
  else
    ROS_ERROR("Topic NOT Implemented");
}

}  // namespace relay
}  // namespace velantor
