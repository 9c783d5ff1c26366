#include <algorithm>
#include <cstdlib>

#include <ros/ros.h>
#include <velantor_ros/relay/relay.h>
#include <velantor_ros/settings.h>

namespace velantor {
namespace relay {

const char* const kPasswordEnv = "VELANTOR_MQTT_PASSWORD";
const int kBurstQueue = 100000;
const int kQueueBytes = 64 * 1024 * 1024;
const double kSubscriberWait = 5.0;

bool readRelayOptions(ros::NodeHandle& nh, int msgBufferSize, RelayOptions& opts) {
  const std::string node = "/velantor_ros_relay/";
  // One loop cycle may hand the client a full subscriber queue on each of the three
  // streams: the send buffer holds at least that much.
  opts.client.max_buffered_messages = std::max(opts.client.max_buffered_messages, 3 * msgBufferSize);
  // The three inbound publishers are fed by the MQTT library's thread at network speed, not
  // once per loop cycle, and their queue only holds what roscpp has not yet written to a
  // subscriber's socket. roscpp drops the oldest message of a full queue, so the default
  // holds a whole burst of kBurstQueue messages; it fills only while a subscriber lags and
  // empties as soon as it catches up. The byte limit keeps a lagging subscriber of large
  // messages from taking the machine's memory.
  opts.ros_publisher_queue = std::max(msgBufferSize, kBurstQueue);
  opts.ros_publisher_queue_bytes = kQueueBytes;
  // The recorder and the follower connect to the inbound topics a moment after the relay has
  // advertised them; what the relay forwards before that is lost.
  opts.ros_subscriber_wait = kSubscriberWait;
  SettingsReader p(nh);
  p.read(node + "mqtt_max_buffered", opts.client.max_buffered_messages, Policy::kOptional, Rule::atLeast(1));
  p.read(node + "mqtt_connect_timeout", opts.client.connect_timeout, Policy::kOptional, Rule::atLeast(1));
  p.read(node + "mqtt_keep_alive", opts.client.keep_alive, Policy::kOptional, Rule::atLeast(1));
  p.read(node + "ros_publisher_queue", opts.ros_publisher_queue, Policy::kOptional, Rule::atLeast(1));
  p.read(node + "ros_publisher_queue_bytes", opts.ros_publisher_queue_bytes, Policy::kOptional, Rule::atLeast(1));
  p.read(node + "ros_subscriber_wait", opts.ros_subscriber_wait, Policy::kOptional, Rule::atLeast(0.0));

  p.read(node + "mqtt_user", opts.client.user, Policy::kOptional);
  if (!opts.client.user.empty() && !p.read(node + "mqtt_password", opts.client.password, Policy::kOptional).read()) {
    // The environment keeps the password off the parameter server.
    if (const char* pw = std::getenv(kPasswordEnv)) opts.client.password = pw;
  }
  p.read(node + "mqtt_ca_file", opts.client.ca_file, Policy::kOptional);
  p.read(node + "mqtt_reconnect", opts.client.reconnect, Policy::kOptional);
  p.read(node + "ros_outbound_thread", opts.ros_outbound_thread, Policy::kOptional);
  p.read(node + "mqtt_status_topic", opts.client.status_topic, Policy::kOptional);
  bool ok = p.ok();
  // A topic to publish on: no wildcard, no NUL (the broker would refuse the will, and with it
  // every connection).
  if (opts.client.status_topic.find_first_of(std::string("+#\0", 3)) != std::string::npos) {
    ROS_ERROR("Parameter [%smqtt_status_topic] is [%s]: a topic to publish on, without the wildcards + and #",
              node.c_str(), opts.client.status_topic.c_str());
    ok = false;
  }
  return ok;
}

}  // namespace relay
}  // namespace velantor
