// What the relay's and the communication node's MQTT dispatchers share: the connection
// callbacks, the count of messages being forwarded on the client library's thread, and the
// hand-over of an inbound message to its ROS publisher, with an account of what roscpp still
// holds of each publisher's messages.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include <mqtt/async_client.h>
#include <ros/publisher.h>
#include <ros/serialized_message.h>
#include <std_msgs/String.h>

namespace velantor {

// How much the ROS publishers fed from MQTT may hold. roscpp keeps each published message
// until it is written to the socket of every subscriber; the messages pile up while a
// subscriber lags or stops reading.
struct InboundQueueLimits {
  // roscpp's queue length of each publisher. When a publisher holds this many messages,
  // roscpp drops the oldest of a lagging subscriber (silently): it is reported as a
  // throttled WARN. 0: not reported.
  size_t messages = 0;
  // Bytes (serialized) that the messages of one publisher may hold. A message that would go
  // beyond is dropped with a throttled WARN. 0: no limit.
  size_t bytes = 0;
};

// What roscpp holds of one publisher's messages, counted while their serialized buffers live.
struct QueueUse {
  std::atomic<size_t> messages{0};
  std::atomic<size_t> bytes{0};
  // Messages refused for the byte limit.
  std::atomic<unsigned long> dropped{0};
};

// Serializes text as a std_msgs/String, as roscpp sends it; the buffer is charged to use
// (one message, its size in bytes) until the last holder lets go of it.
ros::SerializedMessage serializeCharged(const std_msgs::String& text, const std::shared_ptr<QueueUse>& use);

class MqttDispatcherBase : public virtual mqtt::callback {
 public:
  void connected(const std::string& cause) override;
  void connection_lost(const std::string& cause) override;
  void delivery_complete(mqtt::delivery_token_ptr tok) override;

  // Called with every message handed to a ROS publisher, serialized as roscpp sends it. For
  // tests; set it before the client can deliver messages.
  using PublishObserver = std::function<void(const std::string& ros_topic, const ros::SerializedMessage& m)>;
  void setPublishObserver(PublishObserver observer) { observer_ = std::move(observer); }

  // What roscpp holds of the messages published on ros_topic; null for a topic without a
  // publisher.
  std::shared_ptr<const QueueUse> queueUse(const std::string& ros_topic) const;

 protected:
  // Sets the limits and opens an account for each publisher of pubs; called by the derived
  // constructor, before any message arrives.
  void setQueues(const std::map<std::string, ros::Publisher*>& pubs, InboundQueueLimits limits);

  // Publishes out on the publisher of ros_topic in pubs (a publisherMap). Without a publisher,
  // or beyond the byte limit, the message is dropped with a throttled ERROR or WARN.
  void publishToRos(const std::map<std::string, ros::Publisher*>& pubs, const std::string& ros_topic,
                    const std_msgs::String& out);

  // Waits for a message still being forwarded on the library thread. A dispatcher's
  // destructor calls it before its own members go (callbacks are disabled on the client
  // before the dispatcher goes away).
  void waitIdle() const;

  // Counts one message as being forwarded on the library thread for as long as it lives. Each
  // message_arrived body holds one, so the count drops again on every way out of the body.
  class InFlight {
   public:
    explicit InFlight(std::atomic<int>& count) : count_(count) { ++count_; }
    ~InFlight() { --count_; }
    InFlight(const InFlight&) = delete;
    InFlight& operator=(const InFlight&) = delete;

   private:
    std::atomic<int>& count_;
  };

  std::atomic<int> in_flight_{0};

 private:
  InboundQueueLimits limits_;
  // Shared with the buffers roscpp holds, which may outlive the dispatcher.
  std::map<std::string, std::shared_ptr<QueueUse>> queues_;
  PublishObserver observer_;
};

}  // namespace velantor
