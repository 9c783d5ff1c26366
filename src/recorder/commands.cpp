// Command handling of the recorder: mode switching on the panel's JSON commands.
#include <cstddef>
#include <cstdio>
#include <exception>
#include <memory>
#include <optional>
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

std::size_t loadedPoints(const fileData* fd) { return fd->playVect->size(); }
std::size_t recordedPoints(const fileData* fd) { return fd->recordVect->size(); }

// The "name" a command's metadata asks for, for the line that refuses it; the command is
// refused whatever its metadata holds, so a missing or odd name is only described.
std::string askedName(const json& metadata) {
  if (!metadata.is_object()) return "(no metadata)";
  auto it = metadata.find("name");
  if (it == metadata.end() || !it->is_string()) return "(no name)";
  return velantor::payloadForLog(it->get<std::string>());
}

// Where a play stands, for the lines that stop or halt it: "after group g at point i of n",
// "before its first group (n points)", or "during group g" while its motion is under way (the
// playback step says where it stopped); empty without a cursor.
std::string playPosition(const fileData* fd, const PlayCursor* play) {
  if (!play) return "";
  char out[128];
  if (play->moving)
    std::snprintf(out, sizeof out, " during group %zu", play->groups + 1);
  else if (play->groups > 0 && play->i > 0)
    std::snprintf(out, sizeof out, " after group %zu at point %zu of %zu", play->groups, play->i, loadedPoints(fd));
  else
    std::snprintf(out, sizeof out, " before its first group (%zu points)", loadedPoints(fd));
  return out;
}

