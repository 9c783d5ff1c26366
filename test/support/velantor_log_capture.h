// Collects the log lines written through rosconsole while it is registered (tests without a
// master).
#pragma once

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

}  // namespace velantor::test
