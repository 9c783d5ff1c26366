#include <thread>

#include <boost/make_shared.hpp>
#include <ros/ros.h>
#include <velantor_ros/relay/outbound.h>

namespace velantor {
namespace relay {

namespace {
// How often the drop accounts are looked at; each cause reports at most once a second.
const double kReportPeriod = 0.25;
const std::chrono::seconds kReportInterval(1);

const char* messages(unsigned long n) { return n == 1 ? "message" : "messages"; }
}  // namespace

OutboundDrops::OutboundDrops(std::string ros_topic, std::string mqtt_topic, size_t queue_length)
    : ros_topic_(std::move(ros_topic)), mqtt_topic_(std::move(mqtt_topic)), queue_length_(queue_length) {}

void OutboundDrops::countQueueFull() {
  std::lock_guard<std::mutex> l(m_);
  ++full_.total;
}

void OutboundDrops::countRefused(const std::string& reason) {
  std::lock_guard<std::mutex> l(m_);
  ++refused_.total;
  reason_ = reason;
}

unsigned long OutboundDrops::queueFull() const {
  std::lock_guard<std::mutex> l(m_);
  return full_.total;
}

unsigned long OutboundDrops::refused() const {
  std::lock_guard<std::mutex> l(m_);
  return refused_.total;
}

bool OutboundDrops::due(Count& c, Clock::time_point now, bool final, unsigned long& since) {
  if (c.total == c.reported) return false;
  if (!final && c.last_report != Clock::time_point() && now - c.last_report < kReportInterval) return false;
  since = c.total - c.reported;
  c.reported = c.total;
  c.last_report = now;
  return true;
}

void OutboundDrops::report(bool final) {
  unsigned long full = 0, refused = 0, full_total, refused_total;
  bool report_full, report_refused;
  std::string reason;
  {
    std::lock_guard<std::mutex> l(m_);
    const Clock::time_point now = Clock::now();
    report_full = due(full_, now, final, full);
    report_refused = due(refused_, now, final, refused);
    full_total = full_.total;
    refused_total = refused_.total;
    reason = reason_;
  }
  // Logged outside the lock: the counting threads never wait for a log line.
  if (report_full)
    ROS_WARN(
        "Outbound queue of [%s] full: %lu %s dropped (%lu in all); more arrived than its %zu places "
        "(msg_buffer) hold before they leave for MQTT [%s]",
        ros_topic_.c_str(), full, messages(full), full_total, queue_length_, mqtt_topic_.c_str());
  if (report_refused)
    ROS_WARN("Failed to Publish to MQTT [%s]: [%s]; %lu %s from [%s] dropped (%lu in all)", mqtt_topic_.c_str(),
             reason.c_str(), refused, messages(refused), ros_topic_.c_str(), refused_total);
}

// The call that an OutboundQueue adds to its target for each message that enters.
class OutboundQueue::Next : public ros::CallbackInterface {
 public:
  explicit Next(OutboundQueue* q) : q_(q) {}
  CallResult call() override {
    q_->forwardNext();
    return Success;
  }

