// Panel payloads through the shared readers: any bytes, and the conversions of a parsed object.
#include <cstddef>
#include <cstdint>
#include <string>

#include <ros/time.h>
#include <velantor_ros/payload.h>
#include <velantor_ros/velantor_utils.h>

using namespace velantor;

// Each reader runs in its own try, so a member that one of them rejects with a JSON exception does
// not keep the later readers from running. Results are dropped: an input fails only by a crash or
// an exception of another type.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The static makes the clock initialisation run once per process, on the first input.
  static bool init = (ros::Time::init(), true);
  (void)init;
  const std::string text(reinterpret_cast<const char*>(data), size);
  (void)velantor::payloadForLog(text, 64);
  try {
    const velantor::json j = velantor::parseObject(text);
    for (const char* key : {"command", "type", "mode", "action"}) {
      try {
        (void)velantor::memberString(j, key);
      } catch (const velantor::json::exception&) {
      }
    }
    positionData pos;
    try {
      getLockInfo(&pos, velantor::member(j, "lock"));
    } catch (const velantor::json::exception&) {
    }
    ConversionCounters counters;
    // The twist and joint conversions read the same "value" and share one set of counters.
    try {
      (void)jstr2Twist(velantor::member(j, "value"), &counters);
    } catch (const velantor::json::exception&) {
    }
    try {
      (void)jstr2Joint(velantor::member(j, "value"), &counters);
    } catch (const velantor::json::exception&) {
    }
    // "ds" is read only when the "plot" read did not throw.
    try {
      const velantor::json& params = velantor::member(j, "params");
      (void)velantor::memberBool(velantor::member(params, "metadata"), "plot");
      (void)velantor::memberNumber(velantor::member(params, "metadata"), "ds");
    } catch (const velantor::json::exception&) {
    }
  } catch (const velantor::json::exception&) {
  }
  return 0;
}
