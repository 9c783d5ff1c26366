// Playback of a loaded path: once per loop cycle the next group of points is cut from the
// play vector, planned from the arm's current state (a cartesian path through the points in
// "path" planning mode, a joint-space motion through them in "joint" mode), drawn and executed.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <geometry_msgs/PoseStamped.h>
#include <moveit/move_group_interface/move_group_interface.h>
#include <velantor_ros/motion_records.h>
#include <velantor_ros/recorder/path_files.h>
#include <velantor_ros/recorder/path_groups.h>
#include <velantor_ros/recorder/play_cursor.h>
#include <velantor_ros/recorder/play_motion.h>
#include <velantor_ros/recorder/playback_motion.h>

namespace velantor {

class OutputSchedule;
struct MotionUnderWay;

// How the groups are planned ("/velantor_ros_recorder/planning_mode").
enum class PlanningMode {
  kPath,   // "path": a cartesian path through the group's points
  kJoint,  // "joint": a joint-space trajectory through an inverse kinematics solution per point
};

// "path" or "joint"; false (and mode untouched) for any other text.
bool parsePlanningMode(const std::string& text, PlanningMode* mode);

// The two playback modes of the node's settings, parsed once at start (parsePlaybackModes). An
// empty one is a setting that names no mode: the first playback cycle that needs it ends the node.
struct PlaybackModes {
  std::optional<PointGroupMode> grouping;
  std::optional<PlanningMode> planning;
};

// The modes named by robot.point_group_mode and robot.planning_mode.
PlaybackModes parsePlaybackModes(const robotData& robot);

// What a playback cycle tells the loop: go on, or end the node, because a playback mode of its
// settings is invalid (the ERROR is logged and playback ended).
enum class PlaybackStatus { kGoOn, kEndNode };

// The loop locals of playback, owned by the recorder's main and kept across cycles. The cursor
// part (play index, path, groups played, start mark, motion under way) is shared with the
// command handling.
struct PlaybackData : PlayCursor {
  PlaybackData();
  // A motion still under way is stopped and waited for.
  ~PlaybackData();
  PlaybackData(const PlaybackData&) = delete;
  PlaybackData& operator=(const PlaybackData&) = delete;

  double dsCounter = 0.0;                                          // path length of the group being built
  double dtCounter = 0.0;                                          // time of the group being built
  std::vector<pointRecord> tempPlayVector;                         // points of the current group
  std::vector<geometry_msgs::PoseStamped> tempPlanningVector;      // the group as pose targets
  moveit::planning_interface::MoveGroupInterface::Plan jointPlan;  // plan handed to execution

  // The playback modes of the node's settings, parsed at start.
  PlaybackModes modes;
  // Settings of the node ("/velantor_ros_recorder/allow_partial_groups" and ".../approach_move").
  // A group whose motion is planned for less than the whole group (a cartesian path that stops
  // short, a point without an inverse kinematics solution) stops playback, unless partial
  // groups are allowed: then what was planned is executed and playback goes on.
  bool allow_partial_groups = false;
  // Before the first group of a play, an arm away from the first point to play is moved there
  // in joint space, so that the groups' motions start on the path.
  bool approach_move = true;
  // Setting "/velantor_ros_recorder/replay_outputs": while a group executes, each of its points'
  // outputs is published when the arm passes the point (see playbackStep). Null: off.
  OutputSchedule* outputs = nullptr;
  // Setting "/velantor_ros_recorder/stop_during_motion": a group (and the approach move) is
  // executed on a thread of its own while the loop goes on serving commands, so that a command
  // that ends playback stops the arm at once (see playbackStep). Off: the loop waits in the
  // execution, and playback ends between groups.
  bool stop_during_motion = false;

