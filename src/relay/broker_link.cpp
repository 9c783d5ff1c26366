#include <algorithm>
#include <cstring>

#include <ros/ros.h>
#include <velantor_ros/relay/broker_link.h>
#include <velantor_ros/relay/mqtt_client.h>

namespace velantor {

namespace {

using Clock = std::chrono::steady_clock;

// A token's wait is cut into slices this long, so that a stop or a lost connection is seen.
const std::chrono::milliseconds kWaitSlice(100);
// How often the inbound topics' subscribers are counted while the subscriptions wait.
const std::chrono::milliseconds kSubscriberPoll(10);

std::string joined(const std::vector<std::string>& names) {
  std::string out;
  for (const std::string& n : names) out += (out.empty() ? "" : ", ") + n;
  return out;
}

Clock::duration seconds(double s) {
  return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(s));
}

}  // namespace

double retryDelay(int failed_attempts, double first, double max) {
  double d = first;
  for (int i = 1; i < failed_attempts && d < max; ++i) d *= 2;
  return std::min(d, max);
}

BrokerLink::BrokerLink(mqtt::async_client& cli, BrokerLinkSettings settings)
    : cli_(cli),
      settings_(std::move(settings)),
      address_(brokerAddress(settings_.server_uri)),
      port_(brokerPort(settings_.server_uri)),
      state_(std::make_shared<State>()) {
  // The handler holds the shared state, not the link: the client may call it on its own
  // thread until its callbacks are disabled, after the link is gone.
  const std::shared_ptr<State> st = state_;
  const std::string address = address_;
  const bool reconnect = settings_.reconnect;
  cli_.set_connection_lost_handler([st, address, reconnect](const std::string&) {
    bool stopping;
    {
      std::lock_guard<std::mutex> l(st->m);
      st->connected = false;
      ++st->losses;
      stopping = st->stopping;
    }
    st->cv.notify_all();
    if (stopping) return;
    if (reconnect)
      ROS_WARN("MQTT connection to [%s] lost; reconnecting", address.c_str());
    else
      ROS_WARN(
          "MQTT connection to [%s] lost; mqtt_reconnect is off: nothing arrives from MQTT until the relay is "
          "restarted",
          address.c_str());
  });
}

BrokerLink::~BrokerLink() { stop(); }

bool BrokerLink::start() {
  started_ = Clock::now();
  std::string error;
  if (!attempt(error)) {
    // Ended (SIGINT) while the first attempt waited for a silent host: nothing to report.
    if (stopping()) return false;
    if (!settings_.reconnect) {
      ROS_ERROR("Failed to Connect to MQTT: [%s]", error.c_str());
      ROS_ERROR("No connection to the MQTT broker at [%s]; the relay ends (with mqtt_reconnect: true it keeps trying)",
                address_.c_str());
      gave_up_ = true;
      return false;
    }
    ++failures_;
    logFailure(error);
  }
  thread_ = std::thread(&BrokerLink::run, this);
  return true;
}

void BrokerLink::stop() {
  {
    std::lock_guard<std::mutex> l(state_->m);
    state_->stopping = true;
  }
  state_->cv.notify_all();
  if (thread_.joinable()) thread_.join();
}

bool BrokerLink::stopping() {
  std::lock_guard<std::mutex> l(state_->m);
  return state_->stopping || !ros::ok();
}

bool BrokerLink::sleepUntil(Clock::time_point deadline) {
  std::unique_lock<std::mutex> l(state_->m);
  state_->cv.wait_until(l, deadline, [&] { return state_->stopping; });
  return !state_->stopping && ros::ok();
}

void BrokerLink::logFailure(const std::string& error) {
  ROS_WARN("Cannot connect to MQTT at [%s]: [%s]; attempt %d, next in %.1f s", address_.c_str(), error.c_str(),
           failures_, retryDelay(failures_, settings_.first_retry_delay, settings_.max_retry_delay));
}

bool BrokerLink::attempt(std::string& error) {
  unsigned long before;
  {
    std::lock_guard<std::mutex> l(state_->m);
    before = state_->losses;
  }
  try {
    const mqtt::token_ptr tok = cli_.connect(settings_.connect_options);
    while (!tok->wait_for(kWaitSlice)) {
      if (stopping()) {
        error = "stopped while connecting";
        return false;
      }
    }
  } catch (const mqtt::exception& e) {
    error = e.what();
    return false;
  }
  // The client library offers no socket option of its own: Nagle's algorithm goes off on the
  // new connection's socket here.
  setTcpNoDelayToPort(port_);
  // Before anything else goes out on the new connection: the panel learns that the cell is
  // reachable, also from a broker that has lost what it kept (a restart without persistence).
  sayOnline();
  std::lock_guard<std::mutex> l(state_->m);
  // Lost again before this point: the loop connects anew.
  state_->connected = state_->losses == before;
  return true;
}

void BrokerLink::sayOnline() {
  if (settings_.status_topic.empty()) return;
  try {
    cli_.publish(settings_.status_topic, kOnline, std::strlen(kOnline), kAvailabilityQos, true);
  } catch (const mqtt::exception& e) {
    ROS_WARN("Cannot publish [%s] on [%s]: [%s]", kOnline, settings_.status_topic.c_str(), e.what());
  }
}

