#include <algorithm>
#include <chrono>
#include <utility>

#include <nlohmann/json.hpp>
#include <velantor_ros/recorder/play_outputs.h>

namespace velantor {

namespace {

// Text of a JSON value; bytes of a name that are not UTF-8 (a data file's header may hold any)
// become U+FFFD instead of failing the replay.
std::string text(const nlohmann::json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Under simulated time the clock may run at another pace than the wall clock the thread waits
// on: it looks at the clock again at least this often (s).
constexpr double kSimTimeSlice = 0.002;

}  // namespace

std::string replayedOutputsPayload(const std::string& path, std::size_t point, const auxData& outputs) {
  nlohmann::json digital = nlohmann::json::object();
  for (const auto& d : outputs.digital) digital[d.first] = d.second;
  nlohmann::json analog = nlohmann::json::object();
  for (const auto& a : outputs.analog) analog[a.first] = a.second;
  // "source" first, as a reader of the broker's traffic looks for it.
  return R"({"source":"velantor_recorder","path":)" + text(path) + R"(,"point":)" + std::to_string(point) +
         R"(,"digital":)" + text(digital) + R"(,"analog":)" + text(analog) + "}";
}

OutputSchedule::OutputSchedule(Publish publish) : publish_(std::move(publish)), thread_([this] { run(); }) {}

OutputSchedule::~OutputSchedule() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    quit_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

void OutputSchedule::begin(const ros::Time& start, std::vector<TimedOutput> outputs) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    outputs_ = std::move(outputs);
    next_ = 0;
    start_ = start;
  }
  wake_.notify_all();
}

void OutputSchedule::finish() {
  std::lock_guard<std::mutex> lock(mutex_);
  while (next_ < outputs_.size()) publish_(outputs_[next_++].payload);
  outputs_.clear();
  next_ = 0;
}

void OutputSchedule::cancel() {
  std::lock_guard<std::mutex> lock(mutex_);
  outputs_.clear();
  next_ = 0;
}

void OutputSchedule::run() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (!quit_) {
    if (next_ >= outputs_.size()) {
      wake_.wait(lock);
      continue;
    }
    const ros::Time due = start_ + ros::Duration(std::max(0.0, outputs_[next_].at));
    const double left = (due - ros::Time::now()).toSec();
    if (left <= 0.0) {
      // Published under the lock: cancel() and finish() wait for it, so nothing of a cancelled
      // motion follows them, and the order of the points holds.
      publish_(outputs_[next_++].payload);
      continue;
    }
    const double wait = ros::Time::isSimTime() ? std::min(left, kSimTimeSlice) : left;
    wake_.wait_for(lock, std::chrono::duration<double>(wait));
  }
}

}  // namespace velantor
