// Test helpers shared by the relay and communication node probes: a mosquitto broker on a
// free loopback port, child programs whose output is captured, and an MQTT peer.
#pragma once

#include <arpa/inet.h>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <netinet/in.h>
#include <signal.h>
#include <sstream>
#include <stdexcept>
#include <stdlib.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <mqtt/async_client.h>
#include <ros/ros.h>

#include "velantor_child.h"
#include "velantor_ros_test_support.h"
#include "velantor_test_support.h"

namespace velantor::test::relay_io {

using velantor::test::countOf;
using velantor::test::freePort;
using velantor::test::portOpen;
using velantor::test::readFile;
using velantor::test::selfDir;

// Polls pred every 5 ms until it holds or the deadline passes; spins ROS callbacks meanwhile
// once ROS is initialised.
inline bool waitFor(const std::function<bool()>& pred, double seconds) {
  return ros::isInitialized() ? velantor::test::spinUntil(pred, seconds, 0.005)
                              : velantor::test::pollUntil(pred, seconds, 0.005);
}

// Runs a shell command line (test fixtures only); true when it exits with status 0.
inline bool run(const std::string& cmd) { return system((cmd + " >/dev/null 2>&1").c_str()) == 0; }

class TempDir {
 public:
  TempDir() {
    std::string tmpl = std::string(getenv("TMPDIR") ? getenv("TMPDIR") : "/tmp") + "/velantor_relay_XXXXXX";
    if (!mkdtemp(&tmpl[0])) throw std::runtime_error("mkdtemp failed");
    path_ = tmpl;
    // mosquitto started as root reads its files after switching to its own user.
    chmod(path_.c_str(), 0755);
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// A child program with stdout and stderr in one file, line-buffered so that each log line is
// seen as it is written; it can be started again, and dies with the test. Its waits spin ROS
// callbacks once ROS is initialised, as the probes have no spinner of their own.
class Child {
 public:
  Child() = default;
  Child(const Child&) = delete;
  ~Child() { kill(SIGKILL); }

  void start(const std::string& exe, const std::vector<std::string>& args, const std::string& logPath) {
    kill(SIGKILL);
    velantor::test::ChildOptions options;
    options.prefix = {"stdbuf", "-oL", "-eL"};
    options.logFile = logPath;
    child_.reset();
    child_ = std::make_unique<velantor::test::Child>(exe, args, options);
    if (!child_->started()) throw std::runtime_error("could not start " + exe);
  }

  bool running() { return child_ && child_->started() && !child_->exited(); }

  // Exit status once the child has ended within the deadline, -1 when it has not (or was
  // ended by a signal).
  int waitExit(double seconds) {
    waitFor([&] { return !running(); }, seconds);
    return child_ && child_->exited() && !child_->signalled() ? child_->status() : -1;
  }

  void signal(int sig) {
    if (running()) child_->signal(sig);
  }

  void kill(int sig) {
    if (running()) {
      child_->signal(sig);
      waitFor([&] { return !running(); }, 10.0);
    }
  }

  pid_t pid() const { return child_ ? child_->pid() : -1; }
  std::string output() const { return child_ ? child_->output() : ""; }
  bool waitOutput(const std::string& what, double seconds, size_t times = 1) const {
    return waitFor([&] { return countOf(output(), what) >= times; }, seconds);
  }

 private:
  std::unique_ptr<velantor::test::Child> child_;
};

// mosquitto on a free loopback port, logging everything (subscriptions with their QoS).
class Broker {
 public:
  explicit Broker(const std::string& dir) : dir_(dir) {}
  ~Broker() { stop(); }

  // extra is appended to the configuration (further listeners, login); port 0 takes a free
  // one, another value (a restart) reuses it.
  void start(const std::string& extra = "", int port = 0, bool anonymous = true) {
    port_ = port != 0 ? port : freePort();
    const std::string conf = dir_ + "/mosquitto.conf";
    std::ofstream(conf) << "listener " << port_ << " 127.0.0.1\n"
                        << "allow_anonymous " << (anonymous ? "true" : "false") << "\n"
                        << "persistence false\n"
                        << "log_dest stdout\n"
                        << "log_type all\n"
                        // Started as root, mosquitto would switch to its own user, which also
                        // clears the signal that ends it with the test.
                        << (geteuid() == 0 ? "user root\n" : "") << extra;
    proc_ = std::make_unique<Child>();
    proc_->start(velantor::test::mosquittoProgram(), {"-c", conf},
                 dir_ + "/broker" + std::to_string(++starts_) + ".log");
    if (!waitFor([&] { return portOpen(port_) || !proc_->running(); }, 10.0) || !proc_->running())
      throw std::runtime_error("mosquitto did not start: " + proc_->output());
  }

  // Stops the broker by its PID and waits for it to end.
  void stop() {
    if (proc_) proc_->kill(SIGTERM);
  }

  int port() const { return port_; }
  std::string uri() const { return "tcp://127.0.0.1:" + std::to_string(port_); }
  std::string log() const { return proc_ ? proc_->output() : ""; }
  bool waitLog(const std::string& what, double seconds, size_t times = 1) const {
    return proc_ && proc_->waitOutput(what, seconds, times);
  }

 private:
  std::string dir_;
  int port_ = 0;
  int starts_ = 0;
  std::unique_ptr<Child> proc_;
};

struct Received {
  std::string topic;
  std::string payload;
  int qos;
  bool retained;
};

// An MQTT client standing in for the operator panel.
class MqttPeer : public virtual mqtt::callback {
 public:
  explicit MqttPeer(const std::string& uri, const std::string& user = "", const std::string& password = "")
      : cli_(uri, "", sendBuffer(), nullptr) {
    cli_.set_callback(*this);
    mqtt::connect_options_builder b;
    b.clean_session(true).mqtt_version(MQTTVERSION_3_1_1);
    if (!user.empty()) b.user_name(user).password(password);
    cli_.connect(b.finalize())->wait();
  }
  ~MqttPeer() override {
    try {
      cli_.disable_callbacks();
      cli_.disconnect()->wait_for(std::chrono::seconds(2));
    } catch (const mqtt::exception&) {
    }
  }

  void subscribe(const std::string& topic, int qos = 2) { cli_.subscribe(topic, qos)->wait(); }
  void unsubscribe(const std::string& topic) { cli_.unsubscribe(topic)->wait(); }
  void publish(const std::string& topic, const std::string& payload, int qos = 1, bool retained = false) {
    cli_.publish(mqtt::make_message(topic, payload, qos, retained))->wait();
  }
  // Sends every payload without waiting between them (a burst), then waits for all.
  void publishAll(const std::string& topic, const std::vector<std::string>& payloads, int qos) {
    std::vector<mqtt::delivery_token_ptr> toks;
    for (const auto& p : payloads) toks.push_back(cli_.publish(mqtt::make_message(topic, p, qos, false)));
    for (auto& t : toks) t->wait();
  }

  std::vector<Received> received() {
    std::lock_guard<std::mutex> l(m_);
    return got_;
  }
  std::vector<Received> on(const std::string& topic) {
    std::vector<Received> r;
    for (const auto& g : received())
      if (g.topic == topic) r.push_back(g);
    return r;
  }
  bool waitOn(const std::string& topic, size_t n, double seconds) {
    return waitFor([&] { return on(topic).size() >= n; }, seconds);
  }

  void message_arrived(mqtt::const_message_ptr msg) override {
    std::lock_guard<std::mutex> l(m_);
    got_.push_back({msg->get_topic(), msg->get_payload_str(), msg->get_qos(), msg->is_retained()});
  }

 private:
  // Room for a burst of messages not yet sent; nothing is held while disconnected.
  static mqtt::create_options sendBuffer() {
    mqtt::create_options o(MQTTVERSION_3_1_1, 100000);
    o.set_send_while_disconnected(false);
    return o;
  }

  mqtt::async_client cli_;
  std::mutex m_;
  std::vector<Received> got_;
};

}  // namespace velantor::test::relay_io
