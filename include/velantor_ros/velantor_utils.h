// Shared core of the velantor nodes: the plain records that hold each node's state, the
// conversions from panel payloads to ROS messages, the axis locks and the joint jump check.
//
// The records are value types owned by each node's main; callbacks get pointers to them.
// Everything is in namespace velantor: code that uses the names unqualified brings them in
// with `using namespace velantor;` (each node's main does, inside main).
//
// The motion-planning types that robotData, rvizData and checkJointJump name are only declared
// here, in the form the motion-planning headers declare them (the robot model and state and
// the visual tools by std::shared_ptr, the trajectory message by boost::shared_ptr), so that
// the records can be created, copied and destroyed without those headers and the core links no
// motion layer. Code that works on the objects includes their headers (the nodes that move the
// arm: motion_records.h); the repeated declarations agree with them.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <boost/shared_ptr.hpp>
#include <geometry_msgs/PoseStamped.h>
#include <geometry_msgs/Twist.h>
#include <geometry_msgs/TwistStamped.h>
#include <nlohmann/json_fwd.hpp>
#include <trajectory_msgs/JointTrajectory.h>

namespace ros {
class Publisher;
}

namespace moveit {
namespace core {
class JointModelGroup;
class RobotModel;
class RobotState;
typedef std::shared_ptr<RobotModel> RobotModelPtr;
typedef std::shared_ptr<const RobotModel> RobotModelConstPtr;
typedef std::shared_ptr<RobotState> RobotStatePtr;
typedef std::shared_ptr<const RobotState> RobotStateConstPtr;
}  // namespace core
}  // namespace moveit

namespace moveit_visual_tools {
class MoveItVisualTools;
typedef std::shared_ptr<MoveItVisualTools> MoveItVisualToolsPtr;
typedef std::shared_ptr<const MoveItVisualTools> MoveItVisualToolsConstPtr;
}  // namespace moveit_visual_tools

namespace moveit_msgs {
template <class ContainerAllocator>
struct RobotTrajectory_;
typedef ::moveit_msgs::RobotTrajectory_<std::allocator<void>> RobotTrajectory;
typedef boost::shared_ptr<::moveit_msgs::RobotTrajectory> RobotTrajectoryPtr;
typedef boost::shared_ptr<::moveit_msgs::RobotTrajectory const> RobotTrajectoryConstPtr;
}  // namespace moveit_msgs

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

// Robot model and planning configuration: the configured names, then the model, the node's own
// robot state and the planning group's joints.
struct robotData {
  std::string robot_model_name;
  std::string move_group_name;
  std::string base_frame;
  std::string point_group_mode;
  std::string planning_mode;
  const moveit::core::JointModelGroup* joint_modelGroup = nullptr;  // owned by the robot model
  moveit::core::RobotModelConstPtr kine_model;
  moveit::core::RobotStatePtr kine_state;
  std::vector<std::string> joint_names;
};

// RViz drawing tools of the recorder.
struct rvizData {
  moveit_visual_tools::MoveItVisualToolsPtr vtools;
};

// The flags a node starts with: nothing open, playing, recording or following; running.
inline internalState initialInternalState() { return internalState{false, false, false, false, true}; }

// Stamped twist from a JSON object with numeric "x", "y", "z", "rx", "ry", "rz", stamped now.
// Its header.seq is the next value of this function's own counter: 0 at the first call in the
// process, one more on every call (one that fails on a member too), wrapping at 2^32.
// Throws nlohmann::json::exception when a member is missing or not a finite number.
geometry_msgs::TwistStamped jstr2Twist(nlohmann::json cval);

// One-point joint trajectory from a JSON object with numeric "J1" to "J6", stamped now, with
// the next value of this function's own counter as header.seq (counted as in jstr2Twist and
// independently of it).
trajectory_msgs::JointTrajectory jstr2Joint(nlohmann::json cval);

// The header sequence counters of a node's coordinate intake, one per message kind: each
// starts at 0 with the record, counts every conversion (one that fails on a member too) and
// wraps at 2^32. The node's main owns it, so that each intake numbers its own messages.
struct ConversionCounters {
  uint32_t twist = 0;  // next header.seq of jstr2Twist
  uint32_t joint = 0;  // next header.seq of jstr2Joint
};

// The same conversions, numbered by the counters of the given record instead.
geometry_msgs::TwistStamped jstr2Twist(nlohmann::json cval, ConversionCounters* counters);
trajectory_msgs::JointTrajectory jstr2Joint(nlohmann::json cval, ConversionCounters* counters);

// Reads the six boolean lock members "lx" .. "lrz" into the lock flags of pos, in that order.
void getLockInfo(positionData* pos, nlohmann::json lock);

// twtNew with every locked component taken from twtMem; the header is always twtNew's.
geometry_msgs::TwistStamped lockTwistPose(geometry_msgs::TwistStamped twtNew, geometry_msgs::TwistStamped twtMem,
                                          positionData pos);

// Pose target at the twist's position with the fixed tool orientation (tool pointing down).
geometry_msgs::PoseStamped twist2Pose(geometry_msgs::TwistStamped twt);

// Euclidean distance of the linear parts.
double e3dist(geometry_msgs::Twist p1, geometry_msgs::Twist p2);

double rad2deg(double ang);

// True when some joint of the trajectory moves more than thresh degrees between two
// consecutive points; then one WARN line per joint gives its largest change. Positions beyond
// the trajectory's joint names are ignored; a null trajectory has no jump.
bool checkJointJump(moveit_msgs::RobotTrajectoryPtr traj, double thresh);

}  // namespace velantor
