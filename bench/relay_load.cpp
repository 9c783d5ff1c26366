// Load driver for velantor_relay. Starts its own ROS master, a mosquitto broker on a free
// loopback port and the relay, then measures both directions of the relay beside a
// broker-only path (driver -> broker -> driver) measured in the same run:
//   delivered, lost, duplicated, out of order, one-way latency p50/p99/max, throughput,
//   and the relay's CPU time per forwarded message (its idle cost subtracted).
// Rows: paced at 1 kHz, and unpaced bursts. Prints figures; never fails on a figure.
//
//   relay_load [--paced N] [--burst N] [--size BYTES] [--runs N] [--loop-rate HZ] [--buffer N]
//              [--ros-queue N]   (the relay's ros_publisher_queue setting)
//              [--broker-nodelay 0|1]  (the broker's set_tcp_nodelay; 1 by default)
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <mqtt/async_client.h>
#include <ros/callback_queue.h>
#include <ros/ros.h>
#include <std_msgs/String.h>
#include <velantor_ros/relay/mqtt_client.h>

#include "../test/integration/relay_support.h"

using velantor::test::relay_io::Child;
using velantor::test::relay_io::freePort;
using velantor::test::relay_io::portOpen;
using velantor::test::relay_io::TempDir;
using velantor::test::relay_io::waitFor;

namespace {

using Clock = std::chrono::steady_clock;

// Drives numbered, time-stamped messages through the relay in both directions and through the
// broker alone, and prints delivery, latency and CPU figures. Bench starts the servers and the
// relay, then sends one row at a time; the MQTT or ROS receiving callback hands arrivals to that
// row's Recorder, which turns them into Figures. Sender and receiver share this process and its
// steady clock, so the difference of two stamps is a one-way latency. Calls go in the order start,
// run for each row, then stop. main repeats the rows and prints the median of each column.
int64_t nowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

// Payload: "seq:<10 digits> t:<20 digits> " padded with 'x' to the requested size.
std::string makePayload(uint32_t seq, size_t size) {
  // The head is 38 characters long, so a smaller requested size still gives 38 bytes. The fixed
  // digit widths put the sequence number at offset 4 and the time at offset 17, where parsePayload
  // reads them.
  char head[64];
  const int n = std::snprintf(head, sizeof head, "seq:%010u t:%020lld ", seq, static_cast<long long>(nowNs()));
  std::string p(head, n);
  if (p.size() < size) p.append(size - p.size(), 'x');
  return p;
}

// Returns false for text that is too short or lacks the prefix, such as the "warm" message, and
// leaves seq and sent untouched. The 37 characters are the head up to the last digit of the time.
bool parsePayload(const char* data, size_t len, uint32_t& seq, int64_t& sent) {
  if (len < 37 || std::strncmp(data, "seq:", 4) != 0) return false;
  seq = static_cast<uint32_t>(std::strtoul(data + 4, nullptr, 10));
  sent = std::strtoll(data + 17, nullptr, 10);
  return true;
}

// Collects arrivals of one row; fed from one receiving thread at a time.
class Recorder {
 public:
  // Must be called before a row with its message count, because arrive drops sequence numbers
  // outside this size and figures indexes up to it. A latency of -1 marks a message that has not
  // arrived.
  void reset(size_t n) {
    std::lock_guard<std::mutex> l(m_);
    latNs_.assign(n, -1);
    count_.assign(n, 0);
    outOfOrder_ = 0;
    maxSeq_ = -1;
    total_ = 0;
    lastNs_ = 0;
    warm_ = false;
  }
  void arrive(const char* data, size_t len) {
    // The arrival time is taken before parsing and locking, so neither adds to the latency.
    const int64_t t = nowNs();
    uint32_t seq;
    int64_t sent;
    if (!parsePayload(data, len, seq, sent)) {
      // Text without a sequence number is a warm-up message: it shows that the path works but
      // enters no figure.
      warm_ = true;
      return;
    }
    std::lock_guard<std::mutex> l(m_);
    if (seq >= count_.size()) return;
    // The first copy alone sets the latency; later copies raise the count and show up as
    // duplicates.
    if (count_[seq]++ == 0) latNs_[seq] = t - sent;
    // A message is out of order when a higher number came before it: 0, 1, 3, 2, 4 counts one. A
    // repeat of the highest number so far does not count. maxSeq_ is signed so that it can start
    // at -1, below sequence number 0.
    if (static_cast<int64_t>(seq) < maxSeq_) ++outOfOrder_;
    maxSeq_ = std::max<int64_t>(maxSeq_, seq);
    lastNs_ = t;
    ++total_;
  }
  size_t total() const { return total_.load(); }
  bool warm() const { return warm_.load(); }

