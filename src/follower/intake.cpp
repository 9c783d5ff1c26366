// Message intake of the follower: commands, coordinates and aux I/O states.
#include <cmath>
#include <string>
#include <utility>

#include <ros/console.h>
#include <velantor_ros/follower/intake.h>
#include <velantor_ros/payload.h>

namespace velantor {
namespace follower {

namespace {

// The locked axes by their lock key letters, "none" when all are free.
std::string lockedAxes(const positionData& pos) {
  std::string out;
  const std::pair<bool, const char*> axes[] = {{pos.lockX, "x"},   {pos.lockY, "y"},   {pos.lockZ, "z"},
                                               {pos.lockRX, "rx"}, {pos.lockRY, "ry"}, {pos.lockRZ, "rz"}};
  for (const auto& a : axes)
    if (a.first) out += (out.empty() ? "" : ", ") + std::string(a.second);
  return out.empty() ? "none" : out;
}

// A new following: nothing to follow until a new target arrives, and the jog tick takes the
// lock memory from where the arm's tool stands before its next solve.
void beginFollowing(positionData* pos) {
  forgetTarget(pos);
  pos->isFirst = true;
}

}  // namespace

void forgetTarget(positionData* pos) {
  pos->isTwist = false;
  pos->isJoint = false;
  pos->isNew = false;
}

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
        const bool was_following = is->isRealtime;
        is->isRealtime = true;
        is->isPlaying = false;
        is->isRecording = false;
        // Switching following on never drives the arm to a target taken in before.
        if (!was_following) beginFollowing(pos);
        try {
          getLockInfo(pos, member(params, "lock"));
        } catch (const json::exception&) {
          ROS_ERROR("Failed to parse command!");
          ROS_WARN("Real-time following on, but the lock object could not be read whole; locked axes: [%s]%s",
                   lockedAxes(*pos).c_str(), was_following ? "" : "; waiting for a new target");
          return;
        }
        // A whole start begins a new following: the next target is the first one followed. A
        // start that fails while following was on already changes no target (it is dropped).
        beginFollowing(pos);
        ROS_INFO("Real-time following on, locked axes: [%s]; waiting for a new target", lockedAxes(*pos).c_str());
      } else if (action == "stop") {
        is->isRealtime = false;
        ROS_INFO("Real-time following off");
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

void coordinateCallback(const std_msgs::String::ConstPtr& msg, publisherMap* /*pubs*/, positionData* pos,
                        ConversionCounters* counters) {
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
      if (mode == "pos") {
        pos->twist = jstr2Twist(member(payload, "value"), counters);
        pos->isNew = true;
      }
    } else if (type == "joint") {
      pos->isTwist = false;
      pos->isJoint = true;
      if (mode == "pos") pos->joint = jstr2Joint(member(payload, "value"), counters);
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

void jointStateCallback(const sensor_msgs::JointState::ConstPtr& msg, ArmFeedback* arm) {
  if (msg->name.size() != msg->position.size()) {
    ROS_WARN_THROTTLE(5.0, "Ignoring joint state with %zu names and %zu positions", msg->name.size(),
                      msg->position.size());
    return;
  }
  const std::vector<std::string>& joints = armJointNames();
  double q[6];
  for (size_t k = 0; k < joints.size(); ++k) {
    size_t i = 0;
    while (i < msg->name.size() && msg->name[i] != joints[k]) ++i;
    // Joint states of other machines share the topic: only complete arm states count.
    if (i == msg->name.size()) return;
    q[k] = msg->position[i];
    if (!std::isfinite(q[k])) {
      ROS_WARN_THROTTLE(5.0, "Ignoring joint state with %s = %f", joints[k].c_str(), q[k]);
      return;
    }
  }
  arm->positions.assign(q, q + joints.size());
  if (!arm->is_known) ROS_INFO_ONCE("Arm joint states received: IK starts from the arm's position");
  arm->is_known = true;
}

}  // namespace follower
}  // namespace velantor
