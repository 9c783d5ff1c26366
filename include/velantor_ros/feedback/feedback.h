// What velantor_feedback tells the panel, composed without ROS: the tool position, the events
// (log lines of the package's nodes) and the cell's status, each one JSON text carrying
// "source":"velantor_feedback"; and how the recorder's and the follower's modes are read from
// their own log lines.
//
// The modes are known only from outside: each node confirms its mode changes in INFO (and WARN,
// ERROR) lines, and the trackers below follow those lines. A tracker that has not yet seen a
// line that fixes the mode says "unknown" (the follower: null).
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include <Eigen/Geometry>

namespace velantor::feedback {

// The "source" of every payload of this node, and its node name.
extern const char* const kSource;
// The nodes of the package whose presence the status shows, as the status names them.
extern const char* const kRecorderNode;
extern const char* const kFollowerNode;
extern const char* const kRelayNode;
extern const char* const kFeedbackNode;

// Position (m) and roll, pitch, yaw (rad) of a link: R = Rz(yaw) * Ry(pitch) * Rx(roll). At
// pitch ±π/2 only yaw - roll (or yaw + roll) is defined: roll is then 0, as the system's tool
// orientation (roll 0, pitch π/2, yaw π/2) has it.
struct ToolPose {
  double x = 0.0, y = 0.0, z = 0.0;
  double rx = 0.0, ry = 0.0, rz = 0.0;
};
ToolPose toolPose(const Eigen::Isometry3d& link);

// {"source":..,"type":"cartesian","mode":"pos","value":{x,y,z,rx,ry,rz},"frame":..,"stamp":..};
// values rounded to micrometres and microradians. Empty for a pose that is not finite.
std::string positionPayload(const ToolPose& pose, const std::string& frame, double stamp);

// "INFO", "WARN", "ERROR", "FATAL" for those levels of rosgraph_msgs/Log; nullptr for DEBUG and
// for what is no level.
const char* levelName(std::uint8_t level);

// Whether a node (as /rosout names it, "/velantor_recorder" or "/ns/velantor_recorder") is one
// of the package's: its own name begins with "velantor_".
bool isPackageNode(const std::string& node);

// The node as an event names it: without the leading "/".
std::string eventNodeName(const std::string& node);

// {"source":..,"event":{"node":..,"level":..,"text":..,"stamp":..}}. Bytes of the text that are
// not UTF-8 are replaced (U+FFFD), so that any log line gives valid JSON.
std::string eventPayload(const std::string& node, const std::string& level, const std::string& text, double stamp);

// How many events may go out: `rate` a second on average, `burst` at once. A log line that comes
// back as a log line (an OUT topic configured as an IN topic of the relay makes every event a
// command that the nodes refuse with a line of their own) must not loop without end.
class EventBudget {
 public:
  EventBudget(double rate, double burst) : rate_(rate), burst_(burst), tokens_(burst) {}
  // Whether an event may go out at time now (s); when not, it counts as dropped.
  bool take(double now);
  // The events dropped since the last call.
  std::size_t takeDropped();

 private:
  double rate_, burst_, tokens_;
  double last_ = 0.0;
  bool started_ = false;
  std::size_t dropped_ = 0;
};

// The recorder's mode as the status shows it.
struct RecorderStatus {
  std::string mode = "unknown";  // "unknown", "idle", "recording", "playing", "realtime"
  std::string path;              // the path recorded, played or loaded; empty for none
  std::size_t point = 0;         // points of the path played so far, or recorded so far
  std::size_t points = 0;        // points of the path played or loaded, or recorded so far
  bool operator==(const RecorderStatus& o) const {
    return mode == o.mode && path == o.path && point == o.point && points == o.points;
  }
  bool operator!=(const RecorderStatus& o) const { return !(*this == o); }
};

// Follows the recorder's log lines (INFO and above). Recording and playback exclude each other;
// real-time mode may hold beside a recording.
class RecorderModes {
 public:
  // Takes one line of the recorder; true when the status changed.
  bool take(const std::string& text);
  // The recorder went away: its mode is unknown until it confirms one again.
  void forget() { *this = RecorderModes(); }
  RecorderStatus status() const;

 private:
  void closePath();
  void endRecording();

  bool known_ = false;
  bool recording_ = false, playing_ = false, realtime_ = false;
  std::string recording_path_;
  std::size_t recorded_ = 0;
  std::string path_;  // the path loaded (open) or played
  std::size_t played_ = 0, points_ = 0;
};

// Follows the follower's log lines: real-time following on or off; nullopt until a line says.
class FollowerModes {
 public:
  bool take(const std::string& text);
  void forget() { following_.reset(); }
  std::optional<bool> following() const { return following_; }

 private:
  std::optional<bool> following_;
};

// Everything the status shows but its stamp.
struct CellStatus {
  std::map<std::string, bool> nodes;  // kRecorderNode ... kFeedbackNode: registered with the master
  bool arm_known = false;
  RecorderStatus recorder;
  std::optional<bool> following;
  bool operator==(const CellStatus& o) const {
    return nodes == o.nodes && arm_known == o.arm_known && recorder == o.recorder && following == o.following;
  }
  bool operator!=(const CellStatus& o) const { return !(*this == o); }
};

// {"source":..,"status":{"stamp":..,"nodes":{..},"arm":{"known":..},"recorder":{..},
// "follower":{"following":true|false|null}}}
std::string statusPayload(const CellStatus& status, double stamp);

// Whether the status differs from the one sent last: a change goes out at once, beside the
// status sent every second.
class StatusChange {
 public:
  // True when status differs from the one taken last (or is the first); it is then the last.
  bool take(const CellStatus& status);

 private:
  std::optional<CellStatus> last_;
};

}  // namespace velantor::feedback
