// Helpers of the follower benchmarks: child processes (a private ROS master, a broker, the
// nodes under test), free loopback ports and the arm's forward kinematics.
#pragma once

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <netinet/in.h>
#include <signal.h>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "velantor_arm_fk.h"
#include "velantor_test_support.h"

namespace velantor::bench {

using velantor::test::freePort;
using velantor::test::portOpen;
using velantor::test::readFile;
using velantor::test::selfDir;

// A fresh private directory for the logs of one run.
inline std::string makeRunDir(const char* name) {
  const char* tmp = getenv("TMPDIR");
  std::string templ = std::string(tmp && *tmp ? tmp : "/tmp") + "/" + name + ".XXXXXX";
  std::vector<char> buf(templ.begin(), templ.end());
  buf.push_back('\0');
  return mkdtemp(buf.data()) ? std::string(buf.data()) : std::string(".");
}

inline bool waitForPort(int port, double seconds) {
  return velantor::test::pollUntil([port] { return portOpen(port); }, seconds, 0.02);
}

// A child process with its output in a log file; interrupted, then killed, when destroyed.
class Process {
 public:
  Process(const std::vector<std::string>& argv, const std::string& logPath) {
    pid_ = fork();
    if (pid_ == 0) {
      setpgid(0, 0);
      FILE* log = fopen(logPath.c_str(), "w");
      if (log) {
        dup2(fileno(log), 1);
        dup2(fileno(log), 2);
      }
      std::vector<char*> args;
      for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
      args.push_back(nullptr);
      execvp(args[0], args.data());
      _exit(127);
    }
  }
  ~Process() { stop(); }
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  bool running() {
    if (pid_ <= 0) return false;
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      return false;
    }
    return true;
  }

  void stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGINT);
    for (int i = 0; i < 200; ++i) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
};

// Forward kinematics world -> ee_link from the robot description.
using velantor::test::ArmFk;

// Percentile of a sample (nearest rank); the sample is sorted in place.
inline double percentile(std::vector<double>& v, double p) {
  if (v.empty()) return 0.0;
  std::sort(v.begin(), v.end());
  const size_t rank = std::min(v.size() - 1, static_cast<size_t>(std::ceil(p / 100.0 * v.size())) - (p > 0 ? 1 : 0));
  return v[rank];
}

}  // namespace velantor::bench