 private:
  OutboundQueue* q_;
};

OutboundQueue::OutboundQueue(size_t length, ros::CallbackQueueInterface* target, Forward forward, OutboundDrops* drops)
    : length_(length),
      target_(target),
      forward_(std::move(forward)),
      drops_(drops),
      next_(boost::make_shared<Next>(this)) {}

OutboundQueue::~OutboundQueue() {
  bool was_closed;
  {
    std::lock_guard<std::mutex> l(m_);
    was_closed = closed_;
    closed_ = true;
  }
  // Outside the lock: it waits for a call of this queue that the target may be running.
  if (!was_closed) target_->removeByID(reinterpret_cast<uint64_t>(this));
}

void OutboundQueue::push(const std_msgs::String::ConstPtr& msg) {
  std::lock_guard<std::mutex> l(m_);
  if (closed_) return;
  waiting_.push_back(msg);
  if (waiting_.size() > length_) {
    // The oldest goes; the call added for it forwards the next one instead.
    waiting_.pop_front();
    drops_->countQueueFull();
    return;
  }
  // Under the lock, so that no call is added after close() has taken the queue's calls off the
  // target. The target never holds its own locks while it runs a call.
  target_->addCallback(next_, reinterpret_cast<uint64_t>(this));
}

bool OutboundQueue::forwardNext() {
  std_msgs::String::ConstPtr msg;
  {
    std::lock_guard<std::mutex> l(m_);
    if (waiting_.empty()) return false;
    msg = std::move(waiting_.front());
    waiting_.pop_front();
  }
  forward_(msg);
  return true;
}

void OutboundQueue::close() {
  {
    std::lock_guard<std::mutex> l(m_);
    if (closed_) return;
    closed_ = true;
  }
  // Waits for a call of this queue that the target is running.
  target_->removeByID(reinterpret_cast<uint64_t>(this));
  while (forwardNext()) {
  }
}

size_t OutboundQueue::size() const {
  std::lock_guard<std::mutex> l(m_);
  return waiting_.size();
}

void ImmediateCallbackQueue::addCallback(const ros::CallbackInterfacePtr& callback, uint64_t /*owner_id*/) {
  // roscpp's subscription queue answers TryAgain only while another thread runs a call of the
  // same subscription, which is short.
  while (callback->call() == ros::CallbackInterface::TryAgain) std::this_thread::yield();
}

void ImmediateCallbackQueue::removeByID(uint64_t /*owner_id*/) {}

OutboundPath::Stream::Stream(const std::string& ros_topic, const std::string& mqtt_topic, size_t length,
                             ros::CallbackQueueInterface* target, const Forward& forward)
    : drops(ros_topic, mqtt_topic, length),
      queue(
          length, target, [this, forward](const std_msgs::String::ConstPtr& msg) { forward(msg, &drops); }, &drops) {}

OutboundPath::OutboundPath(ros::NodeHandle& nh, bool own_thread, size_t queue_length)
    : nh_(nh), own_thread_(own_thread), queue_length_(queue_length) {
  report_timer_ =
      nh_.createWallTimer(ros::WallDuration(kReportPeriod), [this](const ros::WallTimerEvent&) { report(); });
}

OutboundPath::~OutboundPath() { stop(); }

ros::Subscriber OutboundPath::subscribe(const std::string& ros_topic, const std::string& mqtt_topic,
                                        const Forward& forward) {
  ros::CallbackQueueInterface* target =
      own_thread_ ? static_cast<ros::CallbackQueueInterface*>(&own_queue_) : ros::getGlobalCallbackQueue();
  streams_.push_back(std::make_unique<Stream>(ros_topic, mqtt_topic, queue_length_, target, forward));
  OutboundQueue* queue = &streams_.back()->queue;
  ros::SubscribeOptions ops;
  ops.init<std_msgs::String>(ros_topic, static_cast<uint32_t>(queue_length_),
                             [queue](const std_msgs::String::ConstPtr& msg) { queue->push(msg); });
  ops.callback_queue = &immediate_;
  // Small messages are sent at once: with Nagle's algorithm a message published right after
  // another waits for the acknowledgement of the first, which the receiver delays by up to
  // tens of milliseconds.
  ops.transport_hints = ros::TransportHints().tcpNoDelay();
  return nh_.subscribe(ops);
}

void OutboundPath::start() {
  if (!own_thread_ || spinner_) return;
  spinner_ = std::make_unique<ros::AsyncSpinner>(1, &own_queue_);
  spinner_->start();
}

void OutboundPath::stop() {
  if (stopped_) return;
  stopped_ = true;
  report_timer_.stop();
  if (spinner_) spinner_->stop();
  for (auto& s : streams_) s->queue.close();
  for (auto& s : streams_) s->drops.report(true);
}

void OutboundPath::report() {
  for (auto& s : streams_) s->drops.report();
}

}  // namespace relay
}  // namespace velantor
