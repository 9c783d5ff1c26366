// Two-stage parameter lookup against a real parameter server.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <ros/ros.h>
#include <velantor_ros/node_config.h>
#include <velantor_ros/relay/relay.h>

#include "velantor_log_capture.h"

using namespace velantor;

namespace {
// The lines of one level logged while read runs.
template <typename Read>
std::vector<std::string> linesOf(ros::console::levels::Level level, Read read) {
  // The capture must exist before read runs, and its scope ends with this function, so lines
  // logged earlier or later do not mix in. The order of the lines is kept, which the exact vector
  // comparisons in the tests below rely on.
  velantor::test::LogCapture cap;
  read();
  std::vector<std::string> out;
  for (const auto& l : cap.lines)
    if (l.first == level) out.push_back(l.second);
  return out;
}
template <typename Read>
std::vector<std::string> errorsOf(Read read) {
  return linesOf(ros::console::levels::Error, read);
}
template <typename Read>
std::vector<std::string> warningsOf(Read read) {
  return linesOf(ros::console::levels::Warn, read);
}

// The parameter server outlives each test and each table row, so both begin here. Everything is
// deleted except names beginning with one of the four prefixes: rfind(prefix, 0) looks at position
// 0 only, so a name such as /roslaunch/uris stays while /cell/loop_rate goes. Parameters of other
// nodes on the same server go too.
void clearAll() {
  std::vector<std::string> names;
  ros::param::getParamNames(names);
  for (const auto& n : names)
    if (n.rfind("/run_id", 0) != 0 && n.rfind("/rosdistro", 0) != 0 && n.rfind("/rosversion", 0) != 0 &&
        n.rfind("/roslaunch", 0) != 0)
      ros::param::del(n);
}

// Writes a sound set of shared keys by plain concatenation: "/cell/" gives /cell/loop_rate,
// "/cell" gives /cellloop_rate. The relay's MQTT names go to a fixed path whatever the prefix is.
// The parameter_ns entries, jog_pub_rate and mqtt_qos are not set here, so a test that needs them
// adds them itself.
void setShared(const std::string& prefix) {
  ros::param::set(prefix + "loop_rate", 10);
  ros::param::set(prefix + "msg_buffer", 20);
  ros::param::set(prefix + "min_nonzero_move", 0.005);
  // The value is built from the key and a fixed "/cell/", not from the prefix, so the topic names
  // stay the same when a test stores the keys under another prefix.
  for (const char* key :
       {"INcoordinates", "INstate", "OUTcommands", "OUTcoordinates", "OUTstate", "OUTdelta_jog", "OUTdelta_joint_jog"})
    ros::param::set(prefix + key, "/cell/" + std::string(key));
  // These values differ from their key names, so a check on them shows that the stored text was
  // read and not a name put together from prefix and key.
  ros::param::set(prefix + "INcommands", std::string("/cell/in/commands"));
  ros::param::set(prefix + "OUTtraj_jog", std::string("/cell/out/traj"));
  ros::param::set(prefix + "move_group_name", std::string("manipulator"));
  for (const char* key : {"mqtt_INcommands", "mqtt_INcoordinates", "mqtt_INstate", "mqtt_OUTcommands",
                          "mqtt_OUTcoordinates", "mqtt_OUTstate"})
    ros::param::set(std::string("/velantor_ros_relay/") + key, std::string("cell/") + key);
  ros::param::set("/velantor_ros_relay/mqtt_host", std::string("tcp://127.0.0.1:1883"));
}
}  // namespace

TEST(ConfigLookup, PrefixWithSlashReadsKeysBelowIt) {
  clearAll();
  // First stage of the lookup: the node's own path holds only the prefix. The second stage appends
  // each shared key to it, so "/cell/" and "loop_rate" give /cell/loop_rate.
  ros::param::set("/velantor_ros_recorder/parameter_ns", std::string("/cell/"));
  setShared("/cell/");
  ros::NodeHandle nh;
  velantor::RecorderSettings s;
  ROS_topics t;
  robotData r;
  EXPECT_TRUE(velantor::readRecorderSettings(nh, s, t, r));
  EXPECT_EQ(s.param_ns, "/cell/");
  EXPECT_EQ(s.loopRate, 10);
  EXPECT_EQ(s.msgBufferSize, 20);
  EXPECT_DOUBLE_EQ(s.nonzero_move, 0.005);
  EXPECT_EQ(t.commandSub, "/cell/in/commands");
  EXPECT_EQ(r.move_group_name, "manipulator");
  EXPECT_EQ(t.coordSub, "/cell/INcoordinates");
}

TEST(ConfigLookup, PrefixWithoutSlashIsPlainConcatenation) {
  clearAll();
  ros::param::set("/velantor_ros_recorder/parameter_ns", std::string("/cell"));
  // Decoys: a complete set below /cell/ that a reader adding the slash by itself would find. It
  // would then return 10 for the loop rate instead of the 33 stored under /cellloop_rate.
  setShared("/cell/");
  // Only the three numbers exist under the joined names. The topic and group names do not, which
  // is why the read as a whole is refused although the loop rate is still filled in.
  ros::param::set("/cellloop_rate", 33);
  ros::param::set("/cellmsg_buffer", 5);
  ros::param::set("/cellmin_nonzero_move", 0.1);
  ros::NodeHandle nh;
  velantor::RecorderSettings s;
  ROS_topics t;
  robotData r;
  EXPECT_FALSE(velantor::readRecorderSettings(nh, s, t, r));  // no /cellINcommands and the like
  EXPECT_EQ(s.loopRate, 33);
  EXPECT_TRUE(t.commandSub.empty());  // absent text settings stay empty
}

