// Shared core of the velantor nodes: the plain records that hold each node's state, the
// conversions from panel payloads to ROS messages and the axis locks. Nothing here needs the
// motion-planning stack: the records that hold its objects, and the joint jump check, are in
// motion_records.h.
//
// The records are value types owned by each node's main; callbacks get pointers to them.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <geometry_msgs/PoseStamped.h>
#include <geometry_msgs/Twist.h>
#include <geometry_msgs/TwistStamped.h>
#include <nlohmann/json_fwd.hpp>
#include <trajectory_msgs/JointTrajectory.h>

namespace ros {
class Publisher;
}

namespace velantor {

// Text key to a publisher owned by the node's main (not owned here).
typedef std::map<std::string, ros::Publisher*> publisherMap;

// MQTT side of the relay: "Sub" topics are read from the broker, "Pub" topics written to it.
struct MQTT_topics {
  std::string MQTTcommandPub;
  std::string MQTTcoordPub;
  std::string MQTTstatePub;
  std::string MQTTcommandSub;
  std::string MQTTcoordSub;
  std::string MQTTstateSub;
  std::string mqttHost;
  int32_t mqttQoS = 0;  // always set from configuration before use
};

// ROS topic names: "Pub" are the outbound (OUT) topics, "Sub" the inbound (IN) topics.
struct ROS_topics {
  std::string commandPub;
  std::string coordPub;
  std::string statePub;
  std::string commandSub;
  std::string coordSub;
  std::string stateSub;
  std::string delta_jog;
  std::string delta_joint_jog;
  std::string traj_jog;
};

// Auxiliary digital and analog I/O states, each list in ascending byte-wise name order.
struct auxData {
  std::vector<std::pair<std::string, bool>> digital;
  std::vector<std::pair<std::string, uint16_t>> analog;
};

// One registered path point.
struct pointRecord {
  geometry_msgs::TwistStamped point;
  uint64_t pointNumber = 0;
  double dS = 0.0;
  auxData pointAux;
};

// Mode flags of a node.
struct internalState {
  bool isFileOpen;
  bool isPlaying;
  bool isRecording;
  bool isRealtime;
  bool isRunning;
};

// Latest target position, intake flags and axis locks.
struct positionData {
  geometry_msgs::TwistStamped twist;
  trajectory_msgs::JointTrajectory joint;
  bool waitIK = false;
  bool isFirst = false;
  bool isNew = false;
  bool isJoint = false;
  bool isTwist = false;
  bool isVel = false;
  bool isPos = false;
  bool lockX = false;
  bool lockY = false;
  bool lockZ = false;
  bool lockRX = false;
  bool lockRY = false;
  bool lockRZ = false;
};

// The names of the robot configuration, as the parameters give them: the first fields of
// robotData (motion_records.h), which adds the model objects of the motion-planning stack.
struct RobotNames {
  std::string robot_model_name;
  std::string move_group_name;
  std::string base_frame;
  std::string point_group_mode;
  std::string planning_mode;
};

// The flags a node starts with: nothing open, playing, recording or following; running.
inline internalState initialInternalState() { return internalState{false, false, false, false, true}; }

// The header sequence counters of the coordinate conversions, one per message kind: each
// starts at 0 with the node, counts every conversion (one that fails on a member too) and
// wraps at 2^32. Part of the intake record that the node's main owns.
struct ConversionCounters {
  uint32_t twist = 0;  // next header.seq of jstr2Twist
  uint32_t joint = 0;  // next header.seq of jstr2Joint
};

// Stamped twist from a JSON object with numeric "x", "y", "z", "rx", "ry", "rz", stamped now,
// with the next twist sequence number of counters.
// Throws nlohmann::json::exception when a member is missing or not a finite number.
geometry_msgs::TwistStamped jstr2Twist(nlohmann::json cval, ConversionCounters* counters);

// One-point joint trajectory from a JSON object with numeric "J1" to "J6", stamped now, with
// the next joint sequence number of counters.
trajectory_msgs::JointTrajectory jstr2Joint(nlohmann::json cval, ConversionCounters* counters);

// Reads the six boolean lock members "lx" .. "lrz" into the lock flags of pos, in that order.
void getLockInfo(positionData* pos, nlohmann::json lock);

// twtNew with every locked component taken from twtMem; the header is always twtNew's.
geometry_msgs::TwistStamped lockTwistPose(geometry_msgs::TwistStamped twtNew, const geometry_msgs::TwistStamped& twtMem,
                                          const positionData& pos);

// Pose target at the twist's position with the fixed tool orientation (tool pointing down).
geometry_msgs::PoseStamped twist2Pose(const geometry_msgs::TwistStamped& twt);

// Euclidean distance of the linear parts.
double e3dist(const geometry_msgs::Twist& p1, const geometry_msgs::Twist& p2);

double rad2deg(double ang);

}  // namespace velantor
