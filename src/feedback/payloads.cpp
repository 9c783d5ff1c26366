// The JSON texts velantor_feedback publishes: tool position, events and status.
#include <algorithm>
#include <cmath>

#include <nlohmann/json.hpp>
#include <rosgraph_msgs/Log.h>
#include <velantor_ros/feedback/feedback.h>

namespace velantor::feedback {

using nlohmann::json;

const char* const kSource = "velantor_feedback";
const char* const kRecorderNode = "velantor_recorder";
const char* const kFollowerNode = "velantor_follower";
const char* const kRelayNode = "velantor_relay";
const char* const kFeedbackNode = "velantor_feedback";

namespace {

// Below this cosine of the pitch the rotation counts as pitched straight up or down: roll and
// yaw then turn about the same axis and only their difference (or sum) is defined. The system's
// tool orientation lies there, and a panel would otherwise see roll and yaw swing on noise.
constexpr double kGimbalLock = 1e-6;

// v to a whole number of 1 / per_unit: divided, not multiplied by the step, so that the text of
// -0.05 m reads -0.05, not -0.049999999999999996.
double rounded(double v, double per_unit) { return std::round(v * per_unit) / per_unit; }

// Compact text; bytes that are not UTF-8 (a log line may hold any) become U+FFFD instead of
// failing the whole payload.
std::string text(const json& j) { return j.dump(-1, ' ', false, json::error_handler_t::replace); }

}  // namespace

ToolPose toolPose(const Eigen::Isometry3d& link) {
  ToolPose p;
  p.x = link.translation().x();
  p.y = link.translation().y();
  p.z = link.translation().z();
  const Eigen::Matrix3d m = link.rotation();
  const double cos_pitch = std::hypot(m(0, 0), m(1, 0));
  if (cos_pitch > kGimbalLock) {
    p.rx = std::atan2(m(2, 1), m(2, 2));
    p.ry = std::atan2(-m(2, 0), cos_pitch);
    p.rz = std::atan2(m(1, 0), m(0, 0));
  } else {
    p.rx = 0.0;
    p.ry = m(2, 0) < 0.0 ? M_PI / 2 : -M_PI / 2;
    p.rz = std::atan2(-m(0, 1), m(1, 1));
  }
  return p;
}

std::string positionPayload(const ToolPose& pose, const std::string& frame, double stamp) {
  const double values[] = {pose.x, pose.y, pose.z, pose.rx, pose.ry, pose.rz, stamp};
  for (double v : values)
    if (!std::isfinite(v)) return "";
  json value = {{"x", rounded(pose.x, 1e6)},   {"y", rounded(pose.y, 1e6)},   {"z", rounded(pose.z, 1e6)},
                {"rx", rounded(pose.rx, 1e6)}, {"ry", rounded(pose.ry, 1e6)}, {"rz", rounded(pose.rz, 1e6)}};
  return text({{"source", kSource},
               {"type", "cartesian"},
               {"mode", "pos"},
               {"value", std::move(value)},
               {"frame", frame},
               {"stamp", stamp}});
}

const char* levelName(std::uint8_t level) {
  switch (level) {
    case rosgraph_msgs::Log::INFO: return "INFO";
    case rosgraph_msgs::Log::WARN: return "WARN";
    case rosgraph_msgs::Log::ERROR: return "ERROR";
    case rosgraph_msgs::Log::FATAL: return "FATAL";
    default: return nullptr;
  }
}

bool isPackageNode(const std::string& node) {
  const std::size_t slash = node.rfind('/');
  const std::size_t start = slash == std::string::npos ? 0 : slash + 1;
  return node.compare(start, 9, "velantor_") == 0;
}

std::string eventNodeName(const std::string& node) { return !node.empty() && node[0] == '/' ? node.substr(1) : node; }

std::string eventPayload(const std::string& node, const std::string& level, const std::string& line, double stamp) {
  return text({{"source", kSource}, {"event", {{"node", node}, {"level", level}, {"text", line}, {"stamp", stamp}}}});
}

std::string statusPayload(const CellStatus& s, double stamp) {
  json nodes = json::object();
  for (const auto& n : s.nodes) nodes[n.first] = n.second;
  const json recorder = {
      {"mode", s.recorder.mode}, {"path", s.recorder.path}, {"point", s.recorder.point}, {"points", s.recorder.points}};
  const json following = s.following ? json(*s.following) : json(nullptr);
  return text({{"source", kSource},
               {"status",
                {{"stamp", stamp},
                 {"nodes", std::move(nodes)},
                 {"arm", {{"known", s.arm_known}}},
                 {"recorder", recorder},
                 {"follower", {{"following", following}}}}}});
}

bool EventBudget::take(double now) {
  if (started_ && now > last_) tokens_ = std::min(burst_, tokens_ + (now - last_) * rate_);
  if (!started_ || now > last_) last_ = now;
  started_ = true;
  if (tokens_ >= 1.0) {
    tokens_ -= 1.0;
    return true;
  }
  ++dropped_;
  return false;
}

std::size_t EventBudget::takeDropped() {
  const std::size_t n = dropped_;
  dropped_ = 0;
  return n;
}

bool StatusChange::take(const CellStatus& status) {
  if (last_ && *last_ == status) return false;
  last_ = status;
  return true;
}

}  // namespace velantor::feedback
