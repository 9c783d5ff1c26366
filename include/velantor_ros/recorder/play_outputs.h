// The taught outputs replayed with their path: while a group of playback executes, each point's
// digital and analog outputs go out as a state payload at the moment the arm passes that point,
// so that a glue gun or a gripper behind the panel's broker switches where it was taught to.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <ros/time.h>
#include <velantor_ros/velantor_utils.h>

namespace velantor {

// The state payload of one replayed point: the members of a panel's state message ("digital":
// name -> boolean, "analog": name -> integer) with the point's outputs, and "source"
// ("velantor_recorder"), "path" (the path's name) and "point" (its number in the path, from 1).
// {"source":"velantor_recorder","path":"glue1","point":12,"digital":{"DO1":true},"analog":{"AO1":1200}}
std::string replayedOutputsPayload(const std::string& path, std::size_t point, const auxData& outputs);

// One payload and when it is due, in seconds after the start of the motion.
struct TimedOutput {
  double at = 0.0;
  std::string payload;
};

// Publishes the payloads of one motion at their times, on a thread of its own: the recorder's
// loop is blocked in the execution meanwhile. Times are ROS time (simulated time included).
// One motion at a time; every payload goes out through publish, from that thread or from the
// caller of finish(), never from two threads at once.
class OutputSchedule {
 public:
  using Publish = std::function<void(const std::string&)>;

  explicit OutputSchedule(Publish publish);
  ~OutputSchedule();
  OutputSchedule(const OutputSchedule&) = delete;
  OutputSchedule& operator=(const OutputSchedule&) = delete;

  // Schedules outputs (ordered by time) for the motion that starts at start, in place of any
  // motion scheduled before. A payload already due goes out at once.
  void begin(const ros::Time& start, std::vector<TimedOutput> outputs);

  // The motion has ended where it was to end: what it has not published yet goes out now, in
  // order (the arm has passed those points).
  void finish();

  // The motion was stopped or failed: what it has not published is dropped. Once this returns,
  // nothing of that motion is published any more.
  void cancel();

 private:
  void run();

  Publish publish_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::vector<TimedOutput> outputs_;  // of the scheduled motion
  std::size_t next_ = 0;              // first of outputs_ not published
  ros::Time start_;
  bool quit_ = false;
  std::thread thread_;  // started last, once the members above exist
};

}  // namespace velantor
