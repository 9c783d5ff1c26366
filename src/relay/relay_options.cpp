#include <velantor_ros/relay/relay.h>

#include <algorithm>

#include <ros/ros.h>

namespace velantor {
namespace relay {

bool readRelayClientOptions(ros::NodeHandle& nh, int msgBufferSize, MqttClientOptions& opts) {
  const std::string node = "/velantor_ros_relay/";
  bool ok = true;
  // One loop cycle may hand the client a full subscriber queue on each of the three
  // streams: the send buffer holds at least that much.
  opts.maxBufferedMessages = std::max(opts.maxBufferedMessages, 3 * msgBufferSize);
  int n = 0;
  if (nh.getParam(node + "mqtt_max_buffered", n)) {
    if (n < 1) {
      ROS_ERROR("Parameter [%smqtt_max_buffered] must be at least 1, got %d", node.c_str(), n);
      ok = false;
    } else {
      opts.maxBufferedMessages = n;
    }
  }
  if (nh.getParam(node + "mqtt_connect_timeout", n)) {
    if (n < 1) {
      ROS_ERROR("Parameter [%smqtt_connect_timeout] must be at least 1 s, got %d", node.c_str(), n);
      ok = false;
    } else {
      opts.connectTimeout = n;
    }
  }
  return ok;
}

}  // namespace relay
}  // namespace velantor