void BrokerLink::sayOffline(double seconds) {
  if (settings_.status_topic.empty() || !cli_.is_connected()) return;
  try {
    const mqtt::delivery_token_ptr tok =
        cli_.publish(settings_.status_topic, kOffline, std::strlen(kOffline), kAvailabilityQos, true);
    if (!tok->wait_for(std::chrono::milliseconds(static_cast<long>(seconds * 1000.0))))
      ROS_WARN("[%s] on [%s] not acknowledged within %.1f s; the relay disconnects all the same", kOffline,
               settings_.status_topic.c_str(), seconds);
  } catch (const mqtt::exception& e) {
    ROS_WARN("Cannot publish [%s] on [%s]: [%s]", kOffline, settings_.status_topic.c_str(), e.what());
  }
}

bool BrokerLink::waitToken(const mqtt::token_ptr& tok, unsigned long losses) {
  while (!tok->wait_for(kWaitSlice)) {
    if (stopping()) return false;
    std::lock_guard<std::mutex> l(state_->m);
    if (state_->losses != losses) return false;
  }
  return true;
}

bool BrokerLink::subscribe() {
  if (!waited_for_subscribers_) {
    // Only before the first subscriptions: the ROS side is up by the time of a reconnection.
    const Clock::time_point deadline = started_ + seconds(settings_.subscriber_wait);
    std::vector<std::string> missing;
    if (settings_.topics_without_subscriber) missing = settings_.topics_without_subscriber();
    while (!missing.empty() && Clock::now() < deadline) {
      if (!sleepUntil(std::min(Clock::now() + kSubscriberPoll, deadline))) return false;
      missing = settings_.topics_without_subscriber();
    }
    waited_for_subscribers_ = true;
    if (!missing.empty())
      ROS_WARN(
          "No ROS subscriber on [%s] after %.1f s; subscribing to MQTT anyway: what arrives for it is lost until "
          "one connects",
          joined(missing).c_str(), settings_.subscriber_wait);
  }

  unsigned long losses;
  {
    std::lock_guard<std::mutex> l(state_->m);
    if (!state_->connected) return false;
    losses = state_->losses;
  }
  const auto lost = [&] {
    std::lock_guard<std::mutex> l(state_->m);
    return state_->losses != losses;
  };
  std::vector<std::pair<std::string, mqtt::token_ptr>> pending;
  try {
    for (const BrokerSubscription& s : settings_.subscriptions)
      pending.emplace_back(s.topic, cli_.subscribe(s.topic, s.qos));
  } catch (const mqtt::exception& e) {
    if (lost() || !cli_.is_connected()) return false;
    // The request itself is refused (an invalid topic filter): as when connecting fails.
    ROS_ERROR("Failed to Connect to MQTT: [%s]", e.what());
    ROS_ERROR("Cannot subscribe at the MQTT broker at [%s]; the relay ends", address_.c_str());
    {
      std::lock_guard<std::mutex> l(state_->m);
      state_->stopping = true;
    }
    gave_up_ = true;
    return false;
  }
  std::vector<std::string> done;
  for (const auto& p : pending) {
    try {
      if (!waitToken(p.second, losses)) return false;
      done.push_back(p.first);
    } catch (const mqtt::exception& e) {
      if (lost()) return false;
      ROS_ERROR("The MQTT broker at [%s] refused the subscription to [%s]: [%s]", address_.c_str(), p.first.c_str(),
                e.what());
    }
  }
  if (!done.empty()) ROS_INFO("Subscribed to MQTT topics [%s] at [%s]", joined(done).c_str(), address_.c_str());
  return true;
}

void BrokerLink::run() {
  Clock::time_point next_attempt =
      Clock::now() +
      seconds(retryDelay(std::max(failures_, 1), settings_.first_retry_delay, settings_.max_retry_delay));
  while (!stopping()) {
    bool connected;
    unsigned long losses;
    {
      std::lock_guard<std::mutex> l(state_->m);
      connected = state_->connected;
      losses = state_->losses;
    }
    if (!connected) {
      if (!settings_.reconnect) break;
      // Right after a lost connection the first attempt is made at once.
      if (failures_ > 0 && !sleepUntil(next_attempt)) return;
      std::string error;
      if (!attempt(error)) {
        if (stopping()) return;
        ++failures_;
        logFailure(error);
        next_attempt =
            Clock::now() + seconds(retryDelay(failures_, settings_.first_retry_delay, settings_.max_retry_delay));
        continue;
      }
      failures_ = 0;
      continue;
    }
    subscribe();
    // Until the connection is lost or the node stops (subscribe() gives up, and stops the link,
    // when the subscriptions cannot be requested).
    std::unique_lock<std::mutex> l(state_->m);
    state_->cv.wait(l, [&] { return state_->stopping || state_->losses != losses; });
  }
  // Reconnection off, or stopping: nothing more to do until stop().
  std::unique_lock<std::mutex> l(state_->m);
  state_->cv.wait(l, [&] { return state_->stopping; });
}

}  // namespace velantor
