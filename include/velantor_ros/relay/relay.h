// The relay: three text streams between configured ROS topics and MQTT topics.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include <mqtt/async_client.h>
#include <std_msgs/String.h>
#include <velantor_ros/relay/broker_link.h>
#include <velantor_ros/relay/mqtt_client.h>
#include <velantor_ros/relay/mqtt_dispatch.h>
#include <velantor_ros/relay/outbound.h>
#include <velantor_ros/velantor_utils.h>

namespace ros {
class NodeHandle;
class Publisher;
}  // namespace ros

namespace velantor {
namespace relay {

// Called by the MQTT client library on its own thread: publishes every inbound message
// whose topic is one of the three configured inbound MQTT topics on the ROS topic of its
// role, straight from that thread.
class mqtt2rosClass : public MqttDispatcherBase {
 public:
  // limits bound what roscpp may hold of each publisher's messages (none by default).
  mqtt2rosClass(mqtt::async_client& cli, publisherMap pubs, MQTT_topics mdata, ROS_topics rdata,
                InboundQueueLimits limits = InboundQueueLimits());
  // Waits for a message still being forwarded on the library thread (callbacks are
  // disabled on the client before the dispatcher goes away).
  ~mqtt2rosClass() override;

  void message_arrived(mqtt::const_message_ptr msg) override;

 private:
  void forward(const char* line, const std::string& ros_topic, const std_msgs::String& out);

  publisherMap pubs_;
  MQTT_topics mqtt_data_;
  ROS_topics ros_data_;
};

// ROS to MQTT: each publishes the text of msg on its outbound MQTT topic of mqtttopics; a message
// that the client refuses is counted in drops, the account of the callback's stream.
void commandCallback(const std_msgs::String::ConstPtr& msg, mqtt::async_client* cli_, MQTT_topics* mqtttopics,
                     OutboundDrops* drops);
void poseCallback(const std_msgs::String::ConstPtr& msg, mqtt::async_client* cli_, MQTT_topics* mqtttopics,
                  OutboundDrops* drops);
void stateCallback(const std_msgs::String::ConstPtr& msg, mqtt::async_client* cli_, MQTT_topics* mqtttopics,
                   OutboundDrops* drops);

// Optional settings of the relay beyond the shared ones.
struct RelayOptions {
  MqttClientOptions client;
  // Queue length of the three ROS publishers fed from MQTT ("ros_publisher_queue"); when
  // not set, msg_buffer or kBurstQueue, whichever is larger. roscpp drops the oldest message
  // of a subscriber whose queue is full; the relay reports it. A burst longer than this that
  // arrives faster than a subscriber reads loses messages.
  int ros_publisher_queue = 0;
  // Bytes that each of those queues may hold ("ros_publisher_queue_bytes"); a message beyond
  // is dropped and reported.
  int ros_publisher_queue_bytes = 0;
  // Seconds the relay waits, before subscribing to the broker, for each of its three inbound
  // ROS topics to have a subscriber ("ros_subscriber_wait"); 0: subscribe at once.
  double ros_subscriber_wait = 0;
  // Serve the three outbound subscriptions on a thread of their own and send each message to
  // MQTT as it arrives ("ros_outbound_thread"); off: they are served by the main loop, so that
  // what arrived since its last cycle leaves at the next one.
  bool ros_outbound_thread = false;
};

// Default length of the inbound publisher queues: the longest burst carried without loss.
extern const int kBurstQueue;
// Default byte limit of each inbound publisher queue.
extern const int kQueueBytes;
// Default wait for the inbound topics' subscribers, in seconds.
extern const double kSubscriberWait;

// Environment variable that holds the broker password when "mqtt_password" is not set.
extern const char* const kPasswordEnv;

// Reads the optional settings under /velantor_ros_relay/; absent ones keep their defaults, and so
// do those given a value of another type, with a WARN naming the setting, the type and the
// default. Returns false (after an ERROR naming the parameter) for a value out of range.
bool readRelayOptions(ros::NodeHandle& nh, int msgBufferSize, RelayOptions& opts);

// The client's callback object for its whole life: it passes every call on to the dispatcher
// between open() and close(). The client is handed it once, before it connects. (Handing the
// client another object at the end, for a connection attempt that completes late, takes a lock
// of the client library that its sending thread takes in the other order while it completes the
// messages it sends: with messages still leaving, both threads can stop for good.)
class CallbackGate : public virtual mqtt::callback {
 public:
  void open(mqtt::callback* target);
  // No call reaches the target once this returns; it waits for a call being passed on.
  void close();

  void connected(const std::string& cause) override;
  void connection_lost(const std::string& cause) override;
  void message_arrived(mqtt::const_message_ptr msg) override;
  void delivery_complete(mqtt::delivery_token_ptr tok) override;

 private:
  template <typename Call>
  void pass(const Call& call);

  std::atomic<mqtt::callback*> target_{nullptr};
  std::atomic<int> calls_{0};
};

// Connects client to the broker of mqtt_topics and subscribes to the three inbound MQTT topics
// once each of the inbound ROS publishers has a subscriber (or the options' subscriber wait has
// passed), so that nothing the panel sends right at the start is published to nobody. Inbound
// messages go to the gate's dispatcher alone: the client's consuming mode stays off, since it
// would also copy every message into a queue that nothing reads. Logs "Connecting to MQTT..."
// first. When the broker cannot be used (unreachable with reconnection off, or the subscriptions
// refused as requests) the ERROR lines are logged and the link gives up (BrokerLink::gaveUp());
// the caller ends the node then, as it does when null is returned (the client refused to start).
// A link that is returned must be ended by endBrokerLink before the dispatcher goes.
std::unique_ptr<BrokerLink> startBrokerLink(mqtt::async_client& client, CallbackGate& gate,
                                            const MQTT_topics& mqtt_topics, const RelayOptions& options,
                                            const std::vector<const ros::Publisher*>& inbound);

// Ends the connection in order: the link's thread stops, the gate closes (no callback reaches
// the dispatcher any more, also for a connection attempt that completes late), the client's
// callbacks are disabled, and the client disconnects, waiting a second at most so that the
// broker sees an orderly end.
void endBrokerLink(mqtt::async_client& client, BrokerLink* link, CallbackGate& gate);

}  // namespace relay
}  // namespace velantor