  // The motion under way with stop_during_motion, null between motions. Its thread calls the
  // motion's execute() on jointPlan's trajectory (or the approach's own) and touches nothing
  // else; nothing else writes that trajectory until the motion has ended.
  std::unique_ptr<MotionUnderWay> motion;
  // The motion calls on the move group of the playbackStep that takes one.
  std::unique_ptr<MoveGroupMotion> move_group_motion;
};

// Motion settings of playback: the move group's, set before every group (its trajectory is timed
// at kPlayVelocityScaling and kPlayAccelerationScaling, play_motion.h), and the cartesian path's
// of "path" mode.
constexpr double kPlayPlanningTime = 5.0;  // s
constexpr double kPlayGoalTolerance = 0.1;
constexpr double kPlayEeStep = 0.05;        // m, largest end-effector step of the path
constexpr double kPlayJumpThreshold = 0.0;  // the jump test stays off (the overload without one)
// The arm counts as at the first point to play when its tool is this close to it; farther, the
// approach move brings it there. The move is planned to this goal position tolerance (the
// planning library's default), well inside that distance.
constexpr double kApproachDistance = 0.001;             // m
constexpr double kApproachGoalTolerance = 1e-4;         // m
constexpr double kApproachOrientationTolerance = 1e-3;  // rad

// The part of a playback cycle before any motion. Logs "Start Play file: [%s]" at the first
// point of a path; once the path is used up, logs "Stop Play file: [%s]", closes the file
// through stopPlay, resets pd->i and returns false. Otherwise cuts the group that starts at
// pd->i into pd->tempPlayVector (its poses, with the fixed tool orientation, into
// pd->tempPlanningVector), moves pd->i past it and returns true with the path's meta "name" in
// *name and the index of the group's first point in *first.
// Ends playback with an ERROR, false, when no meta document is loaded or it lacks "name" or the
// grouping's threshold. Without a valid grouping mode (pd->modes.grouping) logs "Invalid Point
// Group Mode!", ends playback and returns false with kEndNode in *status (when given).
bool takeNextGroup(internalState* is, fileData* fd, PlaybackData* pd, std::string* name, std::size_t* first,
                   PlaybackStatus* status = nullptr);

// One playback cycle. Does nothing unless is->isPlaying or a motion is under way. Plays the
// group of fd->playVect that starts at pd->i (planning and executing it before returning, or,
// with pd->stop_during_motion, handing it to execution and following it in the next cycles), or
// ends playback at the end of the path (takeNextGroup). By the planning mode, the group is planned from the
// arm's current state as a cartesian path through its points ("path") or as one joint-space
// trajectory through an inverse kinematics solution per point, each solved near the one
// before ("joint"); either is timed at the playback's scaling, drawn and executed.
// The first group after a start (pd->starting) is preceded by the approach move when the arm
// is not at its first point. A group that is not planned whole (unless partial groups are
// allowed), an approach that fails or an execution that fails ends playback with an ERROR
// naming the path, the group and the points: the file stays open and pd->i stays at the
// group's first point, so that the next PLAY resumes there. The modes are those of pd->modes:
// without a valid one, "Invalid Point Group Mode!" or "Invalid Plannning Mode!" is logged,
// playback ends and the step returns kEndNode, on which the node's loop ends; kGoOn otherwise.
// With pd->outputs, the outputs of each point of the group that the timed trajectory passes
// (those that have outputs) are scheduled at the time the trajectory passes it
// (waypointTimes), counted from just before the trajectory is handed to execution: the first
// point of a play, where the approach move brought the arm, at once. When the execution ends
// whole the rest goes out at once; when it fails, the rest is dropped before the ERROR.
// With pd->stop_during_motion, each cycle while the motion is under way only follows it: once
// playback has been ended meanwhile (is->isPlaying cleared by PLAY stop, REALTIME start, a
// command that cannot be read ..., pd->stop, or is->isRunning cleared by QUIT or a signal), the
// arm is stopped at once through the motion's stop(), the outputs not yet sent are dropped, and
// when the execution has returned, INFO "Playback of [p] stopped during group k, between points
// n and n+1" says where (n: the last point the trajectory had passed by its timing when it was
// stopped); pd->i stays at the group's first point, and the next PLAY resumes there with the
// approach move. A stop that comes after the group has ended whole counts the group as played.
// No new motion is started while is->isRunning is false.
PlaybackStatus playbackStep(internalState* is, fileData* fd, robotData* robotdata, rvizData* rvdata,
                            moveit::planning_interface::MoveGroupInterface* move_group, PlaybackData* pd);

// The same through the motion calls of motion: the node's move group (MoveGroupMotion) or any
// other implementation.
PlaybackStatus playbackStep(internalState* is, fileData* fd, robotData* robotdata, rvizData* rvdata,
                            PlaybackMotion& motion, PlaybackData* pd);

// After the loop: a motion still under way is stopped and waited for, and where it stopped is
// logged as above. Returns at once when none is.
void finishPlayback(internalState* is, robotData* robotdata, rvizData* rvdata, PlaybackData* pd);

}  // namespace velantor
