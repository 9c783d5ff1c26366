// Coordinate and auxiliary-state intake of the recorder.
#include <cmath>
#include <string>
#include <utility>

#include <ros/console.h>
#include <velantor_ros/payload.h>
#include <velantor_ros/recorder/recorder.h>

namespace velantor {

using velantor::json;

namespace {

bool intakeActive(const internalState* is) { return is->isRecording || is->isRealtime; }

[[noreturn]] void typeError(const std::string& what) { throw json::type_error::create(302, what, nullptr); }

// The channels of one state member: an object, or absent (null) for no channels.
const json& channelObject(const json& state, const std::string& key) {
  const json& ch = velantor::member(state, key);
  if (!ch.is_null() && !ch.is_object()) typeError("\"" + key + "\" must be an object, but is " + ch.type_name());
  return ch;
}

// An analog value as the unsigned 16-bit channel holds it: booleans read as 0 or 1, numbers
// are rounded to the nearest integer and clamped to 0..65535 (with a WARN when that changes them).
uint16_t analogValue(const std::string& name, const json& v) {
  if (v.is_boolean()) return v.get<bool>() ? 1 : 0;
  if (!v.is_number()) typeError("analog \"" + name + "\" must be a number, but is " + v.type_name());
  if (v.is_number_unsigned() && v.get<uint64_t>() <= 65535u) return static_cast<uint16_t>(v.get<uint64_t>());
  const double d = v.get<double>();
  double r = std::round(d);
  if (std::isnan(r)) typeError("analog \"" + name + "\" must be a number");
  if (r < 0.0) r = 0.0;
  if (r > 65535.0) r = 65535.0;
  const uint16_t out = static_cast<uint16_t>(r);
  if (r != d) {
    ROS_WARN("Analog value of [%s] is %g, outside 0..65535 or not whole: stored as %u",
             velantor::payloadForLog(name).c_str(), d, static_cast<unsigned>(out));
  }
  return out;
}

}  // namespace

void coordinateCallback(const std_msgs::String::ConstPtr& msg, internalState* is, positionData* pos,
                        CoordinateIntake* intake) {
  ROS_DEBUG("Received coordinate: [%s]", velantor::payloadForEcho(msg->data).c_str());
  try {
    const json coord = velantor::parseObject(msg->data);
    const std::string type = velantor::memberString(coord, "type");
    const std::string mode = velantor::memberString(coord, "mode");
    if (!intakeActive(is)) return;

    if (type == "cartesian") {
      pos->isTwist = true;
      pos->isJoint = false;
      if (mode == "pos") {
        pos->isPos = true;
        pos->isVel = false;
        // Locked axes keep the value of the last accepted target.
        const geometry_msgs::TwistStamped locked =
            lockTwistPose(jstr2Twist(velantor::member(coord, "value"), &intake->counters), intake->twPoseMem, *pos);
        intake->twPoseMem = locked;
        pos->twist = locked;
      } else if (mode == "vel") {
        pos->isPos = false;
        pos->isVel = true;
      }
      pos->isNew = true;
    } else if (type == "joint") {
      pos->isTwist = false;
      pos->isJoint = true;
      if (mode == "pos") {
        pos->isPos = true;
        pos->isVel = false;
        pos->joint = jstr2Joint(velantor::member(coord, "value"), &intake->counters);
      } else if (mode == "vel") {
        pos->isPos = false;
        pos->isVel = true;
      }
      pos->isNew = true;
    } else {
      ROS_ERROR("Unknown coordinate type");
    }
  } catch (const json::exception& e) {
    ROS_ERROR("Dropped coordinate that cannot be read: [%s]: %s", velantor::payloadForLog(msg->data).c_str(),
              velantor::payloadForLog(e.what()).c_str());
  }
}

void stateCallback(const std_msgs::String::ConstPtr& msg, internalState* is, auxData* aux) {
  ROS_DEBUG("Received aux I/O State Update: [%s]", velantor::payloadForEcho(msg->data).c_str());
  try {
    const json state = velantor::parseObject(msg->data);
    const json& digital = channelObject(state, "digital");
    const json& analog = channelObject(state, "analog");
    if (!intakeActive(is)) return;

    // The whole message is read before anything is replaced; the object yields its keys in
    // ascending byte-wise order, which is the order the lists keep.
    auxData next;
    if (digital.is_object()) {
      for (auto it = digital.begin(); it != digital.end(); ++it) {
        if (!it.value().is_boolean())
          typeError("digital \"" + it.key() + "\" must be a boolean, but is " + it.value().type_name());
        next.digital.emplace_back(it.key(), it.value().get<bool>());
      }
    }
    if (analog.is_object()) {
      for (auto it = analog.begin(); it != analog.end(); ++it)
        next.analog.emplace_back(it.key(), analogValue(it.key(), it.value()));
    }
    aux->digital = std::move(next.digital);
    aux->analog = std::move(next.analog);
  } catch (const json::exception& e) {
    // While neither recording nor following, states are not taken in: one that cannot be read
    // is dropped as silently as one that can.
    if (!intakeActive(is)) return;
    ROS_ERROR("Dropped aux I/O state that cannot be read: [%s]: %s", velantor::payloadForLog(msg->data).c_str(),
              velantor::payloadForLog(e.what()).c_str());
  }
}

}  // namespace velantor
