// The relay's way from ROS to MQTT: a queue of each outbound topic's messages, the account of
// what is lost on the way, and the thread that serves the queues when messages are forwarded as
// they arrive.
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <boost/shared_ptr.hpp>
#include <ros/callback_queue.h>
#include <ros/spinner.h>
#include <ros/subscriber.h>
#include <ros/wall_timer.h>
#include <std_msgs/String.h>

namespace ros {
class NodeHandle;
}

namespace velantor {
namespace relay {

// What one outbound stream loses: messages pushed out of its full queue (they arrive faster than
// they are forwarded) and messages the MQTT client refuses (not connected, send buffer full).
// Counted on whichever thread it happens; report() logs a WARN per cause that names the ROS and
// MQTT topics and the count since the last report, at most once a second.
class OutboundDrops {
 public:
  OutboundDrops(std::string ros_topic, std::string mqtt_topic, size_t queue_length);

  void countQueueFull();
  void countRefused(const std::string& reason);

  // Logs what was counted and not yet reported, for each cause whose last report is a second
  // old or more; final: whatever the time.
  void report(bool final = false);

  unsigned long queueFull() const;
  unsigned long refused() const;

 private:
  using Clock = std::chrono::steady_clock;
  struct Count {
    unsigned long total = 0;
    unsigned long reported = 0;
    Clock::time_point last_report;
  };
  // True when the count has something to report now; takes it as reported.
  static bool due(Count& c, Clock::time_point now, bool final, unsigned long& since);

  const std::string ros_topic_;
  const std::string mqtt_topic_;
  const size_t queue_length_;
  mutable std::mutex m_;
  Count full_;
  Count refused_;
  std::string reason_;  // the client library's reason for the last refused publish
};

// The messages of one outbound ROS topic waiting to be forwarded, at most `length` of them. A
// message that arrives at a full queue pushes the oldest out, as roscpp's own subscriber queue
// does, and counts it in drops (roscpp's queue drops without telling anyone). Every message that
// enters adds one call to the target queue, which then forwards the oldest message waiting: the
// order of the topic's messages is kept whichever thread serves the target.
class OutboundQueue {
 public:
  using Forward = std::function<void(const std_msgs::String::ConstPtr&)>;

  OutboundQueue(size_t length, ros::CallbackQueueInterface* target, Forward forward, OutboundDrops* drops);
  ~OutboundQueue();
  OutboundQueue(const OutboundQueue&) = delete;
  OutboundQueue& operator=(const OutboundQueue&) = delete;

  // From any thread (roscpp's receiving thread).
  void push(const std_msgs::String::ConstPtr& msg);

  // Takes the queue's calls off the target and forwards what is still waiting, on the calling
  // thread; push() queues nothing more after it.
  void close();

  size_t size() const;

 private:
  class Next;
  // Forwards the oldest message waiting; false when none is.
  bool forwardNext();

  const size_t length_;
  ros::CallbackQueueInterface* const target_;
  const Forward forward_;
  OutboundDrops* const drops_;
  boost::shared_ptr<Next> next_;
  mutable std::mutex m_;
  std::deque<std_msgs::String::ConstPtr> waiting_;
  bool closed_ = false;
};

// Runs each callback at once on the thread that adds it. Given to a roscpp subscription, its
// callbacks run on roscpp's receiving thread as each message arrives: they must be short.
class ImmediateCallbackQueue : public ros::CallbackQueueInterface {
 public:
  void addCallback(const ros::CallbackInterfacePtr& callback, uint64_t owner_id) override;
  void removeByID(uint64_t owner_id) override;
};

// The three outbound streams of the relay. Each subscription hands its messages, on roscpp's
// receiving thread (an ImmediateCallbackQueue), to the stream's OutboundQueue, which forwards
// them through the callback given to subscribe():
//   - own_thread false: inside ros::spinOnce() of the main loop (the global callback queue), so
//     that what arrived since the last cycle leaves at the next one;
//   - own_thread true: on a callback queue of the relay's own, served by one spinner thread, so
//     that each message leaves as it arrives, in the order of its topic.
// A timer on the global queue reports the streams' drops.
class OutboundPath {
 public:
  using Forward = std::function<void(const std_msgs::String::ConstPtr&, OutboundDrops*)>;

  OutboundPath(ros::NodeHandle& nh, bool own_thread, size_t queue_length);
  ~OutboundPath();
  OutboundPath(const OutboundPath&) = delete;
  OutboundPath& operator=(const OutboundPath&) = delete;

  // Subscribes to ros_topic; forward gets each message that leaves the queue and the stream's
  // drop account. The subscriber must be shut down before the path goes.
  ros::Subscriber subscribe(const std::string& ros_topic, const std::string& mqtt_topic, const Forward& forward);

  // Starts the spinner thread (own_thread only), once the subscriptions are made.
  void start();

  // Ends forwarding: the spinner thread stops, what the queues still hold is forwarded on the
  // calling thread and the drops not yet reported are. Nothing is forwarded afterwards, so the
  // MQTT client may disconnect and go. The subscribers must already be shut down.
  void stop();

 private:
  struct Stream {
    Stream(const std::string& ros_topic, const std::string& mqtt_topic, size_t length,
           ros::CallbackQueueInterface* target, const Forward& forward);
    OutboundDrops drops;
    OutboundQueue queue;
  };
  void report();

  ros::NodeHandle& nh_;
  const bool own_thread_;
  const size_t queue_length_;
  // Serves the subscriptions: all their callbacks do is queue the message in its stream.
  ImmediateCallbackQueue immediate_;
  ros::CallbackQueue own_queue_;
  std::vector<std::unique_ptr<Stream>> streams_;
  std::unique_ptr<ros::AsyncSpinner> spinner_;
  ros::WallTimer report_timer_;
  bool stopped_ = false;
};

}  // namespace relay
}  // namespace velantor
