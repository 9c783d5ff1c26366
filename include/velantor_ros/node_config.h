// Two-stage parameter lookup shared by the recorder, the follower and the relay.
//
// Stage 1 reads a prefix from a fixed absolute parameter; stage 2 reads each shared key under
// prefix + key (plain concatenation: the prefix carries its own trailing "/"). Node-specific
// settings are read under fixed absolute names. A text setting that is absent keeps its prior
// value. A numeric setting that is absent or out of range is refused: the read functions log
// an ERROR naming the full parameter name and return false, and the node ends before its loop.
#pragma once

#include <string>
#include <vector>

#include <ros/console.h>
#include <velantor_ros/velantor_utils.h>

namespace ros {
class NodeHandle;
}

namespace velantor {

// Parameter reads in a fixed order on one node handle, remembering what was refused.
class ParamReader {
 public:
  explicit ParamReader(ros::NodeHandle& nh) : nh_(nh) {}

  // Reads the prefix from its absolute name; an absent prefix is empty.
  std::string readPrefix(const std::string& abs_name);

  // Plain reads: true when the parameter was present with a readable type.
  bool readText(const std::string& name, std::string& dest);
  bool readInt(const std::string& name, int& dest);
  bool readDouble(const std::string& name, double& dest);

  // Range checks on a numeric setting after all reads; names stands for every parameter
  // name the value could have come from (the first is the one reported as missing).
  void requirePositive(const std::vector<std::string>& names, bool present, double value);
  void requireAtLeast(const std::vector<std::string>& names, bool present, double value, double lo);
  void requireRange(const std::vector<std::string>& names, bool present, double value, double lo, double hi);

  // A text setting the node cannot work without (a topic or group name, the broker's address)
  // must not be empty; rule says what to set it to.
  void requireText(const std::string& name, const std::string& value, const std::string& rule = "a name");

  // An optional number that must be positive: fallback when the parameter is absent; refused
  // when it is there but not a positive number.
  void readOptionalPositive(const std::string& name, double& dest, double fallback);

  // An optional flag: dest keeps its default when the parameter is absent; refused when it is
  // there but not a boolean.
  void readOptionalBool(const std::string& name, bool& dest);

  bool ok() const { return errors_.empty(); }
  const std::vector<std::string>& errors() const { return errors_; }

 private:
  void refuse(const std::vector<std::string>& names, bool present, double value, const std::string& rule);

  ros::NodeHandle& nh_;
  std::vector<std::string> errors_;
};

// Largest joint distance (rad) of a follower's trajectory unless configured: a whole turn. A
// solution farther than that from the arm in one joint always has an equivalent angle nearer
// the arm within the limits, so nothing a nearest-branch solver returns is refused.
constexpr double kDefaultMaxJointDistance = 6.283185307179586;

// The recorder's settings that are not fields of the shared records.
struct RecorderSettings {
  std::string param_ns;
  int loopRate = 0;
  int msgBufferSize = 0;
  double nonzero_move = 0.0;
  std::string meta_dir_name;
  std::string meta_template_name;
  std::string data_dir_name;
  std::string data_template_name;
  std::string meta_ext;
  std::string data_ext;
  double move_group_timeout = 0.0;  // s, wait for move_group at start

  // Playback (optional flags). allow_partial_groups: a group whose cartesian path covers only
  // part of it is executed as far as planned and playback goes on, instead of stopping there.
  // approach_move: an arm away from the first point to play is moved there in joint space first.
  bool allow_partial_groups = false;
  bool approach_move = true;
  // replay_outputs: during playback each point's taught outputs are published on the OUTstate
  // topic as the arm passes the point.
  bool replay_outputs = false;
  // stop_during_motion: a group executes while the loop goes on, so that PLAY stop (REALTIME
  // start, QUIT, a signal) stops the arm at once, not after the group.
  bool stop_during_motion = false;
};

struct FollowerSettings {
  std::string param_ns;
  int loopRate = 0;
  int msgBufferSize = 0;
  int jogPubRate = 0;
  // Optional: largest joint distance (rad) of a solution from the arm that is sent.
  double max_joint_distance = kDefaultMaxJointDistance;
  double move_group_timeout = 0.0;  // s, wait for move_group at start
};

struct RelaySettings {
  std::string param_ns;
  int loopRate = 0;
  int msgBufferSize = 0;
};

// How long (s) a program waits for move_group when its "move_group_timeout" is not set: the
// recorder and the follower (a shared key), velantor_test and the tools (a private setting).
constexpr double kDefaultMoveGroupTimeout = 10.0;

// The private setting "~move_group_timeout" of the programs that wait for move_group without
// the shared keys: kDefaultMoveGroupTimeout when absent. False after an ERROR naming the
// setting, its value and what it must be when it is there but not a positive number.
bool readMoveGroupTimeout(double* seconds);

// Each reads the node's parameters in its documented order and returns false (after logging
// one ERROR per refused setting) when a numeric setting is missing or out of range, or a topic
// or group name the node uses is empty. Settings that only a later command uses are checked
// as well, each problem a WARN that does not stop the node: the prefix's trailing "/" (all
// three), and for the recorder the grouping and planning modes, the directories' trailing "/"
// and the two template files.
bool readRecorderSettings(ros::NodeHandle& nh, RecorderSettings& s, ROS_topics& topics, robotData& robot);
bool readFollowerSettings(ros::NodeHandle& nh, FollowerSettings& s, ROS_topics& topics, robotData& robot);
bool readRelaySettings(ros::NodeHandle& nh, RelaySettings& s, ROS_topics& topics, MQTT_topics& mqtt);

// A prefix that is set but does not end in "/" runs into every key ("/cell" + "loop_rate" reads
// "/cellloop_rate"): a WARN naming the parameter, logged by each reader above; the keys are
// still read as the plain concatenation. An empty prefix (keys relative to the node) is not
// warned about.
void warnPrefixWithoutSlash(const std::string& param_name, const std::string& prefix);

// Sets the level of the package logger "ros.velantor_ros" and makes it take effect, unless the
// console configuration file (ROSCONSOLE_CONFIG_FILE) gives that logger a level: then the
// configured level stays.
void setPackageLoggerLevel(ros::console::levels::Level level);

}  // namespace velantor
