// Recorder intake: coordinates and aux states with any payloads, under every combination of
// the mode flags and axis locks.
//
// Input: byte 0 bits 0-1 recording / real-time, bit 2 picks the state callback instead of the
// coordinate one; byte 1 bits 0-5 the locks lx..lrz; the rest is the payload.
//
// Checked: outside recording and real-time nothing changes; a coordinate that is not taken
// (isNew stays false) leaves twist and joint target alone; a taken cartesian target is finite,
// keeps the memory's value on every locked axis and becomes the new memory; a taken joint
// target has six finite positions; a state either leaves both lists alone or replaces them
// with the message's channels in ascending name order.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>
#include <velantor_ros/recorder/recorder.h>

#include "fuzz_support.h"

using namespace velantor;

namespace {

geometry_msgs::TwistStamped twist(double base) {
  geometry_msgs::TwistStamped t;
  t.twist.linear.x = base + 0.1;
  t.twist.linear.y = base + 0.2;
  t.twist.linear.z = base + 0.3;
  t.twist.angular.x = base + 0.4;
  t.twist.angular.y = base + 0.5;
  t.twist.angular.z = base + 0.6;
  return t;
}

bool same(const geometry_msgs::Twist& a, const geometry_msgs::Twist& b) {
  return a.linear.x == b.linear.x && a.linear.y == b.linear.y && a.linear.z == b.linear.z &&
         a.angular.x == b.angular.x && a.angular.y == b.angular.y && a.angular.z == b.angular.z;
}

bool finite(const geometry_msgs::Twist& a) {
  for (double v : {a.linear.x, a.linear.y, a.linear.z, a.angular.x, a.angular.y, a.angular.z})
    if (!std::isfinite(v)) return false;
  return true;
}

bool sameFlags(const positionData& a, const positionData& b) {
  return a.waitIK == b.waitIK && a.isFirst == b.isFirst && a.isNew == b.isNew && a.isJoint == b.isJoint &&
         a.isTwist == b.isTwist && a.isVel == b.isVel && a.isPos == b.isPos && a.lockX == b.lockX &&
         a.lockY == b.lockY && a.lockZ == b.lockZ && a.lockRX == b.lockRX && a.lockRY == b.lockRY &&
         a.lockRZ == b.lockRZ;
}

template <typename List>
bool ascending(const List& l) {
  for (size_t i = 1; i < l.size(); ++i)
    if (!(l[i - 1].first < l[i].first)) return false;
  return true;
}

void coordinate(const std::string& payload, internalState& is, uint8_t locks) {
  positionData pos;
  pos.lockX = locks & 1;
  pos.lockY = locks & 2;
  pos.lockZ = locks & 4;
  pos.lockRX = locks & 8;
  pos.lockRY = locks & 16;
  pos.lockRZ = locks & 32;
  pos.twist = twist(10.0);
  pos.joint.points.resize(1);
  pos.joint.points[0].positions = {1, 2, 3, 4, 5, 6};
  CoordinateIntake intake;
  intake.twPoseMem = twist(20.0);
  const geometry_msgs::TwistStamped& memory = intake.twPoseMem;
  const positionData before = pos;
  const geometry_msgs::TwistStamped memBefore = memory;

  coordinateCallback(velantor::test::text(payload), &is, &pos, &intake);

  if (!is.isRecording && !is.isRealtime) {
    FUZZ_CHECK(sameFlags(pos, before) && same(pos.twist.twist, before.twist.twist));
    FUZZ_CHECK(pos.joint.points == before.joint.points && same(memory.twist, memBefore.twist));
    return;
  }
  FUZZ_CHECK(pos.lockX == before.lockX && pos.lockRZ == before.lockRZ && pos.isFirst == before.isFirst);
  const bool twistChanged = !same(pos.twist.twist, before.twist.twist);
  const bool jointChanged = pos.joint.points != before.joint.points;
  if (!pos.isNew) {
    FUZZ_CHECK(!twistChanged && !jointChanged && same(memory.twist, memBefore.twist));
    return;
  }
  FUZZ_CHECK(!(twistChanged && jointChanged));
  if (twistChanged || !same(memory.twist, memBefore.twist)) {
    FUZZ_CHECK(pos.isTwist && pos.isPos && finite(pos.twist.twist) && same(memory.twist, pos.twist.twist));
    const auto& n = pos.twist.twist;
    const auto& m = memBefore.twist;
    if (pos.lockX) FUZZ_CHECK(n.linear.x == m.linear.x);
    if (pos.lockY) FUZZ_CHECK(n.linear.y == m.linear.y);
    if (pos.lockZ) FUZZ_CHECK(n.linear.z == m.linear.z);
    if (pos.lockRX) FUZZ_CHECK(n.angular.x == m.angular.x);
    if (pos.lockRY) FUZZ_CHECK(n.angular.y == m.angular.y);
    if (pos.lockRZ) FUZZ_CHECK(n.angular.z == m.angular.z);
  }
  if (jointChanged) {
    FUZZ_CHECK(pos.isJoint && pos.isPos && pos.joint.points.size() == 1);
    FUZZ_CHECK(pos.joint.points[0].positions.size() == 6);
    for (double v : pos.joint.points[0].positions) FUZZ_CHECK(std::isfinite(v));
  }
}

void state(const std::string& payload, internalState& is) {
  auxData aux;
  aux.digital = {{"old_d", true}};
  aux.analog = {{"old_a", 7}};
  const auxData before = aux;

  stateCallback(velantor::test::text(payload), &is, &aux);

  const bool unchanged = aux.digital == before.digital && aux.analog == before.analog;
  if (!is.isRecording && !is.isRealtime) {
    FUZZ_CHECK(unchanged);
    return;
  }
  if (unchanged) return;
  FUZZ_CHECK(ascending(aux.digital) && ascending(aux.analog));
  // Replaced: the message was an object whose channels are exactly the new lists.
  const nlohmann::json j = nlohmann::json::parse(payload);
  FUZZ_CHECK(j.is_object());
  const nlohmann::json d = j.contains("digital") ? j.at("digital") : nlohmann::json();
  const nlohmann::json a = j.contains("analog") ? j.at("analog") : nlohmann::json();
  FUZZ_CHECK(aux.digital.size() == (d.is_object() ? d.size() : 0));
  FUZZ_CHECK(aux.analog.size() == (a.is_object() ? a.size() : 0));
  for (const auto& [name, value] : aux.digital) FUZZ_CHECK(d.at(name).is_boolean() && d.at(name).get<bool>() == value);
  for (const auto& [name, value] : aux.analog) {
    const nlohmann::json& v = a.at(name);
    FUZZ_CHECK(v.is_number() || v.is_boolean());
    if (v.is_boolean())
      FUZZ_CHECK(value == (v.get<bool>() ? 1 : 0));
    else if (v.is_number_unsigned() && v.get<uint64_t>() <= 65535u)
      FUZZ_CHECK(value == v.get<uint64_t>());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  velantor::test::quietRos();
  if (size < 2) return 0;
  internalState is = initialInternalState();
  is.isRecording = data[0] & 1;
  is.isRealtime = data[0] & 2;
  const internalState flagsBefore = is;
  const std::string payload(reinterpret_cast<const char*>(data) + 2, size - 2);
  if (data[0] & 4)
    state(payload, is);
  else
    coordinate(payload, is, data[1]);
  // Intake never switches modes.
  FUZZ_CHECK(is.isRecording == flagsBefore.isRecording && is.isRealtime == flagsBefore.isRealtime &&
             is.isPlaying == flagsBefore.isPlaying && is.isFileOpen == flagsBefore.isFileOpen &&
             is.isRunning == flagsBefore.isRunning);
  return 0;
}
