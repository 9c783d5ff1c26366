/*
 * Fills the settings, topic and robot structures of the recorder, follower, relay and feedback
 * nodes from ROS parameters, and adds start-up helpers for SIGTERM and the package's log level.
 * The four large readers resolve a key prefix first, because later keys are built from it, then
 * read their values, then hand the found-records and values to require. Values go straight into
 * the caller's structures, so these may be partly filled when a reader returns false. The warnings
 * about the prefix and the recorder's templates do not get the SettingsReader, so they leave its
 * verdict alone.
 */
#include <csignal>
#include <filesystem>
#include <fstream>

#include <nlohmann/json.hpp>
#include <ros/console.h>
#include <ros/init.h>
#include <ros/node_handle.h>
#include <velantor_ros/console_config.h>
#include <velantor_ros/node_config.h>
#include <velantor_ros/settings.h>

namespace velantor {

namespace {

// The six text topics under the node's parameter prefix, shared by all three nodes.
struct TopicsFound {
  // Reading and requiring are separate steps, so each record has to be kept and later passed to
  // require together with the string it was read for.
  SettingsReader::Found stateSub, commandSub, coordSub, statePub, commandPub, coordPub;
};

// The prefix is joined to the key as plain text and must bring its own slash: "/cell/" gives
// "/cell/INstate", while "/cell" gives "/cellINstate".
TopicsFound readTextTopics(SettingsReader& p, const std::string& ns, ROS_topics& topics) {
  TopicsFound f;
  f.stateSub = p.read(ns + "INstate", topics.stateSub, Policy::kRequired);
  f.commandSub = p.read(ns + "INcommands", topics.commandSub, Policy::kRequired);
  f.coordSub = p.read(ns + "INcoordinates", topics.coordSub, Policy::kRequired);
  f.statePub = p.read(ns + "OUTstate", topics.statePub, Policy::kRequired);
  f.commandPub = p.read(ns + "OUTcommands", topics.commandPub, Policy::kRequired);
  f.coordPub = p.read(ns + "OUTcoordinates", topics.coordPub, Policy::kRequired);
  return f;
}

// Separate from the OUT half so that a node can demand one direction alone: readFollowerSettings
// calls only this one, the recorder and the relay call both.
void requireInTopics(SettingsReader& p, const TopicsFound& f, const ROS_topics& topics) {
  p.require(f.commandSub, topics.commandSub);
  p.require(f.coordSub, topics.coordSub);
  p.require(f.stateSub, topics.stateSub);
}

void requireOutTopics(SettingsReader& p, const TopicsFound& f, const ROS_topics& topics) {
  p.require(f.commandPub, topics.commandPub);
  p.require(f.coordPub, topics.coordPub);
  p.require(f.statePub, topics.statePub);
}

// What the follower and the relay read first under the prefix: the loop rate, the queue size and
// the six text topics.
struct SharedFound {
  SettingsReader::Found rate, buffer;
  TopicsFound topics;
};

// Only reads. The caller still has to pass the result to requireRateAndBuffer and to the topic
// checks it needs before it asks the reader for ok().
SharedFound readShared(SettingsReader& p, const std::string& ns, int& loop_rate, int& msg_buffer, ROS_topics& topics) {
  SharedFound f;
  f.rate = p.read(ns + "loop_rate", loop_rate, Policy::kRequired);
  f.buffer = p.read(ns + "msg_buffer", msg_buffer, Policy::kRequired);
  f.topics = readTextTopics(p, ns, topics);
  return f;
}

// Takes both numbers by value, so it must run after readShared has filled them.
void requireRateAndBuffer(SettingsReader& p, const SharedFound& f, int loop_rate, int msg_buffer) {
  p.require(f.rate, loop_rate, Rule::positive());
  p.require(f.buffer, msg_buffer, Rule::positive());
}

// Why a file cannot be read, for a start-up warning; "" when it can.
std::string unreadable(const std::string& path) {
  // The error_code overload reports a failure without throwing. A path whose status cannot be
  // determined, for example for lack of permission, matches neither type below and is judged by
  // the attempt to open it.
  std::error_code ec;
  const std::filesystem::file_status st = std::filesystem::status(path, ec);
  if (st.type() == std::filesystem::file_type::not_found) return "does not exist";
  // Tested before the stream is opened, because on Linux opening a directory for reading can
  // succeed and would then pass as a readable file.
  if (st.type() == std::filesystem::file_type::directory) return "is a directory";
  std::ifstream in(path);
  return in.good() ? "" : "cannot be read";
}

// The meta template must hold every key the recorder sets: the metadata at the start of a
// recording, the counts at its stop.
void checkMetaTemplate(const std::string& param, const std::string& path) {
  // The tests build on one another: the file must be readable to be parsed, and parsed to be
  // searched for keys. The first that fails gives its warning and ends the check.
  const std::string problem = unreadable(path);
  if (!problem.empty()) {
    // The directory parameter's name is derived from the template's:
    // "/velantor_ros_recorder/meta_template" is cut after its last slash, and "meta_dir" is
    // appended. Without a slash, rfind gives npos, adding 1 wraps it to 0, and the prefix is
    // empty.
    ROS_WARN("Meta template [%s] %s (parameters [%smeta_dir] and [%s]): every RECORD start will fail", path.c_str(),
             problem.c_str(), param.substr(0, param.rfind('/') + 1).c_str(), param.c_str());
    return;
  }
  std::ifstream in(path);
  nlohmann::json meta;
  try {
    // An empty file also ends up in the handler, since empty text is not valid JSON.
    meta = nlohmann::json::parse(in);
  } catch (const nlohmann::json::exception& e) {
    ROS_WARN("Meta template [%s] is not JSON (%s): every RECORD start will fail", path.c_str(), e.what());
    return;
  }
  // An array or a plain number is valid JSON too. For those, contains is false for every key, so
  // without this test the warning would list all the keys instead of naming the real problem.
  if (!meta.is_object()) {
    ROS_WARN("Meta template [%s] is not a JSON object: every RECORD start will fail", path.c_str());
    return;
  }
  std::string missing;
  for (const char* key : {"name", "code", "ds", "dt", "n_point", "n_digital", "n_analog"}) {
    // Only presence counts, so a key holding null passes. A template with just "name" and "code"
    // is reported as lacking "ds, dt, n_point, n_digital, n_analog".
    if (meta.contains(key)) continue;
    if (!missing.empty()) missing += ", ";
    missing += key;
  }
  if (!missing.empty())
    ROS_WARN("Meta template [%s] lacks the keys [%s]: a recording cannot be started or saved with it", path.c_str(),
             missing.c_str());
}

// The data template must hold its header line and at least one data line, which a recording
// drops; its columns are checked when a recording starts.
void checkDataTemplate(const std::string& param, const std::string& path) {
  const std::string problem = unreadable(path);
  if (!problem.empty()) {
    ROS_WARN("Data template [%s] %s (parameters [%sdata_dir] and [%s]): every RECORD start will fail", path.c_str(),
             problem.c_str(), param.substr(0, param.rfind('/') + 1).c_str(), param.c_str());
    return;
  }
  std::ifstream in(path, std::ios::binary);
  size_t lines = 0;
  // Stops at two lines, so a long file is not read through. Binary mode keeps the "\r" of Windows
  // line ends, and a line of nothing else counts as empty: "a,b\r\n\r\n" gives 1 and the warning,
  // "a,b\r\n\r\n1,2\r\n" gives 2. A line of spaces counts as content.
  for (std::string line; lines < 2 && std::getline(in, line);)
    if (line.find_first_not_of('\r') != std::string::npos) ++lines;
  if (lines < 2)
    ROS_WARN("Data template [%s] has no data line after its header: every RECORD start will fail", path.c_str());
}

// A text setting as a warning shows it: its value, or that it is not set.
std::string shownValue(const std::string& value) { return value.empty() ? "is not set" : "is [" + value + "]"; }

// A directory setting is joined to file names as text: without its trailing "/" the names
// run into the directory's own.
void checkDirectory(const std::string& param, const std::string& dir) {
  // An empty directory passes without a warning: the file name is then the whole path. The test
  // also keeps back() from being called on an empty string.
  if (!dir.empty() && dir.back() != '/')
    ROS_WARN("Parameter [%s] is [%s] without a trailing \"/\": its files are looked up as [%s<name>]", param.c_str(),
             dir.c_str(), dir.c_str());
}

// Settings the recorder uses only at a later command are checked at start, so that a slip in
// the parameter file shows when the node starts, not at the first PLAY or RECORD. Each problem
// is a WARN; what happens at the command stays as it is.
void checkRecorderSettingsUsedLater(const std::string& node, const RecorderSettings& s, const robotData& robot) {
  // The comparison is exact, so "Dist" is reported as well. An empty mode is shown as "is not
  // set".
  if (robot.point_group_mode != "dist" && robot.point_group_mode != "time")
    ROS_WARN(
        "Parameter [%spoint_group_mode] %s, not \"dist\" or \"time\": the first PLAY will log "
        "\"Invalid Point Group Mode!\" and end the node",
        node.c_str(), shownValue(robot.point_group_mode).c_str());
  if (robot.planning_mode != "path" && robot.planning_mode != "joint")
    ROS_WARN(
        "Parameter [%splanning_mode] %s, not \"path\" or \"joint\": the first PLAY will log "
        "\"Invalid Plannning Mode!\" and end the node",
        node.c_str(), shownValue(robot.planning_mode).c_str());
  checkDirectory(node + "meta_dir", s.meta_dir_name);
  checkDirectory(node + "data_dir", s.data_dir_name);
  // Tested before the join, because with an empty name the path would be the bare directory and
  // the warning would point at the wrong setting.
  if (s.meta_template_name.empty())
    ROS_WARN("Parameter [%smeta_template] is not set: every RECORD start will fail", node.c_str());
  else
    checkMetaTemplate(node + "meta_template", s.meta_dir_name + s.meta_template_name);
  if (s.data_template_name.empty())
    ROS_WARN("Parameter [%sdata_template] is not set: every RECORD start will fail", node.c_str());
  else
    checkDataTemplate(node + "data_template", s.data_dir_name + s.data_template_name);
}

}  // namespace

// Only reports; the prefix is used as it stands. The readers call it after their keys have been
// read, so the keys in the message are those already looked up. An empty prefix returns early,
// before back() would be undefined.
void warnPrefixWithoutSlash(const std::string& param_name, const std::string& prefix) {
  if (prefix.empty() || prefix.back() == '/') return;
  ROS_WARN(
      "Parameter [%s] is [%s] without a trailing \"/\": the shared keys are read as [%sloop_rate], "
      "[%sINcommands] and so on",
      param_name.c_str(), prefix.c_str(), prefix.c_str(), prefix.c_str());
}

bool readRecorderSettings(ros::NodeHandle& nh, RecorderSettings& s, ROS_topics& topics, robotData& robot) {
  SettingsReader p(nh);
  const std::string node = "/velantor_ros_recorder/";
  s.param_ns = p.prefix(node + "parameter_ns");
  // A reference into the settings, so param_ns must keep its value while keys are still being
  // built from it.
  const std::string& ns = s.param_ns;
  const auto rate = p.read(ns + "loop_rate", s.loopRate, Policy::kRequired);
  const auto buffer = p.read(ns + "msg_buffer", s.msgBufferSize, Policy::kRequired);
  const auto move = p.read(ns + "min_nonzero_move", s.nonzero_move, Policy::kRequired);
  const TopicsFound t = readTextTopics(p, ns, topics);
  // The recorder's own loop rate wins over the shared one.
  const auto own_rate = p.read(node + "loop_rate", s.loopRate, Policy::kRequired);
  // The directories, templates and modes are not handed to require. checkRecorderSettingsUsedLater
  // looks at them near the end and only warns, so a wrong one does not make this function return
  // false there.
  p.read(node + "meta_dir", s.meta_dir_name, Policy::kOptional);
  p.read(node + "meta_template", s.meta_template_name, Policy::kOptional);
  p.read(node + "data_dir", s.data_dir_name, Policy::kOptional);
  p.read(node + "data_template", s.data_template_name, Policy::kOptional);
  p.read(node + "meta_ext", s.meta_ext, Policy::kOptional);
  p.read(node + "data_ext", s.data_ext, Policy::kOptional);
  p.read(node + "point_group_mode", robot.point_group_mode, Policy::kOptional);
  p.read(node + "planning_mode", robot.planning_mode, Policy::kOptional);
  p.read(ns + "robot_model_name", robot.robot_model_name, Policy::kOptional);
  const auto group = p.read(ns + "move_group_name", robot.move_group_name, Policy::kRequired);
  p.read(ns + "move_group_timeout", s.move_group_timeout, Policy::kOptionalStrict, Rule::positive());
  // Playback flags.
  p.read(node + "allow_partial_groups", s.allow_partial_groups, Policy::kOptionalStrict);
  p.read(node + "approach_move", s.approach_move, Policy::kOptionalStrict);
  p.read(node + "replay_outputs", s.replay_outputs, Policy::kOptionalStrict);
  p.read(node + "stop_during_motion", s.stop_during_motion, Policy::kOptionalStrict);
  p.read(node + "trajectory_colour", s.trajectory_colour, Policy::kOptionalStrict);

  // Both reads share s.loopRate as their target, so one check takes both records. With 50 under
  // the prefix and 20 under the node's name, the later read leaves 20, and that is the number
  // tested.
  p.require({rate, own_rate}, s.loopRate, Rule::positive());
  p.require(buffer, s.msgBufferSize, Rule::positive());
  // Zero is accepted as the smallest move, whereas the loop rate and the queue size must be above
  // zero.
  p.require(move, s.nonzero_move, Rule::atLeast(0.0));
  requireInTopics(p, t, topics);
  requireOutTopics(p, t, topics);
  p.require(group, robot.move_group_name);
  warnPrefixWithoutSlash(node + "parameter_ns", s.param_ns);
  // Has to follow the reads, since it puts the template paths together from the settings and opens
  // those files.
  checkRecorderSettingsUsedLater(node, s, robot);
  return p.ok();
}

bool readFollowerSettings(ros::NodeHandle& nh, FollowerSettings& s, ROS_topics& topics, robotData& robot) {
  SettingsReader p(nh);
  // The follower shares the relay's prefix: it has no prefix parameter of its own.
  s.param_ns = p.prefix("/velantor_ros_relay/parameter_ns");
  const std::string& ns = s.param_ns;
  const SharedFound shared = readShared(p, ns, s.loopRate, s.msgBufferSize, topics);
  // The three jog topics are read here and not in readShared, because the relay, which uses that
  // function too, does not read them.
  const auto delta_jog = p.read(ns + "OUTdelta_jog", topics.delta_jog, Policy::kRequired);
  const auto delta_joint_jog = p.read(ns + "OUTdelta_joint_jog", topics.delta_joint_jog, Policy::kRequired);
  const auto traj_jog = p.read(ns + "OUTtraj_jog", topics.traj_jog, Policy::kRequired);
  p.read(ns + "robot_model_name", robot.robot_model_name, Policy::kOptional);
  const auto group = p.read(ns + "move_group_name", robot.move_group_name, Policy::kRequired);
  // The follower's own settings are named in full, so a change of the shared prefix does not move
  // them.
  const auto jog = p.read("/velantor_ros_follower/jog_pub_rate", s.jogPubRate, Policy::kRequired);
  p.read("/velantor_ros_follower/max_joint_distance", s.max_joint_distance, Policy::kOptionalStrict, Rule::positive());
  p.read(ns + "move_group_timeout", s.move_group_timeout, Policy::kOptionalStrict, Rule::positive());

  requireRateAndBuffer(p, shared, s.loopRate, s.msgBufferSize);
  p.require(jog, s.jogPubRate, Rule::positive());
  // The OUT text topics are read but not used by the follower.
  requireInTopics(p, shared.topics, topics);
  p.require(delta_jog, topics.delta_jog);
  p.require(delta_joint_jog, topics.delta_joint_jog);
  p.require(traj_jog, topics.traj_jog);
  p.require(group, robot.move_group_name);
  warnPrefixWithoutSlash("/velantor_ros_relay/parameter_ns", s.param_ns);
  return p.ok();
}

bool readRelaySettings(ros::NodeHandle& nh, RelaySettings& s, ROS_topics& topics, MQTT_topics& mqtt) {
  SettingsReader p(nh);
  const std::string node = "/velantor_ros_relay/";
  s.param_ns = p.prefix(node + "parameter_ns");
  const std::string& ns = s.param_ns;
  const SharedFound shared = readShared(p, ns, s.loopRate, s.msgBufferSize, topics);
  // The MQTT names and the broker address belong to the relay's own name, while the ROS topics
  // come from the prefix. Changing parameter_ns therefore switches only the ROS side.
  const auto in_state = p.read(node + "mqtt_INstate", mqtt.MQTTstateSub, Policy::kRequired);
  const auto in_commands = p.read(node + "mqtt_INcommands", mqtt.MQTTcommandSub, Policy::kRequired);
  const auto in_coordinates = p.read(node + "mqtt_INcoordinates", mqtt.MQTTcoordSub, Policy::kRequired);
  const auto out_state = p.read(node + "mqtt_OUTstate", mqtt.MQTTstatePub, Policy::kRequired);
  const auto out_commands = p.read(node + "mqtt_OUTcommands", mqtt.MQTTcommandPub, Policy::kRequired);
  const auto out_coordinates = p.read(node + "mqtt_OUTcoordinates", mqtt.MQTTcoordPub, Policy::kRequired);
  const auto host = p.read(node + "mqtt_host", mqtt.mqttHost, Policy::kRequired);
  // Starts outside the accepted range, so a value that was never filled in cannot be mistaken for
  // level 0.
  int qos = -1;
  const auto have_qos = p.read(node + "mqtt_qos", qos, Policy::kRequired);

  requireRateAndBuffer(p, shared, s.loopRate, s.msgBufferSize);
  // MQTT defines three delivery levels: 0 at most once, 1 at least once, 2 exactly once.
  p.require(have_qos, qos, Rule::range(0, 2));
  // Keeps the starting -1 out of the caller's structure. The copy depends on the read and not on
  // the range check, so the return value decides whether the field may be used.
  if (have_qos.read()) mqtt.mqttQoS = qos;
  requireInTopics(p, shared.topics, topics);
  requireOutTopics(p, shared.topics, topics);
  p.require(in_commands, mqtt.MQTTcommandSub);
  p.require(in_coordinates, mqtt.MQTTcoordSub);
  p.require(in_state, mqtt.MQTTstateSub);
  p.require(out_commands, mqtt.MQTTcommandPub);
  p.require(out_coordinates, mqtt.MQTTcoordPub);
  p.require(out_state, mqtt.MQTTstatePub);
  p.require(host, mqtt.mqttHost, Rule::nonEmpty("a broker address (tcp://host:port or ssl://host:port)"));
  warnPrefixWithoutSlash(node + "parameter_ns", s.param_ns);
  return p.ok();
}

bool readMoveGroupTimeout(double* seconds) {
  // The private handle resolves names under the node itself: in a node called /mover the key
  // becomes /mover/move_group_timeout. ros::init must have run before a handle is built, and
  // seconds must not be null, as it is written unconditionally.
  const ros::NodeHandle nh("~");
  SettingsReader p(nh);
  *seconds = kDefaultMoveGroupTimeout;
  // Named in full in the refusal: the node's private namespace.
  p.read(nh.resolveName("move_group_timeout"), *seconds, Policy::kOptionalStrict, Rule::positive());
  return p.ok();
}

bool readFeedbackSettings(ros::NodeHandle& nh, FeedbackSettings& s, ROS_topics& topics, robotData& robot) {
  SettingsReader p(nh);
  const std::string node = "/velantor_ros_feedback/";
  // The OUT topics as the relay reads them: under the relay's prefix.
  s.param_ns = p.prefix("/velantor_ros_relay/parameter_ns");
  const std::string& ns = s.param_ns;
  // Read one by one, because readTextTopics would also read the three IN topics as required, and
  // this node does not use them.
  const auto commands = p.read(ns + "OUTcommands", topics.commandPub, Policy::kRequired);
  const auto coordinates = p.read(ns + "OUTcoordinates", topics.coordPub, Policy::kRequired);
  const auto state = p.read(ns + "OUTstate", topics.statePub, Policy::kRequired);
  // Set before the read for a parameter that is absent, and again after it for one that is present
  // but empty. The other nodes require a group name; this one falls back to the default.
  robot.move_group_name = kDefaultFeedbackGroup;
  p.read(ns + "move_group_name", robot.move_group_name, Policy::kOptional);
  if (robot.move_group_name.empty()) robot.move_group_name = kDefaultFeedbackGroup;
  p.read(node + "feedback_rate", s.feedback_rate, Policy::kOptional, Rule::positive());
  p.read(node + "joint_state_timeout", s.joint_state_timeout, Policy::kOptional, Rule::positive());
  p.read(node + "node_check_period", s.node_check_period, Policy::kOptional, Rule::positive());
  p.require(commands, topics.commandPub);
  p.require(coordinates, topics.coordPub);
  p.require(state, topics.statePub);
  warnPrefixWithoutSlash("/velantor_ros_relay/parameter_ns", s.param_ns);
  return p.ok();
}

namespace {
// Runs in signal context, so it must do no more than set the shutdown request. The actual shutdown
// follows later in normal program flow.
void onTerminate(int) { ros::requestShutdown(); }
}  // namespace

// roscpp handles SIGINT by itself but not SIGTERM, which would otherwise kill the process without
// a shutdown. endOnSignals also claims SIGTERM and waits for motions under way, so whichever of
// the two is called last decides.
void endOnSigterm() { std::signal(SIGTERM, onTerminate); }

void setPackageLoggerLevel(ros::console::levels::Level level) {
  // A level that the console configuration file gives the package logger wins.
  if (consoleConfigSetsLevel(ROSCONSOLE_DEFAULT_NAME)) return;
  // ROS log statements remember whether they are enabled. The notification makes those already
  // reached look at the new level, and it is needed only if the level was set.
  if (ros::console::set_logger_level(ROSCONSOLE_DEFAULT_NAME, level)) ros::console::notifyLoggerLevelsChanged();
}

}  // namespace velantor
