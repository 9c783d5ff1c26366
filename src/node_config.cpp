#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>
#include <ros/console.h>
#include <ros/node_handle.h>
#include <velantor_ros/console_config.h>
#include <velantor_ros/node_config.h>

namespace velantor {

std::string ParamReader::readPrefix(const std::string& abs_name) {
  std::string prefix;
  nh_.getParam(abs_name, prefix);
  return prefix;
}

bool ParamReader::readText(const std::string& name, std::string& dest) { return nh_.getParam(name, dest); }
bool ParamReader::readInt(const std::string& name, int& dest) { return nh_.getParam(name, dest); }
bool ParamReader::readDouble(const std::string& name, double& dest) { return nh_.getParam(name, dest); }

void ParamReader::refuse(const std::vector<std::string>& names, bool present, double value, const std::string& rule) {
  std::ostringstream msg;
  if (!present) {
    msg << "Missing parameter: [" << names.front() << "]";
    for (size_t i = 1; i < names.size(); ++i) msg << " (or [" << names[i] << "])";
    msg << "; it has no default, set it to " << rule;
  } else {
    msg << "Invalid parameter: [" << names.front() << "] = " << value << "; it must be " << rule;
  }
  errors_.push_back(msg.str());
  ROS_ERROR("%s", msg.str().c_str());
}

void ParamReader::requirePositive(const std::vector<std::string>& names, bool present, double value) {
  if (!present || !(value > 0)) refuse(names, present, value, "a positive number");
}

void ParamReader::requireAtLeast(const std::vector<std::string>& names, bool present, double value, double lo) {
  if (!present || !(value >= lo)) refuse(names, present, value, "a number >= " + std::to_string(lo));
}

void ParamReader::requireRange(const std::vector<std::string>& names, bool present, double value, double lo,
                               double hi) {
  if (!present || !(value >= lo && value <= hi)) {
    std::ostringstream r;
    r << "a number from " << lo << " to " << hi;
    refuse(names, present, value, r.str());
  }
}

void ParamReader::requireText(const std::string& name, const std::string& value, const std::string& rule) {
  if (value.empty()) refuse({name}, false, 0, rule);
}

void ParamReader::readOptionalPositive(const std::string& name, double& dest, double fallback) {
  if (!nh_.hasParam(name)) {
    dest = fallback;
    return;
  }
  double value = 0.0;
  if (nh_.getParam(name, value) && value > 0) {
    dest = value;
    return;
  }
  std::ostringstream msg;
  msg << "Invalid parameter: [" << name << "]";
  if (nh_.getParam(name, value)) msg << " = " << value;
  msg << "; it must be a positive number (or be left out for " << fallback << ")";
  errors_.push_back(msg.str());
  ROS_ERROR("%s", msg.str().c_str());
}

void ParamReader::readOptionalBool(const std::string& name, bool& dest) {
  if (!nh_.hasParam(name)) return;
  bool value = dest;
  if (nh_.getParam(name, value)) {
    dest = value;
    return;
  }
  const std::string msg = "Invalid parameter: [" + name + "]; it must be true or false (or be left out for " +
                          (dest ? "true" : "false") + ")";
  errors_.push_back(msg);
  ROS_ERROR("%s", msg.c_str());
}

namespace {

// The six text topics under the node's parameter prefix, shared by all three nodes.
void readTextTopics(ParamReader& p, const std::string& ns, ROS_topics& topics) {
  p.readText(ns + "INstate", topics.stateSub);
  p.readText(ns + "INcommands", topics.commandSub);
  p.readText(ns + "INcoordinates", topics.coordSub);
  p.readText(ns + "OUTstate", topics.statePub);
  p.readText(ns + "OUTcommands", topics.commandPub);
  p.readText(ns + "OUTcoordinates", topics.coordPub);
}

void requireInTopics(ParamReader& p, const std::string& ns, const ROS_topics& topics) {
  p.requireText(ns + "INcommands", topics.commandSub);
  p.requireText(ns + "INcoordinates", topics.coordSub);
  p.requireText(ns + "INstate", topics.stateSub);
}

void requireOutTopics(ParamReader& p, const std::string& ns, const ROS_topics& topics) {
  p.requireText(ns + "OUTcommands", topics.commandPub);
  p.requireText(ns + "OUTcoordinates", topics.coordPub);
  p.requireText(ns + "OUTstate", topics.statePub);
}

// Why a file cannot be read, for a start-up warning; "" when it can.
std::string unreadable(const std::string& path) {
  std::error_code ec;
  const std::filesystem::file_status st = std::filesystem::status(path, ec);
  if (st.type() == std::filesystem::file_type::not_found) return "does not exist";
  if (st.type() == std::filesystem::file_type::directory) return "is a directory";
  std::ifstream in(path);
  return in.good() ? "" : "cannot be read";
}

// The meta template must hold every key the recorder sets: the metadata at the start of a
// recording, the counts at its stop.
void checkMetaTemplate(const std::string& param, const std::string& path) {
  const std::string problem = unreadable(path);
  if (!problem.empty()) {
    ROS_WARN("Meta template [%s] %s (parameters [%smeta_dir] and [%s]): every RECORD start will fail", path.c_str(),
             problem.c_str(), param.substr(0, param.rfind('/') + 1).c_str(), param.c_str());
    return;
  }
  std::ifstream in(path);
  nlohmann::json meta;
  try {
    meta = nlohmann::json::parse(in);
  } catch (const nlohmann::json::exception& e) {
    ROS_WARN("Meta template [%s] is not JSON (%s): every RECORD start will fail", path.c_str(), e.what());
    return;
  }
  if (!meta.is_object()) {
    ROS_WARN("Meta template [%s] is not a JSON object: every RECORD start will fail", path.c_str());
    return;
  }
  std::string missing;
  for (const char* key : {"name", "code", "ds", "dt", "n_point", "n_digital", "n_analog"}) {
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
  for (std::string line; lines < 2 && std::getline(in, line);)
    if (line.find_first_not_of("\r") != std::string::npos) ++lines;
  if (lines < 2)
    ROS_WARN("Data template [%s] has no data line after its header: every RECORD start will fail", path.c_str());
}

// A text setting as a warning shows it: its value, or that it is not set.
std::string shownValue(const std::string& value) { return value.empty() ? "is not set" : "is [" + value + "]"; }

// A directory setting is joined to file names as text: without its trailing "/" the names
// run into the directory's own.
void checkDirectory(const std::string& param, const std::string& dir) {
  if (!dir.empty() && dir.back() != '/')
    ROS_WARN("Parameter [%s] is [%s] without a trailing \"/\": its files are looked up as [%s<name>]", param.c_str(),
             dir.c_str(), dir.c_str());
}

// Settings the recorder uses only at a later command are checked at start, so that a slip in
// the parameter file shows when the node starts, not at the first PLAY or RECORD. Each problem
// is a WARN; what happens at the command stays as it is.
void checkRecorderSettingsUsedLater(const std::string& node, const RecorderSettings& s, const robotData& robot) {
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

void warnPrefixWithoutSlash(const std::string& param_name, const std::string& prefix) {
  if (prefix.empty() || prefix.back() == '/') return;
  ROS_WARN(
      "Parameter [%s] is [%s] without a trailing \"/\": the shared keys are read as [%sloop_rate], "
      "[%sINcommands] and so on",
      param_name.c_str(), prefix.c_str(), prefix.c_str(), prefix.c_str());
}

bool readRecorderSettings(ros::NodeHandle& nh, RecorderSettings& s, ROS_topics& topics, robotData& robot) {
  ParamReader p(nh);
  const std::string node = "/velantor_ros_recorder/";
  s.param_ns = p.readPrefix(node + "parameter_ns");
  const std::string& ns = s.param_ns;
  bool have_rate = p.readInt(ns + "loop_rate", s.loopRate);
  const bool have_buffer = p.readInt(ns + "msg_buffer", s.msgBufferSize);
  const bool have_move = p.readDouble(ns + "min_nonzero_move", s.nonzero_move);
  readTextTopics(p, ns, topics);
  // The recorder's own loop rate wins over the shared one.
  have_rate = p.readInt(node + "loop_rate", s.loopRate) || have_rate;
  p.readText(node + "meta_dir", s.meta_dir_name);
  p.readText(node + "meta_template", s.meta_template_name);
  p.readText(node + "data_dir", s.data_dir_name);
  p.readText(node + "data_template", s.data_template_name);
  p.readText(node + "meta_ext", s.meta_ext);
  p.readText(node + "data_ext", s.data_ext);
  p.readText(node + "point_group_mode", robot.point_group_mode);
  p.readText(node + "planning_mode", robot.planning_mode);
  p.readText(ns + "robot_model_name", robot.robot_model_name);
  p.readText(ns + "move_group_name", robot.move_group_name);
  p.readOptionalPositive(ns + "move_group_timeout", s.move_group_timeout, kDefaultMoveGroupTimeout);
  // Playback flags, optional.
  p.readOptionalBool(node + "allow_partial_groups", s.allow_partial_groups);
  p.readOptionalBool(node + "approach_move", s.approach_move);
  p.readOptionalBool(node + "replay_outputs", s.replay_outputs);
  p.readOptionalBool(node + "stop_during_motion", s.stop_during_motion);

  p.requirePositive({ns + "loop_rate", node + "loop_rate"}, have_rate, s.loopRate);
  p.requirePositive({ns + "msg_buffer"}, have_buffer, s.msgBufferSize);
  p.requireAtLeast({ns + "min_nonzero_move"}, have_move, s.nonzero_move, 0.0);
  requireInTopics(p, ns, topics);
  requireOutTopics(p, ns, topics);
  p.requireText(ns + "move_group_name", robot.move_group_name);
  warnPrefixWithoutSlash(node + "parameter_ns", s.param_ns);
  checkRecorderSettingsUsedLater(node, s, robot);
  return p.ok();
}

bool readFollowerSettings(ros::NodeHandle& nh, FollowerSettings& s, ROS_topics& topics, robotData& robot) {
  ParamReader p(nh);
  // The follower shares the relay's prefix: it has no prefix parameter of its own.
  s.param_ns = p.readPrefix("/velantor_ros_relay/parameter_ns");
  const std::string& ns = s.param_ns;
  const bool have_rate = p.readInt(ns + "loop_rate", s.loopRate);
  const bool have_buffer = p.readInt(ns + "msg_buffer", s.msgBufferSize);
  readTextTopics(p, ns, topics);
  p.readText(ns + "OUTdelta_jog", topics.delta_jog);
  p.readText(ns + "OUTdelta_joint_jog", topics.delta_joint_jog);
  p.readText(ns + "OUTtraj_jog", topics.traj_jog);
  p.readText(ns + "robot_model_name", robot.robot_model_name);
  p.readText(ns + "move_group_name", robot.move_group_name);
  const bool have_jog = p.readInt("/velantor_ros_follower/jog_pub_rate", s.jogPubRate);
  // Optional, but a value that is set must be usable.
  const std::string max_distance = "/velantor_ros_follower/max_joint_distance";
  const bool set_max_distance = nh.hasParam(max_distance);
  const bool have_max_distance = p.readDouble(max_distance, s.max_joint_distance);
  p.readOptionalPositive(ns + "move_group_timeout", s.move_group_timeout, kDefaultMoveGroupTimeout);

  p.requirePositive({ns + "loop_rate"}, have_rate, s.loopRate);
  p.requirePositive({ns + "msg_buffer"}, have_buffer, s.msgBufferSize);
  p.requirePositive({"/velantor_ros_follower/jog_pub_rate"}, have_jog, s.jogPubRate);
  if (set_max_distance)
    p.requirePositive({max_distance}, true, have_max_distance ? s.max_joint_distance : std::nan(""));
  // The OUT text topics are read but not used by the follower.
  requireInTopics(p, ns, topics);
  p.requireText(ns + "OUTdelta_jog", topics.delta_jog);
  p.requireText(ns + "OUTdelta_joint_jog", topics.delta_joint_jog);
  p.requireText(ns + "OUTtraj_jog", topics.traj_jog);
  p.requireText(ns + "move_group_name", robot.move_group_name);
  warnPrefixWithoutSlash("/velantor_ros_relay/parameter_ns", s.param_ns);
  return p.ok();
}

bool readRelaySettings(ros::NodeHandle& nh, RelaySettings& s, ROS_topics& topics, MQTT_topics& mqtt) {
  ParamReader p(nh);
  const std::string node = "/velantor_ros_relay/";
  s.param_ns = p.readPrefix(node + "parameter_ns");
  const std::string& ns = s.param_ns;
  const bool have_rate = p.readInt(ns + "loop_rate", s.loopRate);
  const bool have_buffer = p.readInt(ns + "msg_buffer", s.msgBufferSize);
  readTextTopics(p, ns, topics);
  p.readText(node + "mqtt_INstate", mqtt.MQTTstateSub);
  p.readText(node + "mqtt_INcommands", mqtt.MQTTcommandSub);
  p.readText(node + "mqtt_INcoordinates", mqtt.MQTTcoordSub);
  p.readText(node + "mqtt_OUTstate", mqtt.MQTTstatePub);
  p.readText(node + "mqtt_OUTcommands", mqtt.MQTTcommandPub);
  p.readText(node + "mqtt_OUTcoordinates", mqtt.MQTTcoordPub);
  p.readText(node + "mqtt_host", mqtt.mqttHost);
  int qos = -1;
  const bool have_qos = p.readInt(node + "mqtt_qos", qos);
  if (have_qos) mqtt.mqttQoS = qos;

  p.requirePositive({ns + "loop_rate"}, have_rate, s.loopRate);
  p.requirePositive({ns + "msg_buffer"}, have_buffer, s.msgBufferSize);
  p.requireRange({node + "mqtt_qos"}, have_qos, qos, 0, 2);
  requireInTopics(p, ns, topics);
  requireOutTopics(p, ns, topics);
  p.requireText(node + "mqtt_INcommands", mqtt.MQTTcommandSub);
  p.requireText(node + "mqtt_INcoordinates", mqtt.MQTTcoordSub);
  p.requireText(node + "mqtt_INstate", mqtt.MQTTstateSub);
  p.requireText(node + "mqtt_OUTcommands", mqtt.MQTTcommandPub);
  p.requireText(node + "mqtt_OUTcoordinates", mqtt.MQTTcoordPub);
  p.requireText(node + "mqtt_OUTstate", mqtt.MQTTstatePub);
  p.requireText(node + "mqtt_host", mqtt.mqttHost, "a broker address (tcp://host:port or ssl://host:port)");
  warnPrefixWithoutSlash(node + "parameter_ns", s.param_ns);
  return p.ok();
}

bool readMoveGroupTimeout(double* seconds) {
  ros::NodeHandle nh;
  ParamReader p(nh);
  p.readOptionalPositive(ros::NodeHandle("~").resolveName("move_group_timeout"), *seconds, kDefaultMoveGroupTimeout);
  return p.ok();
}

void setPackageLoggerLevel(ros::console::levels::Level level) {
  // A level that the console configuration file gives the package logger wins.
  if (consoleConfigSetsLevel(ROSCONSOLE_DEFAULT_NAME)) return;
  if (ros::console::set_logger_level(ROSCONSOLE_DEFAULT_NAME, level)) ros::console::notifyLoggerLevelsChanged();
}

}  // namespace velantor
