// The relay's connection to its broker: the first connection, the inbound subscriptions once
// the ROS side is ready for them, and, with reconnection on, a new connection after every
// failed or lost one, with a bounded back-off and a log line per attempt.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <mqtt/async_client.h>

namespace velantor {

struct BrokerSubscription {
  std::string topic;
  int qos = 0;
};

struct BrokerLinkSettings {
  std::string server_uri;
  mqtt::connect_options connect_options;
  // Retry failed and lost connections; off: a failed first connection ends the node and a
  // lost one stays lost.
  bool reconnect = false;
  std::vector<BrokerSubscription> subscriptions;
  // The ROS topics the inbound messages go to that have no subscriber yet. The first
  // subscriptions wait until none is left, or until subscriber_wait seconds after start().
  std::function<std::vector<std::string>()> topics_without_subscriber;
  double subscriber_wait = 0;
  // Delay before the second attempt; each failed attempt doubles it, up to max_retry_delay.
  double first_retry_delay = 0.5;
  double max_retry_delay = 5.0;
  // Availability topic (the connect options carry its will): kOnline goes out on it, retained,
  // right after each connection. Empty: nothing.
  std::string status_topic;
};

// Seconds to wait after the given number of failed attempts in a row (1 or more).
double retryDelay(int failed_attempts, double first, double max);

class BrokerLink {
 public:
  // Installs the client's connection-lost handler; the client must outlive the link.
  BrokerLink(mqtt::async_client& cli, BrokerLinkSettings settings);
  BrokerLink(const BrokerLink&) = delete;
  BrokerLink& operator=(const BrokerLink&) = delete;
  ~BrokerLink();

  // Makes the first connection attempt on the calling thread, then hands over to the link's
  // own thread (subscriptions, reconnection). Reconnection off and the attempt failed: logs
  // ERROR "Failed to Connect to MQTT: [...]" and the broker's address, gives up and returns
  // false. On: a failed attempt is logged as a WARN and retried.
  bool start();
  // True once the link has given up for good, after the ERROR lines that say why: the first
  // connection failed with reconnection off, or the client refused the subscription requests
  // themselves (an invalid topic filter). The link ends nothing else: its owner ends the node.
  bool gaveUp() const { return gave_up_.load(); }
  // Ends the link's thread; a connection attempt in progress is left to the client.
  void stop();
  // Before an orderly disconnect (after stop()): kOffline, retained, on the availability topic,
  // waiting up to `seconds` for the broker to take it; the broker sends no will then. Nothing
  // without a topic or a connection.
  void sayOffline(double seconds);

 private:
  // Shared with the client's connection-lost handler, which may run after the link is gone.
  struct State {
    std::mutex m;
    std::condition_variable cv;
    bool stopping = false;
    bool connected = false;
    unsigned long losses = 0;
  };

  void run();
  // One connection attempt; false with the client library's reason in error.
  bool attempt(std::string& error);
  // Waits for the inbound topics' subscribers (first time only), then subscribes. False when
  // the connection went away meanwhile or the node is stopping.
  bool subscribe();
  // Waits for a token in short slices, so that stopping is not held up; false when stopping
  // first or the connection was lost while waiting. Throws mqtt::exception on failure.
  bool waitToken(const mqtt::token_ptr& tok, unsigned long losses);
  bool stopping();
  // Sleeps until the deadline or until the node stops; false when stopping.
  bool sleepUntil(std::chrono::steady_clock::time_point deadline);
  void logFailure(const std::string& error);
  // kOnline, retained, on the availability topic; a refusal is logged.
  void sayOnline();

  mqtt::async_client& cli_;
  BrokerLinkSettings settings_;
  std::string address_;
  int port_;
  std::shared_ptr<State> state_;
  std::chrono::steady_clock::time_point started_;
  int failures_ = 0;  // failed attempts since the last connection
  std::atomic<bool> gave_up_{false};
  bool waited_for_subscribers_ = false;
  std::thread thread_;
};

}  // namespace velantor
