#include <thread>

#include <boost/shared_array.hpp>
#include <ros/ros.h>
#include <velantor_ros/relay/mqtt_dispatch.h>

namespace velantor {
namespace {

// An inbound text with the account its serialized buffer is charged to. Published in place
// of the std_msgs::String itself: on the wire it is that message (same type, same checksum,
// same bytes); only its serialization differs, by charging the buffer to the account.
struct ChargedText {
  const std_msgs::String* text;
  std::shared_ptr<QueueUse> use;
};

// Frees a serialized buffer and takes it off its account.
struct ChargedBufferDeleter {
  std::shared_ptr<QueueUse> use;
  size_t bytes;
  void operator()(uint8_t* p) const {
    delete[] p;
    use->bytes -= bytes;
    use->messages -= 1;
  }
};

}  // namespace
}  // namespace velantor

namespace ros {
namespace message_traits {
template <>
struct MD5Sum<velantor::ChargedText> {
  static const char* value() { return MD5Sum<std_msgs::String>::value(); }
  static const char* value(const velantor::ChargedText&) { return value(); }
};
template <>
struct DataType<velantor::ChargedText> {
  static const char* value() { return DataType<std_msgs::String>::value(); }
  static const char* value(const velantor::ChargedText&) { return value(); }
};
template <>
struct Definition<velantor::ChargedText> {
  static const char* value() { return Definition<std_msgs::String>::value(); }
  static const char* value(const velantor::ChargedText&) { return value(); }
};
}  // namespace message_traits

namespace serialization {
// roscpp serializes a published message through this function, and only when the topic has
// subscribers; the buffer it returns is what roscpp's queues hold.
template <>
inline SerializedMessage serializeMessage<velantor::ChargedText>(const velantor::ChargedText& t) {
  return velantor::serializeCharged(*t.text, t.use);
}
}  // namespace serialization
}  // namespace ros

namespace velantor {

namespace {
// Serialized size of a std_msgs/String: the message length, the string length, the text.
size_t serializedSize(const std_msgs::String& text) { return 8 + text.data.size(); }
}  // namespace

ros::SerializedMessage serializeCharged(const std_msgs::String& text, const std::shared_ptr<QueueUse>& use) {
  const size_t n = serializedSize(text);
  // Charged before the buffer is owned: a failure to make the owner runs the deleter.
  use->bytes += n;
  use->messages += 1;
  boost::shared_array<uint8_t> buf(new uint8_t[n], ChargedBufferDeleter{use, n});
  ros::serialization::OStream s(buf.get(), static_cast<uint32_t>(n));
  ros::serialization::serialize(s, static_cast<uint32_t>(n - 4));
  ros::SerializedMessage m(buf, n);
  m.message_start = s.getData();
  ros::serialization::serialize(s, text);
  return m;
}

void MqttDispatcherBase::connected(const std::string& cause) { ROS_INFO("MQTTclient Connected: %s", cause.c_str()); }

void MqttDispatcherBase::connection_lost(const std::string& cause) {
  ROS_INFO("MQTTclient Disconnected: %s", cause.c_str());
}

void MqttDispatcherBase::delivery_complete(mqtt::delivery_token_ptr tok) {
  ROS_DEBUG("MessageDelivered, t:%d", tok ? tok->get_message_id() : 0);
}

void MqttDispatcherBase::waitIdle() const {
  while (in_flight_.load() != 0) std::this_thread::yield();
}

std::shared_ptr<const QueueUse> MqttDispatcherBase::queueUse(const std::string& ros_topic) const {
  const auto it = queues_.find(ros_topic);
  return it == queues_.end() ? nullptr : it->second;
}

void MqttDispatcherBase::setQueues(const std::map<std::string, ros::Publisher*>& pubs, InboundQueueLimits limits) {
  limits_ = limits;
  queues_.clear();
  for (const auto& p : pubs) queues_[p.first] = std::make_shared<QueueUse>();
}

void MqttDispatcherBase::publishToRos(const std::map<std::string, ros::Publisher*>& pubs, const std::string& ros_topic,
                                      const std_msgs::String& out) {
  const auto it = pubs.find(ros_topic);
  const auto q = queues_.find(ros_topic);
  if (it == pubs.end() || it->second == nullptr || q == queues_.end()) {
    ROS_ERROR_THROTTLE(1.0, "No ROS publisher for topic [%s]: message dropped", ros_topic.c_str());
    return;
  }
  QueueUse& use = *q->second;
  const size_t size = serializedSize(out);
  if (limits_.bytes > 0 && use.bytes.load() + size > limits_.bytes) {
    const unsigned long n = ++use.dropped;
    ROS_WARN_THROTTLE(1.0,
                      "ROS queue of [%s] is over its byte limit (%zu bytes held, ros_publisher_queue_bytes %zu): a "
                      "message of %zu bytes dropped (%lu dropped so far); a subscriber lags",
                      ros_topic.c_str(), use.bytes.load(), limits_.bytes, size, n);
    return;
  }
  if (limits_.messages > 0 && use.messages.load() >= limits_.messages) {
    ROS_WARN_THROTTLE(1.0,
                      "ROS queue of [%s] is full (%zu messages held, ros_publisher_queue %zu): roscpp drops the "
                      "oldest messages of a subscriber that lags",
                      ros_topic.c_str(), use.messages.load(), limits_.messages);
  }
  if (observer_) observer_(ros_topic, serializeCharged(out, q->second));
  it->second->publish(ChargedText{&out, q->second});
}

}  // namespace velantor
