// The recorder's and the follower's modes from their confirmation lines on /rosout.
//
// Each line below is one the node logs when its mode changes (or when it refuses a change, which
// also says where it stands). Names in brackets may themselves hold any text: a name that ends a
// line is taken up to the line's fixed ending, one that a fixed text follows up to the first
// occurrence of that text.
#include <cstdlib>

#include <velantor_ros/feedback/feedback.h>

namespace velantor::feedback {

namespace {

bool startsWith(const std::string& s, const std::string& prefix) { return s.compare(0, prefix.size(), prefix) == 0; }

bool endsWith(const std::string& s, const std::string& suffix) {
  return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// "<prefix>NAME<suffix>" as the whole line: NAME.
bool nameBetween(const std::string& line, const std::string& prefix, const std::string& suffix, std::string* name) {
  if (line.size() < prefix.size() + suffix.size() || !startsWith(line, prefix) || !endsWith(line, suffix)) return false;
  *name = line.substr(prefix.size(), line.size() - prefix.size() - suffix.size());
  return true;
}

// "<prefix>NAME<sep>REST": NAME up to the first sep, and REST.
bool nameThen(const std::string& line, const std::string& prefix, const std::string& sep, std::string* name,
              std::string* rest) {
  if (!startsWith(line, prefix)) return false;
  const std::size_t at = line.find(sep, prefix.size());
  if (at == std::string::npos) return false;
  *name = line.substr(prefix.size(), at - prefix.size());
  *rest = line.substr(at + sep.size());
  return true;
}

// The whole number at the start of text (after `after`, when given and found); nullopt when
// there is none.
std::optional<std::size_t> numberAt(const std::string& text, const std::string& after = "") {
  std::size_t at = 0;
  if (!after.empty()) {
    at = text.find(after);
    if (at == std::string::npos) return std::nullopt;
    at += after.size();
  }
  if (at >= text.size() || text[at] < '0' || text[at] > '9') return std::nullopt;
  return static_cast<std::size_t>(std::strtoull(text.c_str() + at, nullptr, 10));
}

bool contains(const std::string& s, const char* part) { return s.find(part) != std::string::npos; }

}  // namespace

void RecorderModes::closePath() {
  path_.clear();
  played_ = 0;
  points_ = 0;
}

void RecorderModes::endRecording() {
  recording_ = false;
  recording_path_.clear();
  recorded_ = 0;
}

bool RecorderModes::take(const std::string& line) {
  const RecorderStatus before = status();
  std::string name, rest;
  // One branch per line the node logs; lines that end alike keep branches of their own.
  if (line == "Recorder Node Started") {
    *this = RecorderModes();
  } else if (nameBetween(line, "Recording of [", "] started", &name)) {
    // A recording takes over the documents: a loaded path is dropped, a playback ended.
    recording_ = true;
    playing_ = false;
    recording_path_ = name;
    recorded_ = 0;
    closePath();
  } else if (nameThen(line, "Recording of [", "] saved: ", &name, &rest)) {  // NOLINT(bugprone-branch-clone)
    endRecording();
    closePath();
  } else if (nameThen(line, "Recording of [", "] in progress (", &name, &rest)) {
    // A second start refused: the recording goes on, with this many points.
    recording_ = true;
    playing_ = false;
    recording_path_ = name;
    recorded_ = numberAt(rest).value_or(recorded_);
  } else if (line == "Was Not Recording, file not saved" || line == "Record Vector is empty, cannot save file" ||
             line == "Recording holds no templates, file not saved") {
    // A stop that saves nothing still ends the recording and drops the documents.
    endRecording();
    closePath();
  } else if (nameThen(line, "Path [", "] loaded: ", &name, &rest)) {
    path_ = name;
    played_ = 0;
    points_ = numberAt(rest).value_or(0);
  } else if (nameBetween(line, "Start Play file: [", "]", &name)) {
    playing_ = true;
    recording_ = false;
    realtime_ = false;
    path_ = name;
    played_ = 0;
  } else if (nameThen(line, "Playback of [", "] resuming at point ", &name, &rest)) {
    playing_ = true;
    recording_ = false;
    realtime_ = false;
    path_ = name;
    const std::size_t next = numberAt(rest).value_or(1);
    played_ = next > 0 ? next - 1 : 0;
    points_ = numberAt(rest, " of ").value_or(points_);
  } else if (startsWith(line, "Finished executing first [")) {
    played_ = numberAt(line, "[").value_or(played_);
  } else if (nameBetween(line, "Stop Play file: [", "]", &name)) {  // NOLINT(bugprone-branch-clone)
    // The end of the path: playback closes the pair.
    playing_ = false;
    closePath();
  } else if (nameThen(line, "Playback of [", "] stopped", &name, &rest)) {
    playing_ = false;
    if (startsWith(rest, ":")) {
      // Halted by a failure: the pair stays open, a PLAY resumes where it names.
      if (const auto next = numberAt(rest, "resume at point ")) played_ = *next > 0 ? *next - 1 : 0;
    } else {
      // Stopped by PLAY/stop, which closes the pair.
      closePath();
    }
  } else if (startsWith(line, "Playback stopped: ")) {
    playing_ = false;
  } else if (nameBetween(line, "Path file closed: [", "]; display cleared", &name) ||
             line == "No path file was open; display cleared") {
    playing_ = false;
    closePath();
  } else if (startsWith(line, "Real-time mode on: ") || startsWith(line, "Real-time mode off")) {
    // Either ends a recording (without saving it) and playback; on, the intake stays open.
    realtime_ = startsWith(line, "Real-time mode on: ");
    playing_ = false;
    endRecording();
  } else if (line == "No path file loaded, playback ended" || startsWith(line, "Failed to read path meta data: ") ||
             line == "Invalid Point Group Mode!" || line == "Invalid Plannning Mode!") {
    playing_ = false;
    closePath();
  } else if (startsWith(line, "Command not carried out: ")) {
    // A command that could not be read halts playback; the line says what goes on.
    playing_ = false;
    if (contains(line, "real-time following stays off"))
      realtime_ = false;
    else if (contains(line, "real-time following stays on") || contains(line, "real-time following is on"))
      realtime_ = true;
    recorded_ = numberAt(line, " goes on with ").value_or(recorded_);
  } else {
    return false;  // not a line about the mode
  }
  known_ = true;
  return status() != before;
}

RecorderStatus RecorderModes::status() const {
  RecorderStatus s;
  if (!known_) return s;
  if (recording_) {
    s.mode = "recording";
    s.path = recording_path_;
    s.point = recorded_;
    s.points = recorded_;
    return s;
  }
  s.mode = playing_ ? "playing" : realtime_ ? "realtime" : "idle";
  s.path = path_;
  s.point = played_;
  s.points = points_;
  return s;
}

bool FollowerModes::take(const std::string& line) {
  const std::optional<bool> before = following_;
  if (line == "Follower Node Started" || line == "Real-time following off")
    following_ = false;
  else if (startsWith(line, "Real-time following on"))
    following_ = true;
  return following_ != before;
}

}  // namespace velantor::feedback
