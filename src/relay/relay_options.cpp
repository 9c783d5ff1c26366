#include <algorithm>
#include <cstdlib>

#include <ros/ros.h>
#include <velantor_ros/optional_param.h>
#include <velantor_ros/relay/relay.h>

namespace velantor {
namespace relay {

const char* const kPasswordEnv = "VELANTOR_MQTT_PASSWORD";
const int kBurstQueue = 100000;
const int kQueueBytes = 64 * 1024 * 1024;
const double kSubscriberWait = 5.0;

namespace {
// Reads an optional integer of at least lo; false after an ERROR when it is smaller. A value of
// another type keeps the default, with a WARN.
bool readOptionalInt(ros::NodeHandle& nh, const std::string& name, int lo, int& dest) {
  int v = dest;
  if (!readOptionalParam(nh, name, v)) return true;
  if (v < lo) {
    ROS_ERROR("Parameter [%s] must be at least %d, got %d", name.c_str(), lo, v);
    return false;
  }
  dest = v;
  return true;
}

bool readOptionalDouble(ros::NodeHandle& nh, const std::string& name, double lo, double& dest) {
  double v = dest;
  if (!readOptionalParam(nh, name, v)) return true;
  if (!(v >= lo)) {
    ROS_ERROR("Parameter [%s] must be at least %g, got %g", name.c_str(), lo, v);
    return false;
  }
  dest = v;
  return true;
}
}  // namespace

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
  bool ok = readOptionalInt(nh, node + "mqtt_max_buffered", 1, opts.client.max_buffered_messages);
  ok = readOptionalInt(nh, node + "mqtt_connect_timeout", 1, opts.client.connect_timeout) && ok;
  ok = readOptionalInt(nh, node + "mqtt_keep_alive", 1, opts.client.keep_alive) && ok;
  ok = readOptionalInt(nh, node + "ros_publisher_queue", 1, opts.ros_publisher_queue) && ok;
  ok = readOptionalInt(nh, node + "ros_publisher_queue_bytes", 1, opts.ros_publisher_queue_bytes) && ok;
  ok = readOptionalDouble(nh, node + "ros_subscriber_wait", 0.0, opts.ros_subscriber_wait) && ok;

  readOptionalParam(nh, node + "mqtt_user", opts.client.user);
  if (!opts.client.user.empty() && !readOptionalParam(nh, node + "mqtt_password", opts.client.password)) {
    // The environment keeps the password off the parameter server.
    if (const char* pw = std::getenv(kPasswordEnv)) opts.client.password = pw;
  }
  readOptionalParam(nh, node + "mqtt_ca_file", opts.client.ca_file);
  readOptionalParam(nh, node + "mqtt_reconnect", opts.client.reconnect);
  readOptionalParam(nh, node + "ros_outbound_thread", opts.ros_outbound_thread);
  readOptionalParam(nh, node + "mqtt_status_topic", opts.client.status_topic);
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
