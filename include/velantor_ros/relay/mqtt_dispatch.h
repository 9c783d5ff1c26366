// What the relay's and the communication node's MQTT dispatchers share: the connection
// callbacks, the count of messages being forwarded on the client library's thread, and the
// hand-over of an inbound message to its ROS publisher.
#pragma once

#include <atomic>
#include <map>
#include <string>

#include <mqtt/async_client.h>
#include <ros/publisher.h>
#include <std_msgs/String.h>

namespace velantor {

class MqttDispatcherBase : public virtual mqtt::callback {
 public:
  void connected(const std::string& cause) override;
  void connection_lost(const std::string& cause) override;
  void delivery_complete(mqtt::delivery_token_ptr tok) override;

 protected:
  // Waits for a message still being forwarded on the library thread. A dispatcher's
  // destructor calls it before its own members go (callbacks are disabled on the client
  // before the dispatcher goes away).
  void waitIdle() const;

  std::atomic<int> inFlight_{0};
};

// Publishes out on the publisher of rosTopic in pubs (a publisherMap); without one the message
// is dropped with a throttled ERROR.
void publishToRos(const std::map<std::string, ros::Publisher*>& pubs, const std::string& rosTopic, const std_msgs::String& out);

}  // namespace velantor