  struct Figures {
    size_t sent = 0, delivered = 0, lost = 0, duplicated = 0, outOfOrder = 0;
    double p50us = 0, p99us = 0, maxus = 0, throughput = 0, cpuUsPerMsg = -1;
    // The broker's CPU time per delivered message: the reference for cpuUsPerMsg, a process
    // that also reads each message from one socket and writes it to another.
    double brokerCpuUsPerMsg = -1;
  };
  // sent must not exceed the size given to reset. lost counts numbers that never came, while
  // duplicated counts the extra copies, so a message received three times adds 2.
  Figures figures(size_t sent, int64_t firstSendNs) {
    std::lock_guard<std::mutex> l(m_);
    Figures f;
    f.sent = sent;
    std::vector<int64_t> lat;
    for (size_t i = 0; i < sent; ++i) {
      if (count_[i] == 0) ++f.lost;
      if (count_[i] > 1) f.duplicated += count_[i] - 1;
      if (latNs_[i] >= 0) lat.push_back(latNs_[i]);
    }
    f.delivered = lat.size();
    f.outOfOrder = outOfOrder_;
    if (!lat.empty()) {
      std::sort(lat.begin(), lat.end());
      // With 5000 latencies, p50 is the sorted element at index 2500 and p99 the one at index
      // 4950. Nanoseconds divided by 1e3 give microseconds.
      f.p50us = lat[lat.size() / 2] / 1e3;
      f.p99us = lat[std::min(lat.size() - 1, lat.size() * 99 / 100)] / 1e3;
      f.maxus = lat.back() / 1e3;
      // The span runs from the first send to the last arrival, so the quiet wait at the end of a
      // row does not lower the throughput. Without a positive span the figure is 0.
      const double span = (lastNs_ - firstSendNs) / 1e9;
      f.throughput = span > 0 ? f.delivered / span : 0;
    }
    return f;
  }