void handleOpen(const std::string& action, const json& params, internalState* is, rvizData* rvd, fileData* fd) {
  if (action == "open") {
    const json& metadata = velantor::member(params, "metadata");
    if (is->isRecording) {
      // Loading would replace the meta document the recording is filling.
      ROS_WARN("Recording in progress, cannot open a file");
    } else if (is->isFileOpen) {
      // Nothing is loaded over an open pair; it stays open (and playing, if it plays).
      ROS_WARN("Path [%s] is open: [%s] not loaded; send OPEN/close first",
               velantor::payloadForLog(loadedName(fd)).c_str(), askedName(metadata).c_str());
    } else {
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

void handlePlay(const std::string& action, const json& params, internalState* is, fileData* fd, PlayCursor* play) {
  if (action == "start") {
    is->isPlaying = startPlay(is, fd, velantor::member(params, "metadata"), play);
  } else if (action == "stop") {
    if (!is->isPlaying) {
      ROS_INFO("Not playing: nothing to stop");
    } else if (!play || !play->moving) {
      // Said before stopPlay closes the file. No group is in motion (the loop waits in the
      // execution unless stop_during_motion is on): the arm stands at the last point played.
      ROS_INFO("Playback of [%s] stopped%s", loadedName(fd).c_str(), playPosition(fd, play).c_str());
    }
    // With a group in motion, the playback step stops the arm and says where.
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
  kept.points.swap(*fd->playVect);
  return kept;
}

void putBack(fileData* fd, LoadedPath& kept) {
  fd->metaFile = std::move(kept.metaFile);
  fd->dataFile = std::move(kept.dataFile);
  fd->playVect->swap(kept.points);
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
  fd->recordVect->clear();
  return true;
}

// A start with x, y or z locked: the lock memory's position becomes the arm's tool position, so
// that a locked axis holds where the arm stands, not at a target from before the arm last moved
// (or at 0 on a fresh node). The memory's rotations (as the panel sent them; they never steer
// the arm) stay.
void holdLocksWhereTheArmStands(const positionData* pos, CommandContext* ctx) {
  if (!ctx || !ctx->intake || !(pos->lockX || pos->lockY || pos->lockZ)) return;
  geometry_msgs::Vector3& mem = ctx->intake->twPoseMem.twist.linear;
  const std::optional<geometry_msgs::Point> at = ctx->tool_position ? ctx->tool_position() : std::nullopt;
  if (!at) {
    ROS_WARN("The arm's position is not known: locked axes keep the last accepted target's values (%.4f, %.4f, %.4f)",
             mem.x, mem.y, mem.z);
    return;
  }
  mem.x = at->x;
  mem.y = at->y;
  mem.z = at->z;
  ROS_INFO("Locked axes hold where the arm's tool stands: (%.4f, %.4f, %.4f)", mem.x, mem.y, mem.z);
}

void handleRecord(const std::string& action, const json& params, internalState* is, positionData* pos, fileData* fd,
                  CommandContext* ctx) {
  if (action == "start") {
    if (is->isRecording) {
      // A second start would discard the points taught so far: the running recording, its
      // locks and its points stay as they are.
      ROS_WARN("Recording of [%s] in progress (%zu points): RECORD/start of [%s] refused; send RECORD/stop first",
               velantor::payloadForLog(loadedName(fd)).c_str(), recordedPoints(fd),
               askedName(velantor::member(params, "metadata")).c_str());
      return;
    }
    getLockInfo(pos, velantor::requiredMember(params, "lock"));
    pos->isFirst = true;
    const json& metadata = velantor::member(params, "metadata");
    // A target taken in before this recording (in real-time mode) is not its first point:
    // the recording starts with the first target that arrives from now on.
    pos->isNew = false;
    is->isRecording = startNewRecording(is, fd, metadata);
    if (is->isRecording) {
      ROS_INFO("Recording of [%s] started", velantor::payloadForLog(loadedName(fd)).c_str());
      holdLocksWhereTheArmStands(pos, ctx);
    }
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

void handleRealtime(const std::string& action, const json& params, internalState* is, positionData* pos,
                    CommandContext* ctx) {
  if (action == "start") {
    // In the order of the follower, which shares this command: following is on and playback
    // ends before the locks are read, so a lock object that cannot be read leaves following on
    // in both nodes. A recording ends only with a whole start.
    const std::string ended = endedModes(is);
    is->isRealtime = true;
    is->isPlaying = false;
    try {
      getLockInfo(pos, velantor::requiredMember(params, "lock"));
    } catch (const json::exception&) {
      // Following is on with the locks read so far: they hold where the arm stands too.
      holdLocksWhereTheArmStands(pos, ctx);
      throw;
    }
    holdLocksWhereTheArmStands(pos, ctx);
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

// After a command that could not be carried out: playback ends (a garbage command halts the
// arm; the path stays open and the play index stays, so a PLAY resumes), a running recording
// goes on with its points, and following stays as the command left it, which is how the
// follower has it for the same text. One WARN says what was stopped and what goes on; before
// holds the flags from before the command.
void afterFailedCommand(const internalState& before, internalState* is, const fileData* fd, const CommandContext* ctx) {
  is->isPlaying = false;
  const std::string name = velantor::payloadForLog(loadedName(fd));
  std::string what;
  if (before.isPlaying) {
    what = "playback of [" + name + "] halted" + playPosition(fd, ctx ? ctx->play : nullptr) +
           (is->isFileOpen ? ", the path stays open" : "") + "; ";
  }
  if (is->isRecording)
    what += "the recording of [" + name + "] goes on with " + std::to_string(recordedPoints(fd)) + " points; ";
  if (!is->isRealtime)
    what += "real-time following stays off";
  else if (before.isRealtime)
    what += "real-time following stays on";
  else
    what += "real-time following is on: the follower turns it on before it reads the lock object";
  ROS_WARN("Command not carried out: %s", what.c_str());
}

}  // namespace

void commandCallback(const std_msgs::String::ConstPtr& msg, internalState* is, positionData* pos, rvizData* rvd,
                     fileData* fd) {
  commandCallback(msg, is, pos, rvd, fd, nullptr);
}

void commandCallback(const std_msgs::String::ConstPtr& msg, internalState* is, positionData* pos, rvizData* rvd,
                     fileData* fd, CommandContext* ctx) {
  ROS_DEBUG("Received command: [%s]", velantor::payloadForEcho(msg->data).c_str());
  const internalState before = *is;
  PlayCursor* play = ctx ? ctx->play : nullptr;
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
      if (knownAction("RECORD", action, "start", "stop")) handleRecord(action, params, is, pos, fd, ctx);
    } else if (command == "REALTIME") {
      handleRealtime(actionOf(cmd), params, is, pos, ctx);
    } else {
      ROS_WARN("Unknown command: %s", velantor::payloadForLog(command).c_str());
    }
  } catch (const json::exception& e) {
    ROS_ERROR("Failed to parse command: [%s]", velantor::payloadForLog(e.what()).c_str());
    afterFailedCommand(before, is, fd, ctx);
  } catch (const std::exception& e) {
    // Not a payload error, but the node must carry on all the same.
    ROS_ERROR("Failed to carry out command: [%s]", velantor::payloadForLog(e.what()).c_str());
    afterFailedCommand(before, is, fd, ctx);
  }
  // A command that ended playback while a group moves (PLAY stop, REALTIME or RECORD start,
  // OPEN close, one that could not be read) stops the arm, even when a PLAY start that follows in
  // the same spin plays on at once.
  if (play && play->moving && before.isPlaying && !is->isPlaying) play->stop = true;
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
