// Follower intake: commands, coordinates and aux states with any payloads, under every
// combination of the mode flags, waitIK and the axis locks.
//
// Input: byte 0 bits 0-4 the flags (file open, playing, recording, real-time, running), bit 5
// waitIK, bits 6-7 the callback (command, coordinate, state); byte 1 bits 0-5 the locks, bit 6
// a cartesian target taken in, bit 7 a joint target kind; the rest is the payload.
//
// Checked: while waitIK is set a coordinate changes nothing; a coordinate never touches the
// mode flags and a new target is finite; a command only ends the node on its own QUIT, only
// turns real-time on with REALTIME start and never starts playing or recording; turning
// real-time on always forgets the target, and no command selects one; states change nothing.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>
#include <velantor_ros/follower/intake.h>

#include "fuzz_support.h"

using namespace velantor;

namespace {

bool sameState(const internalState& a, const internalState& b) {
  return a.isFileOpen == b.isFileOpen && a.isPlaying == b.isPlaying && a.isRecording == b.isRecording &&
         a.isRealtime == b.isRealtime && a.isRunning == b.isRunning;
}

bool samePos(const positionData& a, const positionData& b) {
  const auto& t = a.twist.twist;
  const auto& u = b.twist.twist;
  return a.waitIK == b.waitIK && a.isFirst == b.isFirst && a.isNew == b.isNew && a.isJoint == b.isJoint &&
         a.isTwist == b.isTwist && a.isVel == b.isVel && a.isPos == b.isPos && a.lockX == b.lockX &&
         a.lockY == b.lockY && a.lockZ == b.lockZ && a.lockRX == b.lockRX && a.lockRY == b.lockRY &&
         a.lockRZ == b.lockRZ && t.linear.x == u.linear.x && t.linear.y == u.linear.y && t.linear.z == u.linear.z &&
         t.angular.x == u.angular.x && t.angular.y == u.angular.y && t.angular.z == u.angular.z &&
         a.joint.points == b.joint.points;
}

// The command as the node reads it, or "" when the payload holds none.
std::string commandWord(const std::string& payload, std::string* action) {
  nlohmann::json j;
  try {
    j = nlohmann::json::parse(payload);
  } catch (const nlohmann::json::exception&) {
    return "";
  }
  if (!j.is_object() || !j.contains("command") || !j["command"].is_string()) return "";
  if (j.contains("params") && j["params"].is_object() && j["params"].contains("action") &&
      j["params"]["action"].is_string())
    *action = j["params"]["action"].get<std::string>();
  return j["command"].get<std::string>();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  velantor::test::quietRos();
  if (size < 2) return 0;
  internalState is{bool(data[0] & 1), bool(data[0] & 2), bool(data[0] & 4), bool(data[0] & 8), bool(data[0] & 16)};
  positionData pos;
  pos.waitIK = data[0] & 32;
  pos.lockX = data[1] & 1;
  pos.lockY = data[1] & 2;
  pos.lockZ = data[1] & 4;
  pos.lockRX = data[1] & 8;
  pos.lockRY = data[1] & 16;
  pos.lockRZ = data[1] & 32;
  pos.isTwist = pos.isNew = data[1] & 64;
  pos.isJoint = data[1] & 128;
  pos.twist.twist.linear.x = 0.4;
  pos.joint.points.resize(1);
  pos.joint.points[0].positions = {0, -1.57, 1.57, 0, 1.57, 0};
  const internalState isBefore = is;
  const positionData posBefore = pos;
  const std::string payload(reinterpret_cast<const char*>(data) + 2, size - 2);
  publisherMap pubs;
  auxData aux;

  switch (data[0] >> 6) {
    case 0: {
      velantor::follower::commandCallback(velantor::test::text(payload), &is, &pos);
      std::string action;
      const std::string word = commandWord(payload, &action);
      if (isBefore.isRunning && !is.isRunning) FUZZ_CHECK(word == "QUIT");
      if (!isBefore.isRunning) FUZZ_CHECK(!is.isRunning);
      if (!isBefore.isRealtime && is.isRealtime) FUZZ_CHECK(word == "REALTIME" && action == "start");
      if (isBefore.isRealtime && !is.isRealtime) FUZZ_CHECK(word == "REALTIME" && action == "stop");
      FUZZ_CHECK(!(is.isPlaying && !isBefore.isPlaying) && !(is.isRecording && !isBefore.isRecording));
      FUZZ_CHECK(is.isFileOpen == isBefore.isFileOpen);
      // Switching following on never keeps a target from before and marks the start (the lock
      // memory is then taken from the arm); a REALTIME start may forget the target (another
      // start while following may keep it), no command selects one.
      if (!isBefore.isRealtime && is.isRealtime) FUZZ_CHECK(!pos.isTwist && !pos.isJoint && !pos.isNew && pos.isFirst);
      FUZZ_CHECK((!pos.isTwist || posBefore.isTwist) && (!pos.isJoint || posBefore.isJoint) &&
                 (!pos.isNew || posBefore.isNew));
      // Otherwise only the locks may change in the position record.
      positionData unlocked = pos;
      if (word == "REALTIME" && action == "start") {
        unlocked.isTwist = posBefore.isTwist;
        unlocked.isJoint = posBefore.isJoint;
        unlocked.isNew = posBefore.isNew;
        unlocked.isFirst = posBefore.isFirst;
      }
      unlocked.lockX = posBefore.lockX;
      unlocked.lockY = posBefore.lockY;
      unlocked.lockZ = posBefore.lockZ;
      unlocked.lockRX = posBefore.lockRX;
      unlocked.lockRY = posBefore.lockRY;
      unlocked.lockRZ = posBefore.lockRZ;
      FUZZ_CHECK(samePos(unlocked, posBefore));
      break;
    }
    case 1: {
      ConversionCounters counters;
      velantor::follower::coordinateCallback(velantor::test::text(payload), &pubs, &pos, &counters);
      FUZZ_CHECK(sameState(is, isBefore));
      if (posBefore.waitIK) FUZZ_CHECK(samePos(pos, posBefore));
      const auto& t = pos.twist.twist;
      for (double v : {t.linear.x, t.linear.y, t.linear.z, t.angular.x, t.angular.y, t.angular.z})
        FUZZ_CHECK(std::isfinite(v));
      FUZZ_CHECK(pos.joint.points.size() == 1 && pos.joint.points[0].positions.size() == 6);
      for (double v : pos.joint.points[0].positions) FUZZ_CHECK(std::isfinite(v));
      FUZZ_CHECK(pos.lockX == posBefore.lockX && pos.lockRZ == posBefore.lockRZ && pos.waitIK == posBefore.waitIK);
      break;
    }
    default:
      velantor::follower::stateCallback(velantor::test::text(payload), &is, &aux);
      FUZZ_CHECK(sameState(is, isBefore) && samePos(pos, posBefore) && aux.digital.empty() && aux.analog.empty());
      break;
  }
  return 0;
}
