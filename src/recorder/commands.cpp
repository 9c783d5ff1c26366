// Command handling of the recorder: mode switching on the panel's JSON commands.
#include <velantor_ros/recorder/recorder.h>

#include <cstddef>
#include <exception>
#include <string>

#include <ros/console.h>
#include <velantor_ros/payload.h>
#include <velantor_ros/recorder/display.h>

using velantor::json;

namespace {

// Ends a running playback before a command drops or replaces the documents it reads.
void endPlayback(internalState* is, fileData* fd, const char* why) {
  if (!is->isPlaying) return;
  ROS_INFO("Playback stopped: %s", why);
  is->isPlaying = !stopPlay(is, fd);
}

void handleOpen(const std::string& action, const json& params, internalState* is, rvizData* rvd,
                fileData* fd) {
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
    endPlayback(is, fd, "file closed");
    closeFile(is, fd);
    is->isFileOpen = false;
    clearTrajectory(rvd);
  }
}

// The meta "name" of the loaded path, empty when none is loaded or it has no text name.
std::string loadedName(const fileData* fd) {
  if (!fd->metaFile || !fd->metaFile->is_object()) return "";
  const auto it = fd->metaFile->find("name");
  return it != fd->metaFile->end() && it->is_string() ? it->get<std::string>() : "";
}

std::size_t loadedPoints(const fileData* fd) { return fd->playVect ? fd->playVect->size() : 0; }

void handlePlay(const std::string& action, const json& params, internalState* is, fileData* fd, playCursor* play) {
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

void handleRecord(const std::string& action, const json& params, internalState* is, positionData* pos,
                  fileData* fd) {
  if (action == "start") {
    getLockInfo(pos, velantor::member(params, "lock"));
    pos->isFirst = true;
    const json& metadata = velantor::member(params, "metadata");
    if (!is->isRecording) {
      // A target taken in before this recording (in real-time mode) is not its first point:
      // the recording starts with the first target that arrives from now on.
      pos->isNew = false;
      // A recording takes over the documents: whatever was loaded is dropped first.
      endPlayback(is, fd, "recording started");
      if (is->isFileOpen) {
        closeFile(is, fd);
        is->isFileOpen = false;
      }
    }
    is->isRecording = startRecord(is, fd, metadata);
  } else if (action == "stop") {
    endPlayback(is, fd, "recording stopped");
    is->isRecording = !stopRecord(is, fd);
  }
}

void handleRealtime(const std::string& action, const json& params, internalState* is, positionData* pos) {
  if (action == "start") {
    getLockInfo(pos, velantor::member(params, "lock"));
    is->isRealtime = true;
    is->isPlaying = false;
    is->isRecording = false;
  } else if (action == "stop") {
    is->isRealtime = false;
    is->isPlaying = false;
    is->isRecording = false;
  }
}

// After a failed command nothing runs on: playback, real-time intake and recording stop.
void clearModes(internalState* is) {
  is->isPlaying = false;
  is->isRealtime = false;
  is->isRecording = false;
}

}  // namespace

void commandCallback(const std_msgs::String::ConstPtr& msg, internalState* is, positionData* pos,
                     rvizData* rvd, fileData* fd) {
  commandCallback(msg, is, pos, rvd, fd, nullptr);
}

void commandCallback(const std_msgs::String::ConstPtr& msg, internalState* is, positionData* pos,
                     rvizData* rvd, fileData* fd, playCursor* play) {
  // Commands carry path metadata and are rare: their log line may be longer than the default.
  ROS_DEBUG("Received command: [%s]", velantor::payloadForLog(msg->data, 2048).c_str());
  try {
    const json cmd = velantor::parseObject(msg->data);
    const std::string command = velantor::memberString(cmd, "command");
    const json& params = velantor::member(cmd, "params");
    if (command == "QUIT") {
      is->isRunning = false;
    } else if (command == "OPEN") {
      handleOpen(velantor::memberString(params, "action"), params, is, rvd, fd);
    } else if (command == "PLAY") {
      handlePlay(velantor::memberString(params, "action"), params, is, fd, play);
    } else if (command == "RECORD") {
      handleRecord(velantor::memberString(params, "action"), params, is, pos, fd);
    } else if (command == "REALTIME") {
      handleRealtime(velantor::memberString(params, "action"), params, is, pos);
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

bool startPlay(internalState* is, fileData* fd, nlohmann::json meta) { return startPlay(is, fd, meta, nullptr); }

bool startPlay(internalState* is, fileData* fd, nlohmann::json meta, playCursor* play) {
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
  bool fromStart = false;
  if (meta.is_object() && !velantor::member(meta, "from_start").is_null())
    fromStart = velantor::memberBool(meta, "from_start");
  if (!is->isFileOpen) {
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
    if (fromStart || name != play->file || play->i >= n) {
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
