// Load driver for velantor_relay, against a minimal bridge measured in the same run. Starts its
// own ROS master and, for each broker setting (mosquitto with its default socket settings, then
// with set_tcp_nodelay true), a broker on a free loopback port, the relay and minimal_bridge (the
// reference: roscpp + Paho, forwarding inside its callbacks). Each round sends, for both of them
// in turn (the order alternates from round to round), the command stream
//   - paced at 1 kHz and unpaced (a burst), ROS -> MQTT and MQTT -> ROS,
// plus a broker-only row (driver -> broker -> driver) as the floor, and measures delivered, lost,
// duplicated, out of order, one-way latency p50/p99/max and the subject's CPU time per message
// sent and per message delivered (its idle cost subtracted). Prints each round, then the medians of the rounds and the
// relay's figures as ratios to the bridge's. Prints figures; never fails on a figure.
//
//   relay_load [--paced N] [--burst N] [--size BYTES] [--rounds N] [--loop-rate HZ] [--buffer N]
//              [--relay-thread 0|1]  (the relay's ros_outbound_thread; 1, as shipped)
//              [--brokers default|nodelay|both] [--only TEXT] [--relay PATH]
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <dirent.h>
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
#include <velantor_ros/relay/outbound.h>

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

struct Figures {
  size_t sent = 0, delivered = 0, lost = 0, duplicated = 0, outOfOrder = 0;
  // The subject's CPU time per message sent, and per message delivered (they differ where
  // messages are lost: one that is dropped costs less than one that is forwarded).
  double p50us = 0, p99us = 0, maxus = 0, cpuUsPerMsg = -1, cpuUsPerDelivered = -1;
};

// Collects the arrivals of one row; fed from one receiving thread at a time.
class Recorder {
 public:
  explicit Recorder(size_t n) : latNs_(n, -1), count_(n, 0) {}

  void arrive(const char* data, size_t len) {
    const int64_t t = nowNs();
    uint32_t seq;
    int64_t sent;
    if (!parsePayload(data, len, seq, sent)) {
      warm_ = true;
      return;
    }
    std::lock_guard<std::mutex> l(m_);
    if (seq >= count_.size()) return;
    if (count_[seq]++ == 0) latNs_[seq] = t - sent;
    if (static_cast<int64_t>(seq) < maxSeq_) ++outOfOrder_;
    maxSeq_ = std::max<int64_t>(maxSeq_, seq);
    ++total_;
  }
  size_t total() const { return total_.load(); }
  bool warm() const { return warm_.load(); }

