// Helpers of the recorder's unit tests: messages, captured log lines, a temporary path store.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <boost/make_shared.hpp>
#include <gtest/gtest.h>
#include <ros/console.h>
#include <ros/time.h>
#include <std_msgs/String.h>

#include "velantor_log_capture.h"
#include "velantor_ros_test_support.h"
#include "velantor_test_support.h"

namespace velantor::test::recorder {

using velantor::test::text;

// Collects the package logger's lines at WARN and above while it lives.
struct LogCapture : velantor::test::LogCapture {
  void log(ros::console::Level level, const char* str, const char* file, const char* function, int line) override {
    if (level >= ros::console::levels::Warn) velantor::test::LogCapture::log(level, str, file, function, line);
  }
  std::vector<std::string> at(ros::console::Level level) const {
    std::vector<std::string> out;
    for (const auto& l : lines)
      if (l.first == level) out.push_back(l.second);
    return out;
  }
  bool has(ros::console::Level level, const std::string& prefix) const {
    for (const auto& l : lines)
      if (l.first == level && l.second.rfind(prefix, 0) == 0) return true;
    return false;
  }
};

// A fresh directory under the system's temporary directory, removed with its contents.
struct TempDir {
  std::filesystem::path path;
  TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "velantor_rec_XXXXXX").string();
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    path = tmpl;
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
};

using velantor::test::readFile;

}  // namespace velantor::test::recorder
