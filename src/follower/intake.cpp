// Message intake of the follower: commands, coordinates and aux I/O states.
#include <velantor_ros/follower/follower.h>

#include <ros/console.h>
#include <velantor_ros/payload.h>

namespace velantor {
namespace follower {

void commandCallback(const std_msgs::String::ConstPtr& msg, internalState* is, positionData* pos) {
  ROS_DEBUG("Received command: [%s]", payloadForLog(msg->data).c_str());
  try {
    const json payload = parseObject(msg->data);
    const std::string command = memberString(payload, "command");
    const json params = member(payload, "params");
    if (command == "QUIT") {
      is->isRunning = false;
    } else if (command == "REALTIME") {
      const std::string action = memberString(params, "action");
      if (action == "start") {
        // Following is on before the locks are read: a bad lock object leaves it on.
        is->isRealtime = true;
        is->isPlaying = false;
        is->isRecording = false;
        getLockInfo(pos, member(params, "lock"));
      } else if (action == "stop") {
        is->isRealtime = false;
      } else {
        ROS_ERROR("Invalid acton");
      }
    } else if (command == "RECORD" || command == "PLAY" || command == "OPEN") {
      // The recorder's commands: it shares the command stream with the follower.
    } else {
      ROS_WARN("Unknown command: %s", payloadForLog(command).c_str());
    }
  } catch (const json::exception&) {
    ROS_ERROR("Failed to parse command!");
  }
}

void coordinateCallback(const std_msgs::String::ConstPtr& msg, publisherMap* /*pubs*/, positionData* pos) {
  ROS_DEBUG("Received coordinate: [%s]", payloadForLog(msg->data).c_str());
  try {
    const json payload = parseObject(msg->data);
    const std::string type = memberString(payload, "type");
    const std::string mode = memberString(payload, "mode");
    if (pos->waitIK) return;

    if (mode == "pos") {
      pos->isPos = true;
      pos->isVel = false;
    } else if (mode == "vel") {
      pos->isPos = false;
      pos->isVel = true;
    }

    if (type == "cartesian") {
      pos->isTwist = true;
      pos->isJoint = false;
      if (mode == "pos") pos->twist = jstr2Twist(member(payload, "value"));
    } else if (type == "joint") {
      pos->isTwist = false;
      pos->isJoint = true;
      if (mode == "pos") pos->joint = jstr2Joint(member(payload, "value"));
    } else {
      ROS_ERROR("Unknown coordinate type");
    }
  } catch (const json::exception& e) {
    // The target stays as it was; flags switched before the failing read keep their values.
    ROS_ERROR("Dropped coordinate: [%s]: %s", payloadForLog(msg->data).c_str(), payloadForLog(e.what()).c_str());
  }
}

void stateCallback(const std_msgs::String::ConstPtr& msg, internalState* /*is*/, auxData* /*aux*/) {
  ROS_DEBUG("Received aux I/O State Update: [%s]", payloadForLog(msg->data).c_str());
}

}  // namespace follower
}  // namespace velantor
