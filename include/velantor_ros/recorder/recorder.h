// The recorder's command handling, coordinate and aux-state intake and point recording.
//
// All functions work on the records owned by the recorder's main and run on its thread,
// inside ros::spinOnce() (callbacks) or between the spin and the sleep of a loop cycle.
#pragma once

#include <functional>
#include <optional>
#include <vector>

#include <geometry_msgs/Point.h>
#include <geometry_msgs/TwistStamped.h>
#include <nlohmann/json.hpp>
#include <std_msgs/String.h>
#include <velantor_ros/motion_records.h>
#include <velantor_ros/recorder/path_files.h>
#include <velantor_ros/recorder/play_cursor.h>

namespace velantor {

// What the coordinate intake keeps from one message to the next, for the node's whole life;
// owned by the recorder's main.
struct CoordinateIntake {
  // The lock memory: the last accepted cartesian "pos" target after the locks. A RECORD or
  // REALTIME start with a linear axis locked sets its position to where the arm's tool stands
  // (see CommandContext); otherwise it carries over from one recording or real-time period to
  // the next.
  geometry_msgs::TwistStamped twPoseMem;
  ConversionCounters counters;  // header sequences of the converted targets
};

// The arm's current tool position (the planning group's end-effector link, in the planning
// frame), or nothing when the arm's state is not known.
using ToolPosition = std::function<std::optional<geometry_msgs::Point>()>;

// What the command handling works on besides the records of its callback; owned by the
// recorder's main. Every member may be left unset: what needs it is then skipped.
struct CommandContext {
  // The loop's play cursor: PLAY start and stop say where the play stands, resume it or start it
  // over (see startPlay).
  PlayCursor* play = nullptr;
  // The intake's lock memory: a RECORD or REALTIME start with x, y or z locked sets its position
  // to tool_position(), so that a locked axis holds where the arm stands; when the position is not
  // known, a WARN says that the locked axes keep the last accepted target's values.
  CoordinateIntake* intake = nullptr;
  ToolPosition tool_position;
};

// Parses one panel command and switches the node's modes: QUIT, OPEN open/close, PLAY
// start/stop, RECORD start/stop, REALTIME start/stop. A RECORD start while recording is refused
// and changes nothing. A command that cannot be read (a JSON error anywhere in it) logs
// "Failed to parse command: [%s]" and ends playback (the path stays open, the play index
// stays); a running recording goes on with its points, and real-time following is on or off
// as the follower has it for the same text: it keeps its mode, except a REALTIME start that
// fails on its lock object, which has turned following on. A WARN next to the ERROR says what
// was stopped and what goes on.
void commandCallback(const std_msgs::String::ConstPtr& msg, internalState* is, positionData* pos, rvizData* rvd,
                     fileData* fd);

// The same with the node's command context (may be null).
void commandCallback(const std_msgs::String::ConstPtr& msg, internalState* is, positionData* pos, rvizData* rvd,
                     fileData* fd, CommandContext* ctx);

// Starts playback: loads the path named by meta when no file is open, plays the loaded one
// otherwise, keeps playing when already playing. Refused while recording (the recording owns
// the documents) and while real-time following is on (the follower drives the arm then).
// Returns the new value of isPlaying.
bool startPlay(internalState* is, fileData* fd, nlohmann::json meta);

// The same with the play cursor: a play of the path the cursor stands in resumes at its index
// ("resuming at point n of N"), unless meta holds "from_start": true; another path starts at
// its first point. A play that starts marks the cursor as starting (the arm is brought onto the
// path before the next group).
bool startPlay(internalState* is, fileData* fd, nlohmann::json meta, PlayCursor* play);

// Stops playback; closes the file when one is open and playing. Always true: callers store
// its negation in isPlaying. The play index of the loop is left alone.
bool stopPlay(internalState* is, fileData* fd);

// Takes in a coordinate while recording or in real-time mode. Cartesian "pos" targets pass the
// axis locks against intake->twPoseMem, which then becomes the accepted target, before they are
// stored; joint targets are stored as they come.
void coordinateCallback(const std_msgs::String::ConstPtr& msg, internalState* is, positionData* pos,
                        CoordinateIntake* intake);

// Replaces both auxiliary lists with the channels of one state message while recording or in
// real-time mode. Analog values are reduced to 0..65535 (rounded, clamped, with a WARN).
void stateCallback(const std_msgs::String::ConstPtr& msg, internalState* is, auxData* aux);

// One recording step: samples pos->twist, clears pos->isNew and registers the position as the
// next point of recordVector when it lies more than nonzero_move from the last registered point
// (or from the origin when none is), or unconditionally when pos->isFirst marks a new
// recording, which first empties recordVector and playVector and numbers from 1 again.
// Returns true when a point was registered. With robot (its kinematic state and group), a
// registered point that has no IK solution with the fixed tool orientation is named in a WARN;
// it is recorded all the same. The state is left at the last solution found.
bool recordPoint(positionData* pos, const auxData* aux, pointRecord* currentPoint,
                 std::vector<pointRecord>* recordVector, std::vector<pointRecord>* playVector, double nonzero_move,
                 robotData* robot = nullptr);

}  // namespace velantor
