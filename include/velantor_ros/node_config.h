// Two-stage parameter lookup shared by the recorder, the follower and the relay.
//
// Stage 1 reads a prefix from a fixed absolute parameter; stage 2 reads each shared key under
// prefix + key (plain concatenation: the prefix carries its own trailing "/"). Node-specific
// settings are read under fixed absolute names. Every read goes through SettingsReader
// (settings.h) with its policy: a numeric setting that is absent, of another type or out of
// range is refused, as is an empty topic or group name the node uses; the read functions log an
// ERROR naming the full parameter name and return false, and the node ends before its loop.
#pragma once

#include <string>

#include <ros/console.h>
#include <velantor_ros/velantor_utils.h>

namespace ros {
class NodeHandle;
}

namespace velantor {

// How long (s) a program waits for move_group when its "move_group_timeout" is not set: the
// recorder and the follower (a shared key), velantor_test and the tools (a private setting).
constexpr double kDefaultMoveGroupTimeout = 10.0;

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
  double move_group_timeout = kDefaultMoveGroupTimeout;  // s, wait for move_group at start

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
  // trajectory_colour: the visual tools' colour name of the trajectory lines drawn in RViz.
  std::string trajectory_colour = "BLUE";
};

struct FollowerSettings {
  std::string param_ns;
  int loopRate = 0;
  int msgBufferSize = 0;
  int jogPubRate = 0;
  // Optional: largest joint distance (rad) of a solution from the arm that is sent.
  double max_joint_distance = kDefaultMaxJointDistance;
  double move_group_timeout = kDefaultMoveGroupTimeout;  // s, wait for move_group at start
};

struct RelaySettings {
  std::string param_ns;
  int loopRate = 0;
  int msgBufferSize = 0;
};

// velantor_feedback's settings beside the OUT topics (read under the relay's prefix): its own
// optional numbers under /velantor_ros_feedback/.
constexpr double kDefaultFeedbackRate = 10.0;                 // Hz, tool position
constexpr double kDefaultJointStateTimeout = 1.0;             // s, joint states older than this: the arm is not known
constexpr double kDefaultNodeCheckPeriod = 0.5;               // s, the master's node list read this often
constexpr const char* kDefaultFeedbackGroup = "manipulator";  // when move_group_name is not set
struct FeedbackSettings {
  std::string param_ns;
  double feedback_rate = kDefaultFeedbackRate;
  double joint_state_timeout = kDefaultJointStateTimeout;
  double node_check_period = kDefaultNodeCheckPeriod;
};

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
// velantor_feedback: the three OUT topics (required) and move_group_name (kDefaultFeedbackGroup
// when absent) under the relay's prefix into topics.commandPub, coordPub, statePub and
// robot.move_group_name; the optional numbers must be positive (a value of another type keeps
// the default, with a WARN).
bool readFeedbackSettings(ros::NodeHandle& nh, FeedbackSettings& s, ROS_topics& topics, robotData& robot);

// A prefix that is set but does not end in "/" runs into every key ("/cell" + "loop_rate" reads
// "/cellloop_rate"): a WARN naming the parameter, logged by each reader above; the keys are
// still read as the plain concatenation. An empty prefix (keys relative to the node) is not
// warned about.
void warnPrefixWithoutSlash(const std::string& param_name, const std::string& prefix);

// SIGTERM (sent by service managers, and by roslaunch when SIGINT is not enough) ends the node
// as SIGINT does: the loop leaves at its next test, the node leaves the master, status 0.
void endOnSigterm();

// Sets the level of the package logger "ros.velantor_ros" and makes it take effect, unless the
// console configuration file (ROSCONSOLE_CONFIG_FILE) gives that logger a level: then the
// configured level stays.
void setPackageLoggerLevel(ros::console::levels::Level level);

}  // namespace velantor