TEST(ConfigLookup, RecorderOwnLoopRateWins) {
  clearAll();
  ros::param::set("/velantor_ros_recorder/parameter_ns", std::string("/cell/"));
  setShared("/cell/");
  // The shared rate is 10 at this point, so reading 50 shows which of the two keys takes
  // precedence.
  ros::param::set("/velantor_ros_recorder/loop_rate", 50);
  ros::NodeHandle nh;
  velantor::RecorderSettings s;
  ROS_topics t;
  robotData r;
  EXPECT_TRUE(velantor::readRecorderSettings(nh, s, t, r));
  EXPECT_EQ(s.loopRate, 50);
  // Only the recorder's own loop rate present is enough.
  ros::param::del("/cell/loop_rate");
  // A fresh object, so that the 50 checked below cannot be left over from the first read.
  velantor::RecorderSettings s2;
  EXPECT_TRUE(velantor::readRecorderSettings(nh, s2, t, r));
  EXPECT_EQ(s2.loopRate, 50);
}

TEST(ConfigLookup, FollowerAndRelayShareTheRelayPrefix) {
  clearAll();
  ros::param::set("/velantor_ros_relay/parameter_ns", std::string("/cell/"));
  ros::param::set("/velantor_ros_follower/parameter_ns",
                  std::string("/elsewhere/"));  // not a parameter of the follower
  // Nothing is stored below /elsewhere/, so a follower that took its prefix from its own path
  // would find none of the required keys and the read would fail.
  setShared("/cell/");
  ros::param::set("/velantor_ros_follower/jog_pub_rate", 20);
  ros::param::set("/velantor_ros_relay/mqtt_qos", 0);
  ros::NodeHandle nh;
  velantor::FollowerSettings f;
  ROS_topics ft;
  robotData r;
  EXPECT_TRUE(velantor::readFollowerSettings(nh, f, ft, r));
  EXPECT_EQ(f.param_ns, "/cell/");
  EXPECT_EQ(f.jogPubRate, 20);
  EXPECT_EQ(ft.traj_jog, "/cell/out/traj");
  // The relay reads into topic structs of its own. Comparing its command topic with the follower's
  // then shows that both arrived at the same shared key independently.
  velantor::RelaySettings rs;
  ROS_topics rt;
  MQTT_topics mt;
  EXPECT_TRUE(velantor::readRelaySettings(nh, rs, rt, mt));
  EXPECT_EQ(rt.commandSub, ft.commandSub);
  EXPECT_EQ(mt.mqttQoS, 0);  // QoS 0 is a valid setting
}

TEST(ConfigLookup, MissingOrInvalidNumbersAreRefusedByName) {
  clearAll();
  ros::param::set("/velantor_ros_relay/parameter_ns", std::string("/cell/"));
  setShared("/cell/");
  ros::param::del("/cell/msg_buffer");
  // The two node-specific values lie just outside what is accepted: a rate has to be above 0, and
  // QoS ends at 2.
  ros::param::set("/velantor_ros_follower/jog_pub_rate", 0);
  ros::param::set("/velantor_ros_relay/mqtt_qos", 3);
  ros::param::set("/cell/loop_rate", std::string("fast"));  // of another type: refused as such
  ros::NodeHandle nh;
  // Both readers run under one capture, so a shared key that is wrong is reported once by each.
  // The count further down also shows that a reader goes on after its first problem and reports
  // the rest.
  const std::vector<std::string> errors = errorsOf([&] {
    velantor::FollowerSettings f;
    ROS_topics t;
    robotData r;
    EXPECT_FALSE(velantor::readFollowerSettings(nh, f, t, r));
    velantor::RelaySettings rs;
    MQTT_topics mt;
    EXPECT_FALSE(velantor::readRelaySettings(nh, rs, t, mt));
  });
  // Searches for the bracketed name anywhere in a line, so this test does not depend on the
  // wording around it; the next test compares complete messages.
  auto has = [&](const std::string& s) {
    for (const auto& l : errors)
      if (l.find(s) != std::string::npos) return true;
    return false;
  };
  EXPECT_TRUE(has("[/cell/msg_buffer]"));
  EXPECT_TRUE(has("[/cell/loop_rate]"));
  EXPECT_TRUE(has("[/velantor_ros_follower/jog_pub_rate]"));
  EXPECT_TRUE(has("[/velantor_ros_relay/mqtt_qos]"));
  EXPECT_EQ(errors.size(), 6u);  // follower: loop, buffer, jog; relay: loop, buffer, qos
}

