#include <velantor_ros/relay/mqtt_dispatch.h>

#include <thread>

#include <ros/ros.h>

namespace velantor {

void MqttDispatcherBase::connected(const std::string& cause) { ROS_INFO("MQTTclient Connected: %s", cause.c_str()); }

void MqttDispatcherBase::connection_lost(const std::string& cause) {
  ROS_INFO("MQTTclient Disconnected: %s", cause.c_str());
}

void MqttDispatcherBase::delivery_complete(mqtt::delivery_token_ptr tok) {
  ROS_DEBUG("MessageDelivered, t:%d", tok ? tok->get_message_id() : 0);
}

void MqttDispatcherBase::waitIdle() const {
  while (inFlight_.load() != 0) std::this_thread::yield();
}

void publishToRos(const std::map<std::string, ros::Publisher*>& pubs, const std::string& rosTopic, const std_msgs::String& out) {
  const auto it = pubs.find(rosTopic);
  if (it == pubs.end() || it->second == nullptr) {
    ROS_ERROR_THROTTLE(1.0, "No ROS publisher for topic [%s]: message dropped", rosTopic.c_str());
    return;
  }
  it->second->publish(out);
}

}  // namespace velantor