  Figures figures() {
    std::lock_guard<std::mutex> l(m_);
    Figures f;
    f.sent = count_.size();
    std::vector<int64_t> lat;
    for (size_t i = 0; i < count_.size(); ++i) {
      if (count_[i] == 0) ++f.lost;
      if (count_[i] > 1) f.duplicated += count_[i] - 1;
      if (latNs_[i] >= 0) lat.push_back(latNs_[i]);
    }
    f.delivered = lat.size();
    f.outOfOrder = outOfOrder_;
    if (!lat.empty()) {
      std::sort(lat.begin(), lat.end());
      f.p50us = lat[lat.size() / 2] / 1e3;
      f.p99us = lat[std::min(lat.size() - 1, lat.size() * 99 / 100)] / 1e3;
      f.maxus = lat.back() / 1e3;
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
  std::atomic<bool> warm_{false};
};

struct MqttSide : public virtual mqtt::callback {
  std::map<std::string, std::atomic<Recorder*>> rec;  // by topic, fixed before connecting
  void message_arrived(mqtt::const_message_ptr msg) override {
    const auto it = rec.find(msg->get_topic());
    if (it == rec.end()) return;
    const auto& p = msg->get_payload();
    if (Recorder* r = it->second.load()) r->arrive(p.data(), p.size());
  }
};

// CPU time of a process in seconds: the time on a CPU of each of its threads (nanoseconds, from
// the scheduler's statistics; the process's user and system times count in ticks of 10 ms).
double cpuSeconds(pid_t pid) {
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  DIR* dir = opendir(tasks.c_str());
  if (dir == nullptr) return 0;
  double ns = 0;
  while (const dirent* e = readdir(dir)) {
    if (e->d_name[0] == '.') continue;
    std::ifstream f(tasks + "/" + e->d_name + "/schedstat");
    double run = 0;
    if (f >> run) ns += run;
  }
  closedir(dir);
  return ns / 1e9;
}

struct Options {
  size_t paced = 10000;
  size_t burst = 10000;
  size_t size = 200;
  int rounds = 3;
  int loopRate = 100;
  int buffer = 100;
  bool relayThread = true;
  std::vector<bool> brokerNoDelay = {false, true};
  std::string only;   // run only the rows whose name contains this text (for profiling)
  std::string relay;  // another relay program to measure in place of the one built here
};

// One of the two programs compared: its ROS and MQTT topics of the command stream.
struct Subject {
  std::string name;
  std::string rosOut, mqttOut;  // ROS -> MQTT
  std::string mqttIn, rosIn;    // MQTT -> ROS
  Child proc;
  double idleCpuPerSec = 0;
  ros::Subscriber fromSubject;
  ros::Publisher toSubject;
  std::atomic<Recorder*> rosRec{nullptr};
};

enum Path { BrokerOnly, MqttToRos, RosToMqtt };

struct RowKind {
  const char* name;
  Path path;
  bool paced;
};
const RowKind kRows[] = {
    {"1kHz  ROS->MQTT", RosToMqtt, true},
    {"1kHz  MQTT->ROS", MqttToRos, true},
    {"burst ROS->MQTT", RosToMqtt, false},
    {"burst MQTT->ROS", MqttToRos, false},
};

class Bench {
 public:
  explicit Bench(const Options& o) : o_(o) {
    relay_.name = "relay";
    relay_.rosOut = "/velantor/out/commands";
    relay_.mqttOut = "velantor/robot/commands";
    relay_.mqttIn = "velantor/panel/commands";
    relay_.rosIn = "/velantor/in/commands";
    bridge_.name = "bridge";
    bridge_.rosOut = "/bridge/out/commands";
    bridge_.mqttOut = "bridge/robot/commands";
    bridge_.mqttIn = "bridge/panel/commands";
    bridge_.rosIn = "/bridge/in/commands";
    for (const char* t : {"bench/direct", "velantor/robot/commands", "bridge/robot/commands"}) mqttIn_.rec[t] = nullptr;
  }

  void startRos() {
    const int masterPort = freePort();
    const std::string masterUri = "http://localhost:" + std::to_string(masterPort) + "/";
    setenv("ROS_MASTER_URI", masterUri.c_str(), 1);
    setenv("ROS_HOSTNAME", "localhost", 1);
    setenv("ROS_HOME", dir_.path().c_str(), 1);
    master_.start("rosmaster", {"--core", "-p", std::to_string(masterPort)}, dir_.path() + "/master.log");
    if (!waitFor([&] { return portOpen(masterPort); }, 20.0)) throw std::runtime_error("rosmaster did not start");
    int argc = 1;
    char name[] = "relay_load";
    char* argv[] = {name, nullptr};
    ros::init(argc, argv, "relay_load", ros::init_options::NoSigintHandler);
    nh_.reset(new ros::NodeHandle);
    nh_->setCallbackQueue(&direct_);
    const auto queue = static_cast<uint32_t>(std::max(o_.burst, o_.paced) + 1000);
    for (Subject* s : {&relay_, &bridge_}) {
      s->fromSubject = nh_->subscribe<std_msgs::String>(
          s->rosIn, queue,
          [s](const std_msgs::String::ConstPtr& m) {
            if (Recorder* r = s->rosRec.load()) r->arrive(m->data.data(), m->data.size());
          },
          ros::VoidConstPtr(), ros::TransportHints().tcpNoDelay());
      s->toSubject = nh_->advertise<std_msgs::String>(s->rosOut, queue);
    }
  }

  // A broker with or without Nagle's algorithm on its sockets, and both subjects connected to it.
  void startSetting(bool brokerNoDelay) {
    brokerPort_ = freePort();
    const std::string conf = dir_.path() + "/mosquitto.conf";
    // Unbounded broker queues, so that the broker itself drops nothing in a burst: what is lost
    // is lost in the subject.
    std::ofstream(conf) << "listener " << brokerPort_ << " 127.0.0.1\nallow_anonymous true\npersistence false\n"
                        << "max_queued_messages 0\nmax_queued_bytes 0\nlog_type error\n"
                        << (brokerNoDelay ? "set_tcp_nodelay true\n" : "") << (geteuid() == 0 ? "user root\n" : "");
    broker_.start(velantor::test::mosquittoProgram(), {"-c", conf}, dir_.path() + "/broker.log");
    if (!waitFor([&] { return portOpen(brokerPort_); }, 10.0)) throw std::runtime_error("mosquitto did not start");
    const std::string uri = "tcp://127.0.0.1:" + std::to_string(brokerPort_);

    setRelayParams(uri);
    const std::string relayExe = o_.relay.empty() ? velantor::test::selfDir() + "/velantor_relay" : o_.relay;
    relay_.proc.start(relayExe, {}, dir_.path() + "/relay.log");
    bridge_.proc.start(velantor::test::selfDir() + "/minimal_bridge", {uri, std::to_string(o_.buffer)},
                       dir_.path() + "/bridge.log");
    if (!relay_.proc.waitOutput("MQTTclient Connected", 20.0))
      throw std::runtime_error("relay did not connect:\n" + relay_.proc.output());
    if (!bridge_.proc.waitOutput("minimal_bridge connected", 20.0))
      throw std::runtime_error("bridge did not connect:\n" + bridge_.proc.output());

    mqtt::create_options co(MQTTVERSION_3_1_1, 4 * static_cast<int>(std::max(o_.burst, o_.paced)) + 1000);
    const auto conn = mqtt::connect_options_builder().clean_session(true).mqtt_version(MQTTVERSION_3_1_1).finalize();
    pubCli_.reset(new mqtt::async_client(uri, "", co, nullptr));
    subCli_.reset(new mqtt::async_client(uri, "", nullptr));
    subCli_->set_callback(mqttIn_);
    pubCli_->connect(conn)->wait();
    subCli_->connect(conn)->wait();
    // The driver's own sockets send at once, whatever the broker's setting.
    velantor::setTcpNoDelayToPort(brokerPort_);
    for (const auto& t : mqttIn_.rec) subCli_->subscribe(t.first, 0)->wait();

    for (Subject* s : {&relay_, &bridge_})
      if (!waitFor([&] { return s->fromSubject.getNumPublishers() > 0 && s->toSubject.getNumSubscribers() > 0; }, 20.0))
        throw std::runtime_error("ROS side of the " + s->name + " not connected");
    // The subjects' idle cost, subtracted from the CPU figures.
    const double r0 = cpuSeconds(relay_.proc.pid()), b0 = cpuSeconds(bridge_.proc.pid());
    const auto t0 = Clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const double idle = std::chrono::duration<double>(Clock::now() - t0).count();
    relay_.idleCpuPerSec = (cpuSeconds(relay_.proc.pid()) - r0) / idle;
    bridge_.idleCpuPerSec = (cpuSeconds(bridge_.proc.pid()) - b0) / idle;
  }

  void stopSetting() {
    try {
      subCli_->disable_callbacks();
      subCli_->disconnect()->wait_for(std::chrono::seconds(2));
      pubCli_->disconnect()->wait_for(std::chrono::seconds(2));
    } catch (const mqtt::exception&) {
    }
    for (Subject* s : {&relay_, &bridge_}) {
      s->proc.signal(SIGINT);
      s->proc.waitExit(10.0);
    }
    const std::string bridgeOut = bridge_.proc.output();
    const size_t at = bridgeOut.find("minimal_bridge: ");
    if (at != std::string::npos) std::printf("%s", bridgeOut.substr(at).c_str());
    // The next setting's subjects connect afresh.
    for (Subject* s : {&relay_, &bridge_})
      waitFor([&] { return s->fromSubject.getNumPublishers() == 0 && s->toSubject.getNumSubscribers() == 0; }, 10.0);
    broker_.kill(SIGTERM);
  }

  void stop() {
    for (Subject* s : {&relay_, &bridge_}) {
      s->proc.kill(SIGINT);
      s->fromSubject.shutdown();
      s->toSubject.shutdown();
    }
    ros::shutdown();
    broker_.kill(SIGTERM);
    master_.kill(SIGTERM);
  }

  Subject& relay() { return relay_; }
  Subject& bridge() { return bridge_; }

  // Sends n messages along one path, paced at periodUs (0: unpaced).
  Figures run(Subject* s, Path path, size_t n, int periodUs) {
    Recorder rec(n);
    setRecorder(s, path, &rec);
    warmUp(s, path, rec);
    const pid_t pid = s ? s->proc.pid() : -1;
    const double cpu0 = s ? cpuSeconds(pid) : 0;
    const auto t0 = Clock::now();
    for (size_t i = 0; i < n; ++i) {
      if (periodUs > 0)
        std::this_thread::sleep_until(t0 + std::chrono::microseconds(periodUs * static_cast<int64_t>(i)));
      send(s, path, makePayload(static_cast<uint32_t>(i), o_.size));
    }
    // Done when everything arrived or nothing more arrives for a second.
    size_t last = 0;
    auto lastChange = Clock::now();
    while (rec.total() < n && Clock::now() - lastChange < std::chrono::seconds(1)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      if (rec.total() != last) {
        last = rec.total();
        lastChange = Clock::now();
      }
    }
    const double elapsed = std::chrono::duration<double>(Clock::now() - t0).count();
    Figures f = rec.figures();
    if (s) {
      const double cpu = std::max(0.0, cpuSeconds(pid) - cpu0 - s->idleCpuPerSec * elapsed);
      f.cpuUsPerMsg = cpu * 1e6 / n;
      if (f.delivered > 0) f.cpuUsPerDelivered = cpu * 1e6 / f.delivered;
    }
    setRecorder(s, path, nullptr);
    return f;
  }

  int sendFailures() const { return sendFailures_; }

 private:
  void setRelayParams(const std::string& uri) {
    ros::param::set("/velantor_ros_relay/parameter_ns", std::string("/bench/"));
    ros::param::set("/bench/loop_rate", o_.loopRate);
    ros::param::set("/bench/msg_buffer", o_.buffer);
    ros::param::set("/bench/OUTcommands", std::string("/velantor/out/commands"));
    ros::param::set("/bench/OUTcoordinates", std::string("/velantor/out/coordinates"));
    ros::param::set("/bench/OUTstate", std::string("/velantor/out/state"));
    ros::param::set("/bench/INcommands", std::string("/velantor/in/commands"));
    ros::param::set("/bench/INcoordinates", std::string("/velantor/in/coordinates"));
    ros::param::set("/bench/INstate", std::string("/velantor/in/state"));
    ros::param::set("/velantor_ros_relay/mqtt_host", uri);
    ros::param::set("/velantor_ros_relay/mqtt_qos", 0);
    ros::param::set("/velantor_ros_relay/ros_outbound_thread", o_.relayThread);
    // The bridge does not wait for its readers; the driver's are there from the start anyway.
    ros::param::set("/velantor_ros_relay/ros_subscriber_wait", 0.0);
    ros::param::set("/velantor_ros_relay/mqtt_INcommands", std::string("velantor/panel/commands"));
    ros::param::set("/velantor_ros_relay/mqtt_INcoordinates", std::string("velantor/panel/coordinates"));
    ros::param::set("/velantor_ros_relay/mqtt_INstate", std::string("velantor/panel/state"));
    ros::param::set("/velantor_ros_relay/mqtt_OUTcommands", std::string("velantor/robot/commands"));
    ros::param::set("/velantor_ros_relay/mqtt_OUTcoordinates", std::string("velantor/robot/coordinates"));
    ros::param::set("/velantor_ros_relay/mqtt_OUTstate", std::string("velantor/robot/state"));
  }

  void setRecorder(Subject* s, Path path, Recorder* rec) {
    if (path == BrokerOnly) mqttIn_.rec["bench/direct"] = rec;
    if (path == RosToMqtt) mqttIn_.rec[s->mqttOut] = rec;
    if (path == MqttToRos) s->rosRec = rec;
  }

  void warmUp(Subject* s, Path path, Recorder& rec) {
    waitFor(
        [&] {
          send(s, path, "warm");
          return waitFor([&] { return rec.warm(); }, 0.2);
        },
        20.0);
    // Let the warm-up messages drain before the row starts.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  }

  void send(Subject* s, Path path, const std::string& payload) {
    try {
      switch (path) {
        case BrokerOnly: pubCli_->publish(mqtt::make_message("bench/direct", payload)); break;
        case MqttToRos: pubCli_->publish(mqtt::make_message(s->mqttIn, payload)); break;
        case RosToMqtt: {
          std_msgs::String m;
          m.data = payload;
          s->toSubject.publish(m);
          break;
        }
      }
    } catch (const mqtt::exception&) {
      ++sendFailures_;
    }
  }

  Options o_;
  TempDir dir_;
  Child master_, broker_;
  Subject relay_, bridge_;
  int brokerPort_ = 0;
  std::unique_ptr<ros::NodeHandle> nh_;
  // Runs each ROS callback at once on roscpp's receiving thread, so that the driver adds no
  // thread hand-over of its own to the ROS rows (its MQTT callbacks run on the receiving
  // thread of the client library too).
  velantor::relay::ImmediateCallbackQueue direct_;
  std::unique_ptr<mqtt::async_client> pubCli_, subCli_;
  MqttSide mqttIn_;
  int sendFailures_ = 0;
};

void printHeader() {
  std::printf("%-18s %-7s %7s %7s %7s %5s %5s %9s %9s %9s %8s %8s\n", "row", "subject", "sent", "deliv", "lost", "dup",
              "ooo", "p50_us", "p99_us", "max_us", "cpu_us", "cpu_del");
}

std::string cpuText(double us) {
  char t[32];
  if (us < 0)
    std::snprintf(t, sizeof t, "-");
  else
    std::snprintf(t, sizeof t, "%.1f", us);
  return t;
}

void printRow(const std::string& row, const std::string& subject, const Figures& f) {
  std::printf("%-18s %-7s %7zu %7zu %7zu %5zu %5zu %9.1f %9.1f %9.1f %8s %8s\n", row.c_str(), subject.c_str(), f.sent,
              f.delivered, f.lost, f.duplicated, f.outOfOrder, f.p50us, f.p99us, f.maxus,
              cpuText(f.cpuUsPerMsg).c_str(), cpuText(f.cpuUsPerDelivered).c_str());
}

// Averages the two middle values for an even count, so the default of two runs gives their mean:
// 10 and 14 give 12. v must not be empty.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

Figures medianOf(const std::vector<Figures>& fs) {
  auto med = [&](auto get) {
    std::vector<double> v;
    for (const auto& f : fs) v.push_back(get(f));
    return median(v);
  };
  Figures m;
  m.sent = static_cast<size_t>(med([](const Figures& f) { return double(f.sent); }));
  m.delivered = static_cast<size_t>(med([](const Figures& f) { return double(f.delivered); }));
  m.lost = static_cast<size_t>(med([](const Figures& f) { return double(f.lost); }));
  m.duplicated = static_cast<size_t>(med([](const Figures& f) { return double(f.duplicated); }));
  m.outOfOrder = static_cast<size_t>(med([](const Figures& f) { return double(f.outOfOrder); }));
  m.p50us = med([](const Figures& f) { return f.p50us; });
  m.p99us = med([](const Figures& f) { return f.p99us; });
  m.maxus = med([](const Figures& f) { return f.maxus; });
  m.cpuUsPerMsg = med([](const Figures& f) { return f.cpuUsPerMsg; });
  m.cpuUsPerDelivered = med([](const Figures& f) { return f.cpuUsPerDelivered; });
  return m;
}

double ratio(double a, double b) { return b > 0 ? a / b : 0; }

void runSetting(Bench& b, const Options& o, bool brokerNoDelay) {
  const char* setting = brokerNoDelay ? "broker set_tcp_nodelay true" : "broker with default settings";
  std::printf("\n== %s\n", setting);
  b.startSetting(brokerNoDelay);
  std::map<std::string, std::vector<Figures>> all;  // by row and subject
  std::vector<std::string> order;
  for (int round = 0; round < o.rounds; ++round) {
    std::printf("\nround %d\n", round + 1);
    printHeader();
    auto add = [&](const std::string& row, Subject* s, Figures f) {
      const std::string key = row + "|" + (s ? s->name : "broker");
      printRow(row, s ? s->name : "broker", f);
      if (all.find(key) == all.end()) order.push_back(key);
      all[key].push_back(f);
      std::fflush(stdout);
    };
    if (o.only.empty() || std::string("1kHz  broker only").find(o.only) != std::string::npos)
      add("1kHz  broker only", nullptr, b.run(nullptr, BrokerOnly, o.paced, 1000));
    // Relay and bridge in turn, row by row; who goes first alternates from round to round.
    Subject* subjects[2] = {&b.relay(), &b.bridge()};
    if (round % 2 == 1) std::swap(subjects[0], subjects[1]);
    for (const RowKind& k : kRows) {
      if (!o.only.empty() && std::string(k.name).find(o.only) == std::string::npos) continue;
      const size_t n = k.paced ? o.paced : o.burst;
      for (Subject* s : subjects) add(k.name, s, b.run(s, k.path, n, k.paced ? 1000 : 0));
    }
  }
  b.stopSetting();

  std::printf("\n%s: medians of %d rounds\n", setting, o.rounds);
  printHeader();
  std::map<std::string, Figures> med;
  for (const auto& key : order) {
    med[key] = medianOf(all[key]);
    const size_t bar = key.find('|');
    printRow(key.substr(0, bar), key.substr(bar + 1), med[key]);
  }
  std::printf("\nrelay / bridge, %s (medians):\n", setting);
  for (const RowKind& k : kRows) {
    const auto r = med.find(std::string(k.name) + "|relay");
    const auto g = med.find(std::string(k.name) + "|bridge");
    if (r == med.end() || g == med.end()) continue;
    std::printf("  %-18s p50 %.2fx  p99 %.2fx  cpu per sent %.2fx, per delivered %.2fx  lost %zu vs %zu\n", k.name,
                ratio(r->second.p50us, g->second.p50us), ratio(r->second.p99us, g->second.p99us),
                ratio(r->second.cpuUsPerMsg, g->second.cpuUsPerMsg),
                ratio(r->second.cpuUsPerDelivered, g->second.cpuUsPerDelivered), r->second.lost, g->second.lost);
  }
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string k = argv[i];
    const std::string v = argv[i + 1];
    const long n = std::strtol(v.c_str(), nullptr, 10);
    if (k == "--only")
      o.only = v;
    else if (k == "--relay")
      o.relay = v;
    else if (k == "--brokers")
      o.brokerNoDelay = v == "default"   ? std::vector<bool>{false}
                        : v == "nodelay" ? std::vector<bool>{true}
                                         : std::vector<bool>{false, true};
    else if (k == "--paced")
      o.paced = n;
    else if (k == "--burst")
      o.burst = n;
    else if (k == "--size")
      o.size = n;
    else if (k == "--rounds")
      o.rounds = static_cast<int>(n);
    else if (k == "--loop-rate")
      o.loopRate = static_cast<int>(n);
    else if (k == "--buffer")
      o.buffer = static_cast<int>(n);
    else if (k == "--relay-thread")
      o.relayThread = n != 0;
    else {
      std::fprintf(stderr, "unknown option %s\n", k.c_str());
      return 2;
    }
  }
  std::printf(
      "relay_load: %zu paced at 1 kHz, bursts of %zu, %zu-byte payloads, relay loop %d Hz, msg_buffer (and the "
      "bridge's queues) %d, ros_outbound_thread %s, %d rounds\n",
      o.paced, o.burst, o.size, o.loopRate, o.buffer, o.relayThread ? "true" : "false", o.rounds);
  Bench b(o);
  try {
    b.startRos();
    for (bool noDelay : o.brokerNoDelay) runSetting(b, o, noDelay);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "relay_load: %s\n", e.what());
    b.stop();
    return 1;
  }
  if (b.sendFailures() > 0) std::printf("driver publish failures: %d\n", b.sendFailures());
  b.stop();
  return 0;
}