// A required number of another type is named as such, by the name it was read under; an absent
// one is still missing. A floating-point value where an integer belongs is a number (rounded).
TEST(ConfigLookup, RequiredNumbersOfAnotherTypeAreNamedAsSuch) {
  enum class Node { kRecorder, kFollower, kRelay };
  // One deviation from a sound configuration and the complete list of ERROR lines it has to cause.
  // An empty list means that the read must succeed.
  struct Case {
    const char* what;
    Node node;
    std::vector<std::pair<std::string, XmlRpc::XmlRpcValue>> set;  // TypeInvalid: deleted
    std::vector<std::string> errors;
  };
  // A default-constructed XmlRpcValue has no type and valid() is false for it. The loop below then
  // deletes the key and sets nothing in its place.
  const XmlRpc::XmlRpcValue absent;
  XmlRpc::XmlRpcValue list;
  // Assigning to an index turns the untyped value into an array, which is how a list parameter
  // looks to the reader.
  list[0] = 10;
  const std::string rec = "/velantor_ros_recorder/";
  // The fifth row gives the shared loop rate as text and the recorder's own as 50, and expects no
  // error: the shared key does not matter once the own one is usable. The row above it is the
  // reverse, where a bad own rate is refused although a good shared one of 10 exists.
  const std::vector<Case> cases = {
      {"a quoted queue size",
       Node::kRecorder,
       {{"/cell/msg_buffer", XmlRpc::XmlRpcValue("20")}},
       {"Invalid parameter: [/cell/msg_buffer] must be a number, not a string; set it to a positive number"}},
      {"a flag for the minimum move",
       Node::kRecorder,
       {{"/cell/min_nonzero_move", XmlRpc::XmlRpcValue(true)}},
       {"Invalid parameter: [/cell/min_nonzero_move] must be a number, not a boolean; set it to at least 0"}},
      {"a list for the loop rate",
       Node::kRecorder,
       {{"/cell/loop_rate", list}},
       {"Invalid parameter: [/cell/loop_rate] must be a number, not a list; set it to a positive number"}},
      {"the recorder's own loop rate of another type",
       Node::kRecorder,
       {{rec + "loop_rate", XmlRpc::XmlRpcValue("50")}},
       {"Invalid parameter: [/velantor_ros_recorder/loop_rate] must be a number, not a string; set it to a "
        "positive number"}},
      {"the shared loop rate of another type under the recorder's own",
       Node::kRecorder,
       {{"/cell/loop_rate", XmlRpc::XmlRpcValue("fast")}, {rec + "loop_rate", XmlRpc::XmlRpcValue(50)}},
       {}},
      {"an absent queue size",
       Node::kRecorder,
       {{"/cell/msg_buffer", absent}},
       {"Missing parameter: [/cell/msg_buffer]; it has no default, set it to a positive number"}},
      {"a fraction for an integer", Node::kFollower, {{"/cell/loop_rate", XmlRpc::XmlRpcValue(9.6)}}, {}},
      {"a quoted jog rate",
       Node::kFollower,
       {{"/velantor_ros_follower/jog_pub_rate", XmlRpc::XmlRpcValue("20")}},
       {"Invalid parameter: [/velantor_ros_follower/jog_pub_rate] must be a number, not a string; set it to a "
        "positive number"}},
      {"a quoted QoS",
       Node::kRelay,
       {{"/velantor_ros_relay/mqtt_qos", XmlRpc::XmlRpcValue("1")}},
       {"Invalid parameter: [/velantor_ros_relay/mqtt_qos] must be a number, not a string; set it to a number from "
        "0 to 2"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each row starts from the full sound configuration for all three nodes, so the errors
    // collected come from that row's own change and not from the row before it.
    clearAll();
    ros::param::set(rec + "parameter_ns", std::string("/cell/"));
    ros::param::set("/velantor_ros_relay/parameter_ns", std::string("/cell/"));
    ros::param::set("/velantor_ros_follower/jog_pub_rate", 20);
    ros::param::set("/velantor_ros_relay/mqtt_qos", 1);
    setShared("/cell/");
    for (const auto& p : c.set) {
      // Deleting first covers both kinds of entry: an untyped value ends here as an absent key, a
      // typed one is written anew in the next step.
      ros::param::del(p.first);
      if (p.second.valid()) ros::param::set(p.first, p.second);
    }
    ros::NodeHandle nh;
    ROS_topics t;
    robotData r;
    MQTT_topics mt;
    velantor::RecorderSettings rec_s;
    velantor::FollowerSettings fol_s;
    velantor::RelaySettings rel_s;
    bool ok = false;
    const std::vector<std::string> errors = errorsOf([&] {
      switch (c.node) {
        case Node::kRecorder: ok = velantor::readRecorderSettings(nh, rec_s, t, r); break;
        case Node::kFollower: ok = velantor::readFollowerSettings(nh, fol_s, t, r); break;
        case Node::kRelay: ok = velantor::readRelaySettings(nh, rel_s, t, mt); break;
      }
    });
    // The whole vector is compared, so an additional line, a missing one or another order fails as
    // well as a different text.
    EXPECT_EQ(errors, c.errors);
    EXPECT_EQ(ok, c.errors.empty());
    if (!c.errors.empty()) continue;
    // The accepted rows share this one check, so a new row without errors has to end at 50 for the
    // recorder or 10 for the follower. The follower's row stores 9.6: rounding gives 10, cutting
    // off the fraction would give 9.
    EXPECT_EQ(c.node == Node::kRecorder ? rec_s.loopRate : fol_s.loopRate,
              c.node == Node::kRecorder ? 50 : 10);  // the recorder's own; 9.6 rounded
  }
}

TEST(ConfigLookup, EmptyTopicAndGroupNamesAreRefusedByName) {
  clearAll();
  ros::param::set("/velantor_ros_relay/parameter_ns", std::string("/cell/"));
  setShared("/cell/");
  for (const char* key : {"INcoordinates", "INstate", "OUTdelta_jog", "OUTdelta_joint_jog"})
    ros::param::del(std::string("/cell/") + key);
  // The follower's own rate is valid here, so that no error about a number joins the four about
  // names.
  ros::param::set("/velantor_ros_follower/jog_pub_rate", 20);
  ros::NodeHandle nh;
  const std::vector<std::string> errors = errorsOf([&] {
    velantor::FollowerSettings f;
    ROS_topics t;
    robotData r;
    EXPECT_FALSE(velantor::readFollowerSettings(nh, f, t, r));
  });
  // The order is part of the expectation, as the vectors are compared element by element. Each
  // absent name gets its own line, so one start shows an operator all the names to fill in.
  const std::vector<std::string> expected = {
      "Missing parameter: [/cell/INcoordinates]; it has no default, set it to a name",
      "Missing parameter: [/cell/INstate]; it has no default, set it to a name",
      "Missing parameter: [/cell/OUTdelta_jog]; it has no default, set it to a name",
      "Missing parameter: [/cell/OUTdelta_joint_jog]; it has no default, set it to a name",
  };
  EXPECT_EQ(errors, expected);
}

// The wait for move_group is optional: 10 s when absent, the given seconds, or refused by name
// when it is not a positive number, for the recorder and the follower alike.
TEST(ConfigLookup, MoveGroupTimeoutIsOptionalButMustBePositive) {
  // The seconds are compared only for accepted rows; in refused rows the 0.0 is a filler.
  struct Case {
    const char* what;
    XmlRpc::XmlRpcValue value;  // TypeInvalid: absent
    bool accepted;
    double seconds;
  };
  // The whole number 3 is stored as an integer and has to arrive as 3.0, so both numeric types are
  // accepted. Zero is refused with the negative value, since the wait must be above 0.
  const std::vector<Case> cases = {
      {"absent", XmlRpc::XmlRpcValue(), true, 10.0},        {"seconds", XmlRpc::XmlRpcValue(2.5), true, 2.5},
      {"whole seconds", XmlRpc::XmlRpcValue(3), true, 3.0}, {"zero", XmlRpc::XmlRpcValue(0.0), false, 0.0},
      {"negative", XmlRpc::XmlRpcValue(-1.0), false, 0.0},  {"text", XmlRpc::XmlRpcValue("soon"), false, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    clearAll();
    ros::param::set("/velantor_ros_recorder/parameter_ns", std::string("/cell/"));
    ros::param::set("/velantor_ros_relay/parameter_ns", std::string("/cell/"));
    ros::param::set("/velantor_ros_follower/jog_pub_rate", 20);
    setShared("/cell/");
    // One key under the common prefix serves both readers, which is why each row expects the same
    // outcome twice. For the untyped value nothing is set, and clearAll has already removed what
    // the previous row stored.
    if (c.value.valid()) ros::param::set("/cell/move_group_timeout", c.value);
    ros::NodeHandle nh;
    velantor::RecorderSettings rs;
    velantor::FollowerSettings fs;
    ROS_topics t;
    robotData r;
    bool recorder = false, follower = false;
    const std::vector<std::string> errors = errorsOf([&] {
      recorder = velantor::readRecorderSettings(nh, rs, t, r);
      follower = velantor::readFollowerSettings(nh, fs, t, r);
    });
    EXPECT_EQ(recorder, c.accepted);
    EXPECT_EQ(follower, c.accepted);
    if (c.accepted) {
      EXPECT_DOUBLE_EQ(rs.move_group_timeout, c.seconds);
      EXPECT_DOUBLE_EQ(fs.move_group_timeout, c.seconds);
      EXPECT_TRUE(errors.empty());
    } else {
      // One error from the recorder and one from the follower. Only the start of each line is
      // compared, because the rest of the message differs between a wrong type and a number out of
      // range.
      ASSERT_EQ(errors.size(), 2u);
      for (const auto& e : errors) EXPECT_EQ(e.rfind("Invalid parameter: [/cell/move_group_timeout]", 0), 0u) << e;
    }
  }
}

// Settings that only a later command uses are checked at start: each problem is one WARN that
// names it, and the node still starts.
TEST(ConfigLookup, SettingsUsedLaterAreCheckedAtStart) {
  // mkdtemp replaces the six X characters in place, so it needs the writable buffer that data()
  // gives on a non-const string. After the call dirTemplate holds the name of the new directory.
  std::string dirTemplate = (std::filesystem::temp_directory_path() / "velantor_config_XXXXXX").string();
  ASSERT_NE(mkdtemp(dirTemplate.data()), nullptr);
  // The slash belongs to the value: directory and file name are joined as they stand, and one of
  // the rows below takes it away on purpose.
  const std::string dir = dirTemplate + "/";
  // The temporary stream is destroyed at the end of the statement, which flushes and closes the
  // file before a reader opens it. Truncating lets a row's altered template be replaced by the
  // sound one.
  auto write = [&](const std::string& name, const std::string& text) {
    std::ofstream(dir + name, std::ios::trunc) << text;
  };
  // Holds every key the check asks for, the three counts included. The row without counts keeps
  // n_digital and leaves out n_point and n_analog, and the warning has to name just those two.
  const std::string meta = R"({"name":"","code":"","ds":0,"dt":0,"n_point":0,"n_digital":0,"n_analog":0})";
  const std::string data = "N,X,Y,Z,RX,RY,RZ,DT,DS\nN0,0,0,0,0,0,0,0,0\n";
  const std::string rec = "/velantor_ros_recorder/";
  // The change is applied on top of a sound configuration, and the warnings are the complete list
  // it must lead to, in order.
  struct Case {
    const char* what;
    std::function<void()> change;
    std::vector<std::string> warnings;
  };
  // The row without a data line has a header followed by a blank line with a carriage return, so
  // such a line must not count as data. In the last row the directory loses its slash, so the name
  // becomes <dir>data_template.csv: that gives two warnings, one for the slash and one for the
  // file not found. The meta directory keeps its slash there and adds none.
  const std::vector<Case> cases = {
      {"a sound configuration", [] {}, {}},
      {"prefix without its slash",
       [&] {
         ros::param::set(rec + "parameter_ns", std::string("/cell"));
         // The keys are stored again under the joined names, so the required settings are found
         // and the missing slash is the only thing left to warn about.
         setShared("/cell");
       },
       {"Parameter [/velantor_ros_recorder/parameter_ns] is [/cell] without a trailing \"/\": the shared keys are "
        "read as [/cellloop_rate], [/cellINcommands] and so on"}},
      {"unknown grouping",
       [&] { ros::param::set(rec + "point_group_mode", std::string("distance")); },
       {"Parameter [/velantor_ros_recorder/point_group_mode] is [distance], not \"dist\" or \"time\": the first "
        "PLAY will log \"Invalid Point Group Mode!\" and end the node"}},
      {"no planning mode",
       [&] { ros::param::del(rec + "planning_mode"); },
       {"Parameter [/velantor_ros_recorder/planning_mode] is not set, not \"path\" or \"joint\": the first PLAY "
        "will log \"Invalid Plannning Mode!\" and end the node"}},
      {"no meta template",
       [&] { ros::param::set(rec + "meta_template", std::string("none.json")); },
       {"Meta template [" + dir +
        "none.json] does not exist (parameters [/velantor_ros_recorder/meta_dir] and "
        "[/velantor_ros_recorder/meta_template]): every RECORD start will fail"}},
      {"meta template without counts",
       [&] { write("meta_template.json", R"({"name":"","code":"","ds":0,"dt":0,"n_digital":0})"); },
       {"Meta template [" + dir +
        "meta_template.json] lacks the keys [n_point, n_analog]: a recording cannot be "
        "started or saved with it"}},
      {"data template without a data line",
       [&] { write("data_template.csv", "N,X,Y,Z,RX,RY,RZ,DT,DS\r\n\r\n"); },
       {"Data template [" + dir +
        "data_template.csv] has no data line after its header: every RECORD start will "
        "fail"}},
      {"data directory without its slash",
       [&] { ros::param::set(rec + "data_dir", dir.substr(0, dir.size() - 1)); },
       {"Parameter [/velantor_ros_recorder/data_dir] is [" + dir.substr(0, dir.size() - 1) +
            "] without a trailing \"/\": its files are looked up as [" + dir.substr(0, dir.size() - 1) + "<name>]",
        "Data template [" + dir.substr(0, dir.size() - 1) +
            "data_template.csv] does not exist (parameters "
            "[/velantor_ros_recorder/data_dir] and [/velantor_ros_recorder/data_template]): every RECORD start will "
            "fail"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    clearAll();
    // Both templates are written again for each row, because some rows overwrite one of them with
    // a deficient text.
    write("meta_template.json", meta);
    write("data_template.csv", data);
    ros::param::set(rec + "parameter_ns", std::string("/cell/"));
    setShared("/cell/");
    for (const char* key : {"meta_dir", "data_dir"}) ros::param::set(rec + key, dir);
    ros::param::set(rec + "meta_template", std::string("meta_template.json"));
    ros::param::set(rec + "data_template", std::string("data_template.csv"));
    ros::param::set(rec + "point_group_mode", std::string("dist"));
    ros::param::set(rec + "planning_mode", std::string("path"));
    // Has to come after the sound values are set, as it overrides or deletes some of them, and
    // before the read.
    c.change();
    ros::NodeHandle nh;
    velantor::test::LogCapture cap;
    velantor::RecorderSettings s;
    ROS_topics t;
    robotData r;
    velantor::readRecorderSettings(nh, s, t, r);
    std::vector<std::string> warnings;
    for (const auto& l : cap.lines)
      if (l.first == ros::console::levels::Warn) warnings.push_back(l.second);
    EXPECT_EQ(warnings, c.warnings);
  }
  std::filesystem::remove_all(dirTemplate);

  // The follower and the relay read the relay's prefix: each says when it lacks its slash.
  clearAll();
  // The keys are stored under the same prefix without a slash, so both reads succeed and the
  // warning alone marks the configuration as doubtful.
  ros::param::set("/velantor_ros_relay/parameter_ns", std::string("/cell"));
  setShared("/cell");
  ros::param::set("/velantor_ros_follower/jog_pub_rate", 20);
  ros::param::set("/velantor_ros_relay/mqtt_qos", 1);
  ros::NodeHandle nh;
  velantor::test::LogCapture cap;
  velantor::FollowerSettings f;
  velantor::RelaySettings rs;
  ROS_topics t;
  robotData r;
  MQTT_topics mt;
  EXPECT_TRUE(velantor::readFollowerSettings(nh, f, t, r));
  EXPECT_TRUE(velantor::readRelaySettings(nh, rs, t, mt));
  // Counts only lines that begin with this warning, whatever else is logged at that level: one
  // from the follower and one from the relay make 2.
  size_t warned = 0;
  for (const auto& l : cap.lines)
    if (l.first == ros::console::levels::Warn &&
        l.second.rfind("Parameter [/velantor_ros_relay/parameter_ns] is [/cell] without a trailing \"/\"", 0) == 0)
      ++warned;
  EXPECT_EQ(warned, 2u);
}

// The recorder's playback flags are optional booleans: their defaults when absent (partial
// groups stop playback, the approach move is on, taught outputs are not replayed), the value when
// set, refused by name otherwise.
TEST(ConfigLookup, PlaybackFlagsAreOptionalBooleans) {
  // The three booleans after accepted are the values the settings must hold after the read, in
  // refused rows too.
  struct Case {
    const char* what;
    XmlRpc::XmlRpcValue partial, approach, outputs;  // TypeInvalid: absent
    bool accepted, allowPartial, approach_move, replay_outputs;
    const char* refused;  // the parameter named by the ERROR
  };
  const XmlRpc::XmlRpcValue absent;
  // The second row sets each flag to the opposite of its default, so a flag that was ignored would
  // show. The last two rows give 0 and 1: numbers are not taken as booleans. In the refused rows
  // each flag is expected at its default, the rejected one included.
  const std::vector<Case> cases = {
      {"absent", absent, absent, absent, true, false, true, false, nullptr},
      {"set", XmlRpc::XmlRpcValue(true), XmlRpc::XmlRpcValue(false), XmlRpc::XmlRpcValue(true), true, true, false, true,
       nullptr},
      {"partial as text", XmlRpc::XmlRpcValue("yes"), absent, absent, false, false, true, false,
       "/velantor_ros_recorder/allow_partial_groups"},
      {"approach as a number", absent, XmlRpc::XmlRpcValue(0), absent, false, false, true, false,
       "/velantor_ros_recorder/approach_move"},
      {"outputs as a number", absent, absent, XmlRpc::XmlRpcValue(1), false, false, true, false,
       "/velantor_ros_recorder/replay_outputs"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    clearAll();
    ros::param::set("/velantor_ros_recorder/parameter_ns", std::string("/cell/"));
    setShared("/cell/");
    if (c.partial.valid()) ros::param::set("/velantor_ros_recorder/allow_partial_groups", c.partial);
    if (c.approach.valid()) ros::param::set("/velantor_ros_recorder/approach_move", c.approach);
    if (c.outputs.valid()) ros::param::set("/velantor_ros_recorder/replay_outputs", c.outputs);
    ros::NodeHandle nh;
    velantor::RecorderSettings s;
    ROS_topics t;
    robotData r;
    bool ok = false;
    const std::vector<std::string> errors = errorsOf([&] { ok = velantor::readRecorderSettings(nh, s, t, r); });
    EXPECT_EQ(ok, c.accepted);
    // Checked before looking at refusal: a value that was rejected must not have reached the
    // settings.
    EXPECT_EQ(s.allow_partial_groups, c.allowPartial);
    EXPECT_EQ(s.approach_move, c.approach_move);
    EXPECT_EQ(s.replay_outputs, c.replay_outputs);
    if (c.refused) {
      ASSERT_EQ(errors.size(), 1u);
      // Only the beginning is compared, and it contains the parameter name, so the error has to
      // point at the flag that this row got wrong.
      EXPECT_EQ(errors[0].rfind("Invalid parameter: [" + std::string(c.refused) + "]; it must be true or false", 0), 0u)
          << errors[0];
    } else {
      EXPECT_TRUE(errors.empty());
    }
  }
}

// The broker's address is required like the relay's topic names: absent, or of another type,
// the relay refuses to start and names it.
TEST(ConfigLookup, RelayRefusesAMissingBrokerAddressByName) {
  struct Case {
    const char* what;
    XmlRpc::XmlRpcValue host;  // TypeInvalid: absent
    bool accepted;
  };
  // The first three rows share one message: a number and an empty text are treated as if no
  // address had been given.
  const std::vector<Case> cases = {
      {"absent", XmlRpc::XmlRpcValue(), false},
      {"a number", XmlRpc::XmlRpcValue(1883), false},
      {"empty", XmlRpc::XmlRpcValue(""), false},
      {"an address", XmlRpc::XmlRpcValue("tcp://10.0.0.5:1883"), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    clearAll();
    ros::param::set("/velantor_ros_relay/parameter_ns", std::string("/cell/"));
    setShared("/cell/");
    ros::param::set("/velantor_ros_relay/mqtt_qos", 1);
    // setShared has stored a usable address, so it must be removed first; otherwise the absent row
    // would be accepted.
    ros::param::del("/velantor_ros_relay/mqtt_host");
    if (c.host.valid()) ros::param::set("/velantor_ros_relay/mqtt_host", c.host);
    ros::NodeHandle nh;
    velantor::RelaySettings rs;
    ROS_topics t;
    MQTT_topics mt;
    bool ok = false;
    const std::vector<std::string> errors = errorsOf([&] { ok = velantor::readRelaySettings(nh, rs, t, mt); });
    EXPECT_EQ(ok, c.accepted);
    if (c.accepted) {
      EXPECT_TRUE(errors.empty());
      EXPECT_EQ(mt.mqttHost, "tcp://10.0.0.5:1883");
    } else {
      const std::vector<std::string> refused = {
          "Missing parameter: [/velantor_ros_relay/mqtt_host]; it has no default, set it to a broker address "
          "(tcp://host:port or ssl://host:port)"};
      EXPECT_EQ(errors, refused);
    }
  }
}

// The relay's optional settings: absent, each keeps its default in silence; given a value of
// another type, it keeps its default and a WARN names the setting, the type and the default (a
// password's value is never shown); a value of the right type is used.
TEST(ConfigLookup, RelayOptionsOfAnotherTypeKeepTheirDefaultAndSaySo) {
  // These options are read from the relay's own path and not through parameter_ns, so the rows
  // below need neither a prefix nor the shared keys.
  const std::string node = "/velantor_ros_relay/";
  using velantor::relay::RelayOptions;
  // The check receives the options after the read, so each row can look at the fields it is about.
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, XmlRpc::XmlRpcValue>> params;
    std::vector<std::string> warnings;
    std::function<void(const RelayOptions&)> check;
  };
  const int msgBuffer = 20;
  // Rebuilds the values expected when nothing is set, for a message buffer of 20. The client's
  // buffer is at least three times that, so 60 unless its built-in default is larger, and the
  // publisher queue is the larger of 20 and kBurstQueue. Calling the lambda at once lets the
  // result be const.
  const RelayOptions defaults = [&] {
    RelayOptions d;
    d.client.max_buffered_messages = std::max(d.client.max_buffered_messages, 3 * msgBuffer);
    d.ros_publisher_queue = std::max(msgBuffer, velantor::relay::kBurstQueue);
    d.ros_publisher_queue_bytes = velantor::relay::kQueueBytes;
    d.ros_subscriber_wait = velantor::relay::kSubscriberWait;
    return d;
  }();
  // Used for the row with nothing set and for the row with wrong types, since both must end with
  // the same options. The password is not compared here, because the environment variable is set
  // while all rows run.
  auto allDefaults = [&](const RelayOptions& o) {
    EXPECT_EQ(o.client.max_buffered_messages, defaults.client.max_buffered_messages);
    EXPECT_EQ(o.client.connect_timeout, defaults.client.connect_timeout);
    EXPECT_EQ(o.ros_publisher_queue, defaults.ros_publisher_queue);
    EXPECT_EQ(o.ros_publisher_queue_bytes, defaults.ros_publisher_queue_bytes);
    EXPECT_DOUBLE_EQ(o.ros_subscriber_wait, defaults.ros_subscriber_wait);
    EXPECT_EQ(o.client.reconnect, defaults.client.reconnect);
    EXPECT_EQ(o.client.user, "");
    EXPECT_EQ(o.client.ca_file, "");
    EXPECT_EQ(o.client.status_topic, "");  // no availability messages
    EXPECT_EQ(o.client.keep_alive, 60);
  };
  const std::vector<Case> cases = {
      {"all absent", {}, {}, allDefaults},
      {"wrong types",
       {{"mqtt_connect_timeout", XmlRpc::XmlRpcValue("ten")},
        {"ros_subscriber_wait", XmlRpc::XmlRpcValue(true)},
        {"ros_publisher_queue",
         [] {
           // The table entry needs an expression, so the list is built in a lambda that is called
           // on the spot.
           XmlRpc::XmlRpcValue list;
           list[0] = 1;
           return list;
         }()},
        {"mqtt_reconnect", XmlRpc::XmlRpcValue("yes")},
        {"mqtt_user", XmlRpc::XmlRpcValue(42)},
        {"mqtt_ca_file", XmlRpc::XmlRpcValue(0.5)},
        {"mqtt_status_topic", XmlRpc::XmlRpcValue(7)}},
       {"Parameter [/velantor_ros_relay/mqtt_connect_timeout] is a string, not an integer: the default 10 is used",
        "Parameter [/velantor_ros_relay/ros_publisher_queue] is a list, not an integer: the default 100000 is used",
        "Parameter [/velantor_ros_relay/ros_subscriber_wait] is a boolean, not a number: the default 5 is used",
        "Parameter [/velantor_ros_relay/mqtt_user] is an integer, not a string: the default (none) is used",
        // NOLINTNEXTLINE(bugprone-suspicious-missing-comma): one message, split over two lines
        "Parameter [/velantor_ros_relay/mqtt_ca_file] is a floating-point number, not a string: the default (none) "
        "is used",
        "Parameter [/velantor_ros_relay/mqtt_reconnect] is a string, not true or false: the default false is used",
        "Parameter [/velantor_ros_relay/mqtt_status_topic] is an integer, not a string: the default (none) is used"},
       allDefaults},
      {"a password of another type: the environment's is used, the value is not shown",
       {{"mqtt_user", XmlRpc::XmlRpcValue("cell")}, {"mqtt_password", XmlRpc::XmlRpcValue(987654)}},
       {"Parameter [/velantor_ros_relay/mqtt_password] is an integer, not a string: the default (none) is used"},
       [](const RelayOptions& o) {
         EXPECT_EQ(o.client.user, "cell");
         // The warning speaks of the default (none) for the parameter, yet the password in use is
         // the one from the environment: a parameter of the wrong type counts as not set and
         // leaves the variable in force.
         EXPECT_EQ(o.client.password, "from the environment");
       }},
      {"right types, a fraction rounded for an integer",
       {{"mqtt_max_buffered", XmlRpc::XmlRpcValue(2.7)},
        {"mqtt_connect_timeout", XmlRpc::XmlRpcValue(3)},
        {"ros_subscriber_wait", XmlRpc::XmlRpcValue(0)},
        {"mqtt_reconnect", XmlRpc::XmlRpcValue(true)},
        {"mqtt_status_topic", XmlRpc::XmlRpcValue("cell/robot/availability")}},
       {},
       [](const RelayOptions& o) {
         EXPECT_EQ(o.client.status_topic, "cell/robot/availability");
         // 2.7 is rounded to 3. It also stays 3 although the message buffer of 20 would give at
         // least 60 by default, so an explicit value is not raised.
         EXPECT_EQ(o.client.max_buffered_messages, 3);
         EXPECT_EQ(o.client.connect_timeout, 3);
         // An integer is accepted for this floating-point setting, and 0 is a valid wait, unlike
         // the timeouts and rates in other tests, which must be positive.
         EXPECT_DOUBLE_EQ(o.ros_subscriber_wait, 0.0);
         EXPECT_TRUE(o.client.reconnect);
       }},
  };
  // Set before the first row and left in place for all of them; the last argument overwrites a
  // value inherited from the shell, so the expected text does not depend on where the test is run.
  setenv(velantor::relay::kPasswordEnv, "from the environment", 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    clearAll();
    for (const auto& p : c.params) ros::param::set(node + p.first, p.second);
    ros::NodeHandle nh;
    RelayOptions opts;
    bool ok = false;
    const std::vector<std::string> warnings =
        warningsOf([&] { ok = velantor::relay::readRelayOptions(nh, msgBuffer, opts); });
    // True in every row: an option of another type leads to a warning and a default, not to a
    // refused start.
    EXPECT_TRUE(ok);
    EXPECT_EQ(warnings, c.warnings);
    // The number stands for a password given with the wrong type. It must not show up in any line,
    // not even in the warning about its type.
    for (const auto& w : warnings) EXPECT_EQ(w.find("987654"), std::string::npos) << w;
    c.check(opts);
  }
  // The environment belongs to the whole process, so the variable is removed for the tests that
  // follow.
  unsetenv(velantor::relay::kPasswordEnv);
}

// The availability topic is one the relay publishes on: a wildcard (which would make the broker
// refuse every connection, whose will names it) is refused by name at start.
TEST(ConfigLookup, RelayRefusesAnAvailabilityTopicWithAWildcard) {
  // One topic for each wildcard character, one at the end and one in the middle.
  for (const char* topic : {"cell/robot/#", "cell/+/availability"}) {
    SCOPED_TRACE(topic);
    clearAll();
    ros::param::set("/velantor_ros_relay/mqtt_status_topic", std::string(topic));
    ros::NodeHandle nh;
    velantor::relay::RelayOptions opts;
    // Starts as true, so the refusal checked below has to come from the reader itself.
    bool ok = true;
    const std::vector<std::string> errors = errorsOf([&] { ok = velantor::relay::readRelayOptions(nh, 20, opts); });
    EXPECT_FALSE(ok);
    EXPECT_EQ(errors,
              std::vector<std::string>{"Parameter [/velantor_ros_relay/mqtt_status_topic] is [" + std::string(topic) +
                                       "]: a topic to publish on, without the wildcards + and #"});
  }
}

// The feedback node's OUT topics are required under the relay's prefix; its own numbers are
// optional and must be positive, and one of another type keeps its default with a WARN.
TEST(ConfigLookup, FeedbackSettingsUnderTheRelaysPrefixAndItsOwnPath) {
  // The three numbers and the group are compared only in accepted rows; refused rows fill them
  // with 0 and an empty text.
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, XmlRpc::XmlRpcValue>> params;  // set after the shared keys
    std::vector<std::string> drop;                                    // shared keys taken away
    bool accepted;
    std::vector<std::string> lines;  // ERRORs when refused, WARNs otherwise
    double rate, timeout, period;
    const char* group;
  };
  const std::string node = "/velantor_ros_feedback/";
  // The first row drops move_group_name, since the shared set stores "manipulator" as well: only
  // without the key does that result show the reader's own default. The row with two values that
  // are not positive expects both errors, so the check does not stop at the first one.
  const std::vector<Case> cases = {
      {"defaults", {}, {"move_group_name"}, true, {}, 10.0, 1.0, 0.5, "manipulator"},
      {"set",
       {{node + "feedback_rate", XmlRpc::XmlRpcValue(25)},
        {node + "joint_state_timeout", XmlRpc::XmlRpcValue(0.25)},
        {node + "node_check_period", XmlRpc::XmlRpcValue(2)},
        {"/cell/move_group_name", XmlRpc::XmlRpcValue("arm")}},
       {},
       true,
       {},
       25.0,
       0.25,
       2.0,
       "arm"},
      {"another type",
       {{node + "feedback_rate", XmlRpc::XmlRpcValue("fast")}},
       {},
       true,
       {"Parameter [/velantor_ros_feedback/feedback_rate] is a string, not a number: the default 10 is used"},
       10.0,
       1.0,
       0.5,
       "manipulator"},
      {"not positive",
       {{node + "feedback_rate", XmlRpc::XmlRpcValue(0)}, {node + "node_check_period", XmlRpc::XmlRpcValue(-1.0)}},
       {},
       false,
       {"Parameter [/velantor_ros_feedback/feedback_rate] must be a positive number, got 0",
        "Parameter [/velantor_ros_feedback/node_check_period] must be a positive number, got -1"},
       0,
       0,
       0,
       ""},
      {"an OUT topic missing",
       {},
       {"OUTstate"},
       false,
       {"Missing parameter: [/cell/OUTstate]; it has no default, set it to a name"},
       0,
       0,
       0,
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    clearAll();
    ros::param::set("/velantor_ros_relay/parameter_ns", std::string("/cell/"));
    setShared("/cell/");
    // Shared keys are taken away first and the row's own parameters set afterwards, so a row could
    // also replace a key it has dropped.
    for (const auto& d : c.drop) ros::param::del("/cell/" + d);
    for (const auto& p : c.params) ros::param::set(p.first, p.second);
    ros::NodeHandle nh;
    velantor::FeedbackSettings fs;
    ROS_topics t;
    robotData r;
    bool ok = false;
    // Warnings and errors are gathered from a single read, which linesOf cannot do as it returns
    // one level per run. The inner block ends the capture before the expectations.
    std::vector<std::string> warnings, errors;
    {
      velantor::test::LogCapture cap;
      ok = velantor::readFeedbackSettings(nh, fs, t, r);
      for (const auto& l : cap.lines) {
        if (l.first == ros::console::levels::Warn) warnings.push_back(l.second);
        if (l.first == ros::console::levels::Error) errors.push_back(l.second);
      }
    }
    EXPECT_EQ(ok, c.accepted);
    // A refused row states its errors, an accepted one its warnings. For accepted rows the absence
    // of errors is checked separately below.
    EXPECT_EQ(c.accepted ? warnings : errors, c.lines);
    if (!c.accepted) continue;
    EXPECT_TRUE(errors.empty());
    EXPECT_EQ(t.commandPub, "/cell/OUTcommands");
    EXPECT_EQ(t.coordPub, "/cell/OUTcoordinates");
    EXPECT_EQ(t.statePub, "/cell/OUTstate");
    EXPECT_EQ(r.move_group_name, c.group);
    EXPECT_DOUBLE_EQ(fs.feedback_rate, c.rate);
    EXPECT_DOUBLE_EQ(fs.joint_state_timeout, c.timeout);
    EXPECT_DOUBLE_EQ(fs.node_check_period, c.period);
  }
}

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  ros::init(argc, argv, "config_probe");
  // Keeps the node running between tests: each test creates and destroys its own handles, and
  // without this one roscpp would shut the node down when the first test's last handle goes.
  ros::NodeHandle nh;
  return RUN_ALL_TESTS();
}
