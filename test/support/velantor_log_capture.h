// Collects the log lines written through rosconsole while it is registered: LogCapture for a
// test whose lines come from its own thread, SharedLogCapture where other threads (spinners,
// the motion platform's own) write too.
#pragma once

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <ros/console.h>

namespace velantor::test {

struct LogCapture : ros::console::LogAppender {
  std::vector<std::pair<ros::console::Level, std::string>> lines;
  LogCapture() { ros::console::register_appender(this); }
  ~LogCapture() override { ros::console::deregister_appender(this); }
  void log(ros::console::Level level, const char* str, const char*, const char*, int) override {
    lines.emplace_back(level, str);
  }
};

// Safe to read while other threads log.
class SharedLogCapture : public ros::console::LogAppender {
 public:
  SharedLogCapture() { ros::console::register_appender(this); }
  ~SharedLogCapture() override { ros::console::deregister_appender(this); }
  void log(ros::console::Level level, const char* str, const char*, const char*, int) override {
    std::lock_guard<std::mutex> l(mutex_);
    lines_.emplace_back(level, str);
  }
  void clear() {
    std::lock_guard<std::mutex> l(mutex_);
    lines_.clear();
  }
  // Whether a line of that level holds `part`.
  bool has(ros::console::Level level, const std::string& part) {
    std::lock_guard<std::mutex> l(mutex_);
    for (const auto& line : lines_)
      if (line.first == level && line.second.find(part) != std::string::npos) return true;
    return false;
  }
  // The lines of level or above.
  std::vector<std::string> atLeast(ros::console::Level level) {
    std::lock_guard<std::mutex> l(mutex_);
    std::vector<std::string> out;
    for (const auto& line : lines_)
      if (line.first >= level) out.push_back(line.second);
    return out;
  }
  std::vector<std::pair<ros::console::Level, std::string>> lines() {
    std::lock_guard<std::mutex> l(mutex_);
    return lines_;
  }
  std::string transcript() {
    std::lock_guard<std::mutex> l(mutex_);
    std::string out;
    for (const auto& line : lines_) out += line.second + "\n";
    return out;
  }

 private:
  std::mutex mutex_;
  std::vector<std::pair<ros::console::Level, std::string>> lines_;
};

}  // namespace velantor::test
