// A program run by a test as a child process: stdout and stderr collected through a pipe by a
// reader thread (or written to a file), its exit status, and how it is stopped when the test leaves it running.
// Nothing here spins ROS callbacks: a probe without a spinner of its own waits with its own
// loop on exited() or output().
#pragma once

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <signal.h>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "velantor_test_support.h"

namespace velantor::test {

// How a Child is started and stopped.
struct ChildOptions {
  // Words run before the program, which follows them with its arguments (for example a
  // command that changes the child's mount namespace).
  std::vector<std::string> prefix;
  // How the child is stopped if it still runs when the object goes: SIGKILL ends its whole
  // process group at once; any other signal goes to the program, and the group is killed
  // only if it has not ended 10 s later (SIGINT: the node shuts down as on Ctrl-C).
  int stopSignal = SIGKILL;
  // When set, stdout and stderr go to this file (truncated) instead of the pipe, for a program
  // that may write without bound or a driver that must not read while it measures; output()
  // then reads the file.
  std::string logFile;
};

class Child {
 public:
  using Options = ChildOptions;

  // program: a path, or a name looked up on the PATH.
  explicit Child(const std::string& program, const std::vector<std::string>& args = {}, Options options = {})
      : options_(std::move(options)) {
    std::vector<std::string> words = options_.prefix;
    words.push_back(program);
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& w : words) argv.push_back(const_cast<char*>(w.c_str()));
    argv.push_back(nullptr);

    int fds[2] = {-1, -1};
    if (options_.logFile.empty()) {
      if (pipe2(fds, O_CLOEXEC) != 0) return;
    } else {
      fds[1] = open(options_.logFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
      if (fds[1] < 0) return;
    }
    const pid_t parent = getpid();
    pid_ = fork();
    if (pid_ == 0) {
      // Its own process group, so that a kill reaches what the prefix starts; and it dies with
      // the test if the test dies first.
      setpgid(0, 0);
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (getppid() != parent) _exit(127);
      dup2(fds[1], 1);
      dup2(fds[1], 2);
      if (fds[0] >= 0) close(fds[0]);
      close(fds[1]);
      execvp(argv[0], argv.data());
      _exit(127);
    }
    close(fds[1]);
    if (pid_ < 0 || fds[0] < 0) {
      if (fds[0] >= 0) close(fds[0]);
      return;
    }
    fd_ = fds[0];
    fcntl(fd_, F_SETFL, O_NONBLOCK);
    reader_ = std::thread([this] { readLoop(); });
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  ~Child() {
    if (pid_ > 0 && !exited()) {
      if (options_.stopSignal != SIGKILL) {
        kill(pid_, options_.stopSignal);
        waitExit(10.0);
      }
      if (!exited()) {
        kill(-pid_, SIGKILL);
        waitExit(10.0);
      }
    }
    stop_ = true;
    if (reader_.joinable()) reader_.join();
    if (fd_ >= 0) close(fd_);
  }

  bool started() const { return pid_ > 0 && (fd_ >= 0 || !options_.logFile.empty()); }
  pid_t pid() const { return pid_; }
  // Sends sig to the program (not to its group).
  void signal(int sig) {
    if (pid_ > 0) kill(pid_, sig);
  }

  // True once the program has ended (it is then reaped and its status kept).
  bool exited() {
    if (!exited_ && pid_ > 0) {
      int st = 0;
      if (waitpid(pid_, &st, WNOHANG) == pid_) {
        status_ = st;
        exited_ = true;
      }
    }
    return exited_;
  }
  bool waitExit(double seconds) {
    return pollUntil([this] { return exited(); }, seconds, 0.005);
  }
  // Exit status of a normal end, or 128 + signal number of an end by a signal.
  int status() const { return WIFEXITED(status_) ? WEXITSTATUS(status_) : 128 + WTERMSIG(status_); }
  // True when the program ended by a signal rather than by exiting.
  bool signalled() const { return exited_ && WIFSIGNALED(status_); }
  // The status once the program has ended within the deadline, -1 when it has not.
  int waitStatus(double seconds) { return waitExit(seconds) ? status() : -1; }

  // Everything the program has written so far. Once it has ended, this waits (up to 5 s, in
  // case something it started still holds the pipe) until the reader has read to the end, so
  // the last lines are never missed.
  std::string output() {
    if (!options_.logFile.empty()) return readFile(options_.logFile);
    std::unique_lock<std::mutex> l(mutex_);
    if (exited()) eofSeen_.wait_for(l, std::chrono::seconds(5), [this] { return eof_; });
    return out_;
  }
  // True once what appears at least times in the output within the deadline.
  bool waitOutput(const std::string& what, double seconds, size_t times = 1) {
    return pollUntil([&] { return countOf(output(), what) >= times; }, seconds, 0.005);
  }

 private:
  void readLoop() {
    char buf[65536];
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, 20) <= 0) continue;
      const ssize_t n = read(fd_, buf, sizeof buf);
      if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) break;
      if (n < 0) continue;
      std::lock_guard<std::mutex> l(mutex_);
      if (out_.size() < (8u << 20)) out_.append(buf, n);
    }
    std::lock_guard<std::mutex> l(mutex_);
    eof_ = true;
    eofSeen_.notify_all();
  }

  Options options_;
  pid_t pid_ = -1;
  int fd_ = -1;
  bool exited_ = false;
  int status_ = 0;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::condition_variable eofSeen_;
  bool eof_ = false;
  std::string out_;
  std::thread reader_;
};

}  // namespace velantor::test