 private:
  std::mutex m_;
  std::vector<int64_t> latNs_;
  std::vector<uint32_t> count_;
  size_t outOfOrder_ = 0;
  int64_t maxSeq_ = -1;
  std::atomic<size_t> total_{0};
  int64_t lastNs_ = 0;
  std::atomic<bool> warm_{false};
};

// Runs each ROS callback at once on roscpp's receiving thread, so that the driver adds no
// thread hand-over of its own to the ROS rows (its MQTT callbacks run on the receiving
// thread of the client library too).
class DirectQueue : public ros::CallbackQueueInterface {
 public:
  void addCallback(const ros::CallbackInterfacePtr& cb, uint64_t) override { cb->call(); }
  // Nothing is ever stored here, so there is nothing to remove.
  void removeByID(uint64_t) override {}
};

// rec is atomic because the client library's thread reads it while the driver thread changes it
// between rows. Arrivals are dropped while it is null.
struct MqttSide : public virtual mqtt::callback {
  std::atomic<Recorder*> rec{nullptr};
  void message_arrived(mqtt::const_message_ptr msg) override {
    const auto& p = msg->get_payload();
    if (Recorder* r = rec.load()) r->arrive(p.data(), p.size());
  }
};

// CPU time (user + system) of a process in seconds.
double cpuSeconds(pid_t pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
  std::string s((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  // The command name stands in parentheses and may itself hold spaces or a parenthesis, so
  // splitting starts after the last one. A process whose file cannot be read gives 0.
  const size_t close = s.rfind(')');
  if (close == std::string::npos) return 0;
  std::vector<std::string> fields;
  size_t p = close + 2;
  while (p < s.size()) {
    const size_t q = s.find(' ', p);
    fields.push_back(s.substr(p, q - p));
    if (q == std::string::npos) break;
    p = q + 1;
  }
  // Fields after the command name start at state (field 3): utime is field 14, stime 15.
  if (fields.size() < 13) return 0;
  return (std::stod(fields[11]) + std::stod(fields[12])) / sysconf(_SC_CLK_TCK);
}

// The second number in statm is the resident size in pages. With 4096-byte pages, 1000 pages give
// 4000 kB.
long rssKb(pid_t pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/statm");
  long size = 0, resident = 0;
  f >> size >> resident;
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// Command-line settings with their defaults. burst also sizes the driver's own MQTT and ROS
// queues, and buffer, besides being the relay's msg_buffer, sets the group length of the
// queue-sized bursts.
struct Options {
  size_t paced = 5000;
  size_t burst = 100000;
  size_t size = 200;
  int runs = 2;
  int loopRate = 100;
  int buffer = 100;
  int rosQueue = 0;  // relay's ros_publisher_queue; 0: not set, so the relay uses its own default
  bool brokerNoDelay = true;
  std::string only;  // run only the rows whose name contains this text (for profiling)
};

// One table line: the figures of a row and the growth of the relay's resident memory while it ran,
// which stays 0 for broker-only rows.
struct Row {
  std::string name;
  Recorder::Figures f;
  long rssDeltaKb = 0;
};

// Owns the servers, the relay and the driver's clients for the whole benchmark. Rows share these
// connections and run one after another, each with a Recorder of its own.
class Bench {
 public:
  explicit Bench(const Options& o) : o_(o) {}

  void start() {
    const int masterPort = freePort();
    const std::string masterUri = "http://localhost:" + std::to_string(masterPort) + "/";
    // The environment is set before the child processes start and before ros::init, so that the
    // master, the relay and this node all use the private master.
    setenv("ROS_MASTER_URI", masterUri.c_str(), 1);
    setenv("ROS_HOSTNAME", "localhost", 1);
    setenv("ROS_HOME", dir_.path().c_str(), 1);
    master_.start("rosmaster", {"--core", "-p", std::to_string(masterPort)}, dir_.path() + "/master.log");
    if (!waitFor([&] { return portOpen(masterPort); }, 20.0)) throw std::runtime_error("rosmaster did not start");

    brokerPort_ = freePort();
    const std::string conf = dir_.path() + "/mosquitto.conf";
    // Unbounded broker queues, so that the broker itself drops nothing in a burst; the
    // broker-only rows use the same broker.
    std::ofstream(conf) << "listener " << brokerPort_ << " 127.0.0.1\nallow_anonymous true\npersistence false\n"
                        << "max_queued_messages 0\nmax_queued_bytes 0\nlog_type error\n"
                        // Nagle's algorithm off on the broker's side, as it is on every client's.
                        << (o_.brokerNoDelay ? "set_tcp_nodelay true\n" : "") << (geteuid() == 0 ? "user root\n" : "");
    broker_.start(velantor::test::mosquittoProgram(), {"-c", conf}, dir_.path() + "/broker.log");
    if (!waitFor([&] { return portOpen(brokerPort_); }, 10.0)) throw std::runtime_error("mosquitto did not start");
    uri_ = "tcp://127.0.0.1:" + std::to_string(brokerPort_);

    // ROS gets a made-up argument list holding just the program name, so the benchmark's own
    // options never reach it.
    int argc = 1;
    char name[] = "relay_load";
    char* argv[] = {name, nullptr};
    ros::init(argc, argv, "relay_load", ros::init_options::NoSigintHandler);
    nh_.reset(new ros::NodeHandle);
    // This must come before the subscription, which takes the node handle's queue when it is made.
    // The driver runs no spinner, so callbacks on the default queue would never be called.
    nh_->setCallbackQueue(&direct_);
    // The parameters go to the master before the relay starts, so that they are there when it
    // reads them.
    setParams();
    relay_.start(velantor::test::selfDir() + "/velantor_relay", {}, dir_.path() + "/relay.log");
    if (!relay_.waitOutput("MQTTclient Connected", 20.0))
      throw std::runtime_error("relay did not connect:\n" + relay_.output());

    // The publishing client may hold 4 * burst + 1000 unsent messages, 401000 by default, because
    // an unpaced burst is handed over faster than it leaves.
    mqtt::create_options co(MQTTVERSION_3_1_1, 4 * static_cast<int>(o_.burst) + 1000);
    const auto conn = mqtt::connect_options_builder().clean_session(true).mqtt_version(MQTTVERSION_3_1_1).finalize();
    pubCli_.reset(new mqtt::async_client(uri_, "", co, nullptr));
    subCli_.reset(new mqtt::async_client(uri_, "", nullptr));
    // The callback is in place before the connection and the subscriptions, so no arrival goes
    // unseen.
    subCli_->set_callback(mqttIn_);
    pubCli_->connect(conn)->wait();
    subCli_->connect(conn)->wait();
    // Comes after both connects, because the sockets to the broker port must exist before the
    // option can be set on them.
    velantor::setTcpNoDelayToPort(brokerPort_);
    // Waiting for both subscriptions to be acknowledged matters: the broker does not keep earlier
    // messages for a later subscriber.
    subCli_->subscribe("bench/direct", 0)->wait();
    subCli_->subscribe("velantor/robot/commands", 0)->wait();

    rosSub_ = nh_->subscribe<std_msgs::String>(
        "/velantor/in/commands", static_cast<uint32_t>(o_.burst + 1000),
        [this](const std_msgs::String::ConstPtr& m) {
          if (Recorder* r = rosRec_.load()) r->arrive(m->data.data(), m->data.size());
        },
        ros::VoidConstPtr(), ros::TransportHints().tcpNoDelay());
    rosPub_ = nh_->advertise<std_msgs::String>("/velantor/out/commands", static_cast<uint32_t>(o_.burst + 1000));
    // A ROS message published before the relay has connected would simply be lost, so both
    // directions must be up first.
    if (!waitFor([&] { return rosSub_.getNumPublishers() > 0 && rosPub_.getNumSubscribers() > 0; }, 20.0))
      throw std::runtime_error("ROS side of the relay not connected");
    // The relay's own idle cost, subtracted from the CPU figures below.
    const double c0 = cpuSeconds(relay_.pid()), b0 = cpuSeconds(broker_.pid());
    // Rates are divided by the measured time rather than the nominal 2 s, since a sleep may run
    // over. 0.04 s of CPU over 2 s gives an idle rate of 0.02.
    const auto t0 = Clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const double idle = std::chrono::duration<double>(Clock::now() - t0).count();
    idleCpuPerSec_ = (cpuSeconds(relay_.pid()) - c0) / idle;
    brokerIdleCpuPerSec_ = (cpuSeconds(broker_.pid()) - b0) / idle;
  }

  // Takes things down from the driver inwards: the MQTT clients first, then the relay while broker
  // and master still run, then the ROS side, and the two servers last.
  void stop() {
    // An error while disconnecting is swallowed so that the processes below are still stopped.
    try {
      subCli_->disable_callbacks();
      subCli_->disconnect()->wait_for(std::chrono::seconds(2));
      pubCli_->disconnect()->wait_for(std::chrono::seconds(2));
    } catch (const mqtt::exception&) {
    }
    relay_.signal(SIGINT);
    relay_.waitExit(10.0);
    rosSub_.shutdown();
    rosPub_.shutdown();
    ros::shutdown();
    broker_.kill(SIGTERM);
    master_.kill(SIGTERM);
  }

  // BrokerOnly uses a topic of its own that bypasses the relay. The other two name the side a
  // message enters and the side it leaves.
  enum Path { BrokerOnly, MqttToRos, RosToMqtt };

  // Sends n messages along one path, paced at periodUs (0: unpaced), optionally in groups
  // of groupSize with a gap between groups.
  Row run(const std::string& name, Path path, size_t n, int periodUs, size_t groupSize = 0, int groupGapMs = 0) {
    // The recorder lives in this call, so the receiving callbacks get its address now and lose it
    // again before the return.
    Recorder rec;
    rec.reset(n);
    setRecorder(path, &rec);
    // Warming up comes before the CPU and memory readings, so its traffic is not charged to the
    // row.
    warmUp(path, rec);
    const double cpu0 = cpuSeconds(relay_.pid()), brokerCpu0 = cpuSeconds(broker_.pid());
    const long rss0 = rssKb(relay_.pid());
    const auto t0 = Clock::now();
    const int64_t first = nowNs();
    for (size_t i = 0; i < n; ++i) {
      // The wake-up time is counted from t0, not from the previous send, so one late message does
      // not shift the rest: at 1000 us, message 250 is due 250 ms after t0.
      if (periodUs > 0)
        std::this_thread::sleep_until(t0 + std::chrono::microseconds(periodUs * static_cast<int64_t>(i)));
      // The gap falls before messages 100, 200 and so on for groups of 100. At a 100 Hz relay
      // loop, main asks for 20 ms, two loop cycles.
      if (groupSize > 0 && i > 0 && i % groupSize == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(groupGapMs));
      // The payload is stamped just before it is handed over, so in a burst the latency includes
      // the time spent waiting in queues.
      send(path, makePayload(static_cast<uint32_t>(i), o_.size));
    }
    // Done when everything arrived or nothing more arrives for a second.
    size_t last = 0;
    // The quiet second restarts whenever the total has changed, so a slow but steady drain is
    // waited out, while lost messages do not hang the row.
    auto lastChange = Clock::now();
    while (rec.total() < n && Clock::now() - lastChange < std::chrono::seconds(1)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      if (rec.total() != last) {
        last = rec.total();
        lastChange = Clock::now();
      }
    }
    const double elapsed = std::chrono::duration<double>(Clock::now() - t0).count();
    Row r;
    r.name = name;
    r.f = rec.figures(n, first);
    // Relay cost is its CPU use minus the idle share: 0.6 s over 5 s at an idle rate of 0.02
    // leaves 0.5 s, or 100 us per message for 5000 messages. Broker-only rows keep -1. Coarse
    // clock ticks can push the difference below zero, hence the clamp.
    if (path != BrokerOnly && r.f.delivered > 0) {
      const double cpu = cpuSeconds(relay_.pid()) - cpu0 - idleCpuPerSec_ * elapsed;
      r.f.cpuUsPerMsg = std::max(0.0, cpu) * 1e6 / r.f.delivered;
    }
    // The broker carries all three paths, so its cost is worked out for broker-only rows too.
    if (r.f.delivered > 0) {
      const double cpu = cpuSeconds(broker_.pid()) - brokerCpu0 - brokerIdleCpuPerSec_ * elapsed;
      r.f.brokerCpuUsPerMsg = std::max(0.0, cpu) * 1e6 / r.f.delivered;
    }
    r.rssDeltaKb = path == BrokerOnly ? 0 : rssKb(relay_.pid()) - rss0;
    setRecorder(path, nullptr);
    return r;
  }

  int sendFailures() const { return sendFailures_; }

 private:
  // Tells the relay which topics to join. The "commands" names must match those used in start and
  // send, or the warm-up messages never come back. Under /velantor_ros_relay, parameter_ns points
  // to the /bench/ group.
  void setParams() {
    ros::param::set("/velantor_ros_relay/parameter_ns", std::string("/bench/"));
    ros::param::set("/bench/loop_rate", o_.loopRate);
    ros::param::set("/bench/msg_buffer", o_.buffer);
    ros::param::set("/bench/OUTcommands", std::string("/velantor/out/commands"));
    ros::param::set("/bench/OUTcoordinates", std::string("/velantor/out/coordinates"));
    ros::param::set("/bench/OUTstate", std::string("/velantor/out/state"));
    ros::param::set("/bench/INcommands", std::string("/velantor/in/commands"));
    ros::param::set("/bench/INcoordinates", std::string("/velantor/in/coordinates"));
    ros::param::set("/bench/INstate", std::string("/velantor/in/state"));
    ros::param::set("/velantor_ros_relay/mqtt_host", uri_);
    // Left unset at 0, so that the relay falls back on its own default.
    if (o_.rosQueue > 0) ros::param::set("/velantor_ros_relay/ros_publisher_queue", o_.rosQueue);
    ros::param::set("/velantor_ros_relay/mqtt_qos", 0);
    ros::param::set("/velantor_ros_relay/mqtt_INcommands", std::string("velantor/panel/commands"));
    ros::param::set("/velantor_ros_relay/mqtt_INcoordinates", std::string("velantor/panel/coordinates"));
    ros::param::set("/velantor_ros_relay/mqtt_INstate", std::string("velantor/panel/state"));
    ros::param::set("/velantor_ros_relay/mqtt_OUTcommands", std::string("velantor/robot/commands"));
    ros::param::set("/velantor_ros_relay/mqtt_OUTcoordinates", std::string("velantor/robot/coordinates"));
    ros::param::set("/velantor_ros_relay/mqtt_OUTstate", std::string("velantor/robot/state"));
  }

  // The recorder goes to the receiving end of the chosen path and the other end gets null, so a
  // stray message from the other direction is not counted.
  void setRecorder(Path path, Recorder* rec) {
    mqttIn_.rec = (path == BrokerOnly || path == RosToMqtt) ? rec : nullptr;
    rosRec_ = path == MqttToRos ? rec : nullptr;
  }

  // Repeats a short message until one comes through, waiting 0.2 s after each. Its text carries no
  // sequence number, so arrive sets the warm flag and leaves the row's counts alone.
  void warmUp(Path path, Recorder& rec) {
    waitFor(
        [&] {
          send(path, "warm");
          return waitFor([&] { return rec.warm(); }, 0.2);
        },
        20.0);
    // Let the warm-up messages drain before the row starts.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  }

  // MQTT publishing returns without waiting for delivery. If the client refuses a message, the
  // failure is counted and the row goes on, and that message then appears as lost.
  void send(Path path, const std::string& payload) {
    try {
      switch (path) {
        case BrokerOnly: pubCli_->publish(mqtt::make_message("bench/direct", payload)); break;
        case MqttToRos: pubCli_->publish(mqtt::make_message("velantor/panel/commands", payload)); break;
        case RosToMqtt: {
          std_msgs::String m;
          m.data = payload;
          rosPub_.publish(m);
          break;
        }
      }
    } catch (const mqtt::exception&) {
      ++sendFailures_;
    }
  }

  Options o_;
  // Declared before the child processes, so it is destroyed after them; their logs and the
  // broker's configuration lie in it.
  TempDir dir_;
  Child master_, broker_, relay_;
  int brokerPort_ = 0;
  std::string uri_;
  std::unique_ptr<ros::NodeHandle> nh_;
  DirectQueue direct_;
  std::unique_ptr<mqtt::async_client> pubCli_, subCli_;
  MqttSide mqttIn_;
  std::atomic<Recorder*> rosRec_{nullptr};
  ros::Subscriber rosSub_;
  ros::Publisher rosPub_;
  // CPU seconds used per second of idling, measured at the end of start and subtracted in run.
  double idleCpuPerSec_ = 0;
  double brokerIdleCpuPerSec_ = 0;
  int sendFailures_ = 0;
};

// The column widths here must match those in printRow.
void printHeader() {
  std::printf("%-34s %8s %8s %7s %5s %5s %9s %9s %9s %10s %8s %8s %8s\n", "row", "sent", "deliv", "lost", "dup", "ooo",
              "p50_us", "p99_us", "max_us", "msg/s", "cpu_us", "brk_us", "rss_kB");
}

void printRow(const Row& r) {
  const auto& f = r.f;
  // The relay's CPU figure is formatted as text first, so that the -1 of a row without one prints
  // as a dash.
  char cpu[32];
  if (f.cpuUsPerMsg < 0)
    std::snprintf(cpu, sizeof cpu, "-");
  else
    std::snprintf(cpu, sizeof cpu, "%.1f", f.cpuUsPerMsg);
  std::printf("%-34s %8zu %8zu %7zu %5zu %5zu %9.1f %9.1f %9.1f %10.0f %8s %8.1f %8ld\n", r.name.c_str(), f.sent,
              f.delivered, f.lost, f.duplicated, f.outOfOrder, f.p50us, f.p99us, f.maxus, f.throughput, cpu,
              f.brokerCpuUsPerMsg, r.rssDeltaKb);
}

// Averages the two middle values for an even count, so the default of two runs gives their mean:
// 10 and 14 give 12. v must not be empty.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  // Options are read in pairs of name and value; a last argument without a partner is not looked
  // at.
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string k = argv[i];
    // Handled before the number conversion because its value is text.
    if (k == "--only") {
      o.only = argv[i + 1];
      continue;
    }
    const long v = std::strtol(argv[i + 1], nullptr, 10);
    if (k == "--paced")
      o.paced = v;
    else if (k == "--burst")
      o.burst = v;
    else if (k == "--size")
      o.size = v;
    else if (k == "--runs")
      o.runs = static_cast<int>(v);
    else if (k == "--loop-rate")
      o.loopRate = static_cast<int>(v);
    else if (k == "--buffer")
      o.buffer = static_cast<int>(v);
    else if (k == "--ros-queue")
      o.rosQueue = static_cast<int>(v);
    else if (k == "--broker-nodelay")
      o.brokerNoDelay = v != 0;
    else {
      std::fprintf(stderr, "unknown option %s\n", k.c_str());
      return 2;
    }
  }
  std::printf(
      "relay_load: %zu paced at 1 kHz, bursts of %zu, %zu-byte payloads, relay loop %d Hz, msg_buffer %d, "
      "ros_publisher_queue %s, broker set_tcp_nodelay %s, %d runs\n",
      o.paced, o.burst, o.size, o.loopRate, o.buffer,
      o.rosQueue > 0 ? std::to_string(o.rosQueue).c_str() : "(relay default)", o.brokerNoDelay ? "true" : "false",
      o.runs);
  Bench b(o);
  try {
    b.start();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "relay_load: %s\n", e.what());
    b.stop();
    return 1;
  }
  using P = Bench;
  // The map sorts by name, so order keeps the sequence in which the rows ran, for the summary.
  std::map<std::string, std::vector<Row>> all;
  std::vector<std::string> order;
  for (int run = 0; run < o.runs; ++run) {
    std::printf("\nrun %d\n", run + 1);
    printHeader();
    std::vector<Row> rows;
    // Runs a row and keeps its result if no filter is set or the name contains the filter text.
    auto add = [&](const std::string& name, P::Path path, size_t n, int periodUs, size_t groupSize = 0,
                   int groupGapMs = 0) {
      if (o.only.empty() || name.find(o.only) != std::string::npos)
        rows.push_back(b.run(name, path, n, periodUs, groupSize, groupGapMs));
    };
    add("1kHz  broker only", P::BrokerOnly, o.paced, 1000);
    add("1kHz  MQTT->ROS relay", P::MqttToRos, o.paced, 1000);
    add("1kHz  ROS->MQTT relay", P::RosToMqtt, o.paced, 1000);
    add("burst broker only", P::BrokerOnly, o.burst, 0);
    add("burst MQTT->ROS relay", P::MqttToRos, o.burst, 0);
    add("burst ROS->MQTT relay", P::RosToMqtt, o.burst, 0);
    // Bursts that fit the relay's queue: one queue length per loop cycle at most, 50 times.
    if (o.buffer <= 2000)
      add("queue-sized bursts ROS->MQTT", P::RosToMqtt, 50 * static_cast<size_t>(o.buffer), 0,
          static_cast<size_t>(o.buffer), std::max(1, 2 * 1000 / o.loopRate));
    for (const auto& r : rows) {
      printRow(r);
      // Filled in the first run alone, since later runs repeat the same names.
      if (run == 0) order.push_back(r.name);
      all[r.name].push_back(r);
    }
    std::fflush(stdout);
  }
  std::printf("\nmedian of %d runs\n", o.runs);
  printHeader();
  for (const auto& name : order) {
    const auto& rs = all[name];
    Row m;
    m.name = name;
    // Takes the median of one column across the runs. Columns are treated separately, so a summary
    // row can mix values from different runs, and counts are cut to whole numbers: 4999 and 5000
    // give 4999.
    auto med = [&](auto get) {
      std::vector<double> v;
      for (const auto& r : rs) v.push_back(get(r));
      return median(v);
    };
    m.f.sent = static_cast<size_t>(med([](const Row& r) { return double(r.f.sent); }));
    m.f.delivered = static_cast<size_t>(med([](const Row& r) { return double(r.f.delivered); }));
    m.f.lost = static_cast<size_t>(med([](const Row& r) { return double(r.f.lost); }));
    m.f.duplicated = static_cast<size_t>(med([](const Row& r) { return double(r.f.duplicated); }));
    m.f.outOfOrder = static_cast<size_t>(med([](const Row& r) { return double(r.f.outOfOrder); }));
    m.f.p50us = med([](const Row& r) { return r.f.p50us; });
    m.f.p99us = med([](const Row& r) { return r.f.p99us; });
    m.f.maxus = med([](const Row& r) { return r.f.maxus; });
    m.f.throughput = med([](const Row& r) { return r.f.throughput; });
    m.f.cpuUsPerMsg = med([](const Row& r) { return r.f.cpuUsPerMsg; });
    m.f.brokerCpuUsPerMsg = med([](const Row& r) { return r.f.brokerCpuUsPerMsg; });
    m.rssDeltaKb = static_cast<long>(med([](const Row& r) { return double(r.rssDeltaKb); }));
    printRow(m);
  }
  if (b.sendFailures() > 0) std::printf("driver publish failures: %d\n", b.sendFailures());
  b.stop();
  return 0;
}
