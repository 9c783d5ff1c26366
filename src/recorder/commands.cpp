// Command handling of the recorder: mode switching on the panel's JSON commands.
#include <cstddef>
#include <exception>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <ros/console.h>
#include <velantor_ros/payload.h>
#include <velantor_ros/recorder/display.h>
#include <velantor_ros/recorder/recorder.h>

namespace velantor {

using velantor::json;

namespace {

// Ends a running playback before a command drops or replaces the documents it reads.
void endPlayback(internalState* is, fileData* fd, const char* why) {
  if (!is->isPlaying) return;
  ROS_INFO("Playback stopped: %s", why);
  is->isPlaying = !stopPlay(is, fd);
}

// A known command with an action it does not know does nothing; the operator is told which
// word was not understood.
bool knownAction(const char* command, const std::string& action, const char* first, const char* second) {
  if (action == first || action == second) return true;
  ROS_WARN("Unknown action for %s: [%s] (\"%s\" or \"%s\" expected); nothing done", command,
           velantor::payloadForLog(action).c_str(), first, second);
  return false;
}

// The meta "name" of the loaded path, empty when none is loaded or it has no text name.
std::string loadedName(const fileData* fd) {
  if (!fd->metaFile || !fd->metaFile->is_object()) return "";
  auto it = fd->metaFile->find("name");
  return it != fd->metaFile->end() && it->is_string() ? it->get<std::string>() : "";
}

void handleOpen(const std::string& action, const json& params, internalState* is, rvizData* rvd, fileData* fd) {
  if (action == "open") {
    const json& metadata = velantor::member(params, "metadata");
    if (is->isRecording) {
      // Loading would replace the meta document the recording is filling.
      ROS_WARN("Recording in progress, cannot open a file");
    } else {
      // Over an open file this loads nothing (with a WARN) and the file stays open.
      is->isFileOpen = openFile(is, fd, metadata);
    }
    if (velantor::memberBool(metadata, "plot")) plotPoints(rvd, fd);
  } else if (action == "close") {
    const bool was_open = is->isFileOpen;
    const std::string name = loadedName(fd);
    endPlayback(is, fd, "file closed");
    closeFile(is, fd);
    is->isFileOpen = false;
    clearTrajectory(rvd);
    if (was_open)
      ROS_INFO("Path file closed: [%s]; display cleared", velantor::payloadForLog(name).c_str());
    else
      ROS_INFO("No path file was open; display cleared");
  }
}

std::size_t loadedPoints(const fileData* fd) { return fd->playVect ? fd->playVect->size() : 0; }

void handlePlay(const std::string& action, const json& params, internalState* is, fileData* fd, PlayCursor* play) {
  if (action == "start") {
    is->isPlaying = startPlay(is, fd, velantor::member(params, "metadata"), play);
  } else if (action == "stop") {
    if (!is->isPlaying) {
      ROS_INFO("Not playing: nothing to stop");
    } else if (play) {
      // Said before stopPlay closes the file. The group in motion has ended by now (the loop
      // blocks while it moves): the arm stands at the last point played.
      const std::string name = loadedName(fd);
      if (play->groups > 0 && play->i > 0)
        ROS_INFO("Playback of [%s] stopped after group %zu at point %zu of %zu", name.c_str(), play->groups, play->i,
                 loadedPoints(fd));
      else
        ROS_INFO("Playback of [%s] stopped before its first group (%zu points)", name.c_str(), loadedPoints(fd));
    } else {
      ROS_INFO("Playback of [%s] stopped", loadedName(fd).c_str());
    }
    stopPlay(is, fd);
    is->isPlaying = false;
  }
}

// The documents and points of a loaded path, set aside while a recording's templates load.
struct LoadedPath {
  std::unique_ptr<json> metaFile;
  std::unique_ptr<rapidcsv::Document> dataFile;
  std::vector<pointRecord> points;
};

LoadedPath setAside(fileData* fd) {
  LoadedPath kept;
  kept.metaFile = std::move(fd->metaFile);
  kept.dataFile = std::move(fd->dataFile);
  if (fd->playVect) kept.points.swap(*fd->playVect);
  return kept;
}

void putBack(fileData* fd, LoadedPath& kept) {
  fd->metaFile = std::move(kept.metaFile);
  fd->dataFile = std::move(kept.dataFile);
  if (fd->playVect) fd->playVect->swap(kept.points);
}

// Loads the templates of a new recording. A recording takes over the documents, so a loaded
// path is dropped and a playback ended, but only once the templates are loaded: a start that
// fails (a refused name, a missing template) leaves the loaded path, and a playback of it, as
// they were.
bool startNewRecording(internalState* is, fileData* fd, const json& metadata) {
  if (!is->isFileOpen) {
    if (!startRecord(is, fd, metadata)) return false;
  } else {
    LoadedPath kept = setAside(fd);
    bool started = false;
    try {
      started = startRecord(is, fd, metadata);
    } catch (...) {
      putBack(fd, kept);
      throw;
    }
    if (!started) {
      putBack(fd, kept);
      ROS_WARN("Recording not started; the path [%s] stays loaded", velantor::payloadForLog(loadedName(fd)).c_str());
      return false;
    }
    is->isFileOpen = false;
  }
  if (is->isPlaying) {
    ROS_INFO("Playback stopped: recording started");
    is->isPlaying = false;
  }
  // Only points registered from now on belong to this recording.
  if (fd->recordVect) fd->recordVect->clear();
  return true;
}

void handleRecord(const std::string& action, const json& params, internalState* is, positionData* pos, fileData* fd) {
  if (action == "start") {
    getLockInfo(pos, velantor::requiredMember(params, "lock"));
    pos->isFirst = true;
    const json& metadata = velantor::member(params, "metadata");
    if (is->isRecording) {
      is->isRecording = startRecord(is, fd, metadata);  // already recording: nothing is reloaded
      return;
    }
    // A target taken in before this recording (in real-time mode) is not its first point:
    // the recording starts with the first target that arrives from now on.
    pos->isNew = false;
    is->isRecording = startNewRecording(is, fd, metadata);
  } else if (action == "stop") {
    endPlayback(is, fd, "recording stopped");
    is->isRecording = !stopRecord(is, fd);
  }
}

// The locked axes for the confirmation line.
std::string lockedAxes(const positionData* pos) {
  std::string out;
  const std::pair<bool, const char*> axes[] = {{pos->lockX, "x"},   {pos->lockY, "y"},   {pos->lockZ, "z"},
                                               {pos->lockRX, "rx"}, {pos->lockRY, "ry"}, {pos->lockRZ, "rz"}};
  for (const auto& a : axes) {
    if (!a.first) continue;
    if (!out.empty()) out += ", ";
    out += a.second;
  }
  return out.empty() ? "none" : out;
}

// What switching real-time mode on or off ended, for the confirmation line.
std::string endedModes(const internalState* is) {
  std::string out;
  if (is->isRecording) out += "; the recording in progress ended without saving";
  if (is->isPlaying) out += "; playback paused, the path stays open";
  return out;
}

void handleRealtime(const std::string& action, const json& params, internalState* is, positionData* pos) {
  if (action == "start") {
    getLockInfo(pos, velantor::requiredMember(params, "lock"));
    const std::string ended = endedModes(is);
    is->isRealtime = true;
    is->isPlaying = false;
    is->isRecording = false;
    ROS_INFO("Real-time mode on: coordinates and aux states are taken in (locked axes: %s)%s", lockedAxes(pos).c_str(),
             ended.c_str());
  } else if (action == "stop") {
    const std::string ended = endedModes(is);
    is->isRealtime = false;
    is->isPlaying = false;
    is->isRecording = false;
    ROS_INFO("Real-time mode off%s", ended.c_str());
  }
}

// The action word of a command that needs one: a command without "params" is missing that.
std::string actionOf(const json& cmd) {
  return velantor::memberString(velantor::requiredMember(cmd, "params"), "action");
}

// After a failed command nothing runs on: playback, real-time intake and recording stop.
void clearModes(internalState* is) {
  is->isPlaying = false;
  is->isRealtime = false;
  is->isRecording = false;
}

}  // namespace

void commandCallback(const std_msgs::String::ConstPtr& msg, internalState* is, positionData* pos, rvizData* rvd,
                     fileData* fd) {
  commandCallback(msg, is, pos, rvd, fd, nullptr);
}

void commandCallback(const std_msgs::String::ConstPtr& msg, internalState* is, positionData* pos, rvizData* rvd,
                     fileData* fd, PlayCursor* play) {
  ROS_DEBUG("Received command: [%s]", velantor::payloadForEcho(msg->data).c_str());
  try {
    const json cmd = velantor::parseObject(msg->data);
    const std::string command = velantor::memberString(cmd, "command");
    const json& params = velantor::member(cmd, "params");
    if (command == "QUIT") {
      is->isRunning = false;
    } else if (command == "OPEN") {
      const std::string action = actionOf(cmd);
      if (knownAction("OPEN", action, "open", "close")) handleOpen(action, params, is, rvd, fd);
    } else if (command == "PLAY") {
      const std::string action = actionOf(cmd);
      if (knownAction("PLAY", action, "start", "stop")) handlePlay(action, params, is, fd, play);
    } else if (command == "RECORD") {
      const std::string action = actionOf(cmd);
      if (knownAction("RECORD", action, "start", "stop")) handleRecord(action, params, is, pos, fd);
    } else if (command == "REALTIME") {
      handleRealtime(actionOf(cmd), params, is, pos);
    } else {
      ROS_WARN("Unknown command: %s", velantor::payloadForLog(command).c_str());
    }
  } catch (const json::exception& e) {
    ROS_ERROR("Failed to parse command: [%s]", velantor::payloadForLog(e.what()).c_str());
    clearModes(is);
  } catch (const std::exception& e) {
    // Not a payload error, but the node must carry on all the same.
    ROS_ERROR("Failed to carry out command: [%s]", velantor::payloadForLog(e.what()).c_str());
    clearModes(is);
  }
}

bool startPlay(internalState* is, fileData* fd, nlohmann::json meta) {
  return startPlay(is, fd, std::move(meta), nullptr);
}

bool startPlay(internalState* is, fileData* fd, nlohmann::json meta, PlayCursor* play) {
  if (is->isPlaying) {
    ROS_WARN("Already playing, the current path plays on");
    return true;
  }
  if (is->isRecording) {
    // Loading would replace the meta document the recording is filling.
    ROS_WARN("Recording in progress, cannot play a file");
    return false;
  }
  if (is->isRealtime) {
    // The follower drives the arm in real-time mode: a replay would fight it for the arm.
    ROS_WARN("Real-time following is on, cannot play a file: send REALTIME/stop first");
    return false;
  }
  // Read before anything is loaded, so that a bad value refuses the command as a whole.
  bool from_start = false;
  if (meta.is_object() && !velantor::member(meta, "from_start").is_null())
    from_start = velantor::memberBool(meta, "from_start");
  if (!is->isFileOpen) {
    if (!meta.is_object() || !meta.contains("name"))
      ROS_ERROR("Nothing to play: no path file is open and the command names none (\"metadata\":{\"name\":...})");
    is->isFileOpen = openFile(is, fd, meta);
    if (!is->isFileOpen) return false;
  } else if (meta.is_object() && meta.contains("name") && meta["name"].is_string() &&
             meta["name"].get<std::string>() != loadedName(fd)) {
    ROS_WARN("Path [%s] is open and plays; send OPEN/close first to play [%s]", loadedName(fd).c_str(),
             velantor::payloadForLog(meta["name"].get<std::string>()).c_str());
  }
  if (play) {
    const std::string name = loadedName(fd);
    const std::size_t n = loadedPoints(fd);
    if (from_start || name != play->file || play->i >= n) {
      play->i = 0;
      play->groups = 0;
    } else if (play->i > 0) {
      ROS_INFO("Playback of [%s] resuming at point %zu of %zu", name.c_str(), play->i + 1, n);
    }
    play->file = name;
    play->starting = true;
  }
  return true;  // plays the file loaded now or before
}

bool stopPlay(internalState* is, fileData* fd) {
  if (is->isPlaying && is->isFileOpen) {
    closeFile(is, fd);
    is->isFileOpen = false;
  }
  return true;
}

}  // namespace velantor
