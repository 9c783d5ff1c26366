#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <exception>
#include <future>
#include <memory>
#include <string>
#include <utility>

#include <Eigen/Geometry>
#include <moveit/robot_state/robot_state.h>
#include <moveit/utils/moveit_error_code.h>
#include <moveit_msgs/MoveItErrorCodes.h>
#include <moveit_msgs/RobotTrajectory.h>
#include <ros/ros.h>
#include <velantor_ros/payload.h>
#include <velantor_ros/recorder/display.h>
#include <velantor_ros/recorder/play_motion.h>
#include <velantor_ros/recorder/play_outputs.h>
#include <velantor_ros/recorder/playback.h>
#include <velantor_ros/recorder/recorder.h>

namespace velantor {

namespace {

// Ends playback: the file is closed (stopPlay) and the next playback starts at the first point.
void endPlayback(internalState* is, fileData* fd, PlaybackData* pd) {
  is->isPlaying = !stopPlay(is, fd);
  pd->i = 0;
  pd->groups = 0;
  pd->starting = false;
}

// Ends playback after a failure the operator can mend: the file stays open and the play index
// goes back to the first point of the group that failed, where the next PLAY resumes.
void haltPlayback(internalState* is, PlaybackData* pd, std::size_t group_first) {
  is->isPlaying = false;
  pd->i = group_first;
}

std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char* fmt, ...) {
  char buf[512];
  va_list args;
  va_start(args, fmt);
  std::vsnprintf(buf, sizeof buf, fmt, args);
  va_end(args);
  return buf;
}

// A point of the path in messages: its number from 1 and its row in the data file (rows are
// named from N0), then where it lies.
std::string pointText(std::size_t index, const pointRecord& p) {
  const geometry_msgs::Vector3& at = p.point.twist.linear;
  return format("point %zu (row N%zu) at (%.4f, %.4f, %.4f)", index + 1, index, at.x, at.y, at.z);
}

// The group in messages: its number along the path and its first and last points.
std::string groupText(const PlaybackData* pd, std::size_t first) {
  const std::size_t last = first + pd->tempPlayVector.size() - 1;
  return format("group %zu (points %zu to %zu, rows N%zu to N%zu)", pd->groups + 1, first + 1, last + 1, first, last);
}

// The waypoint of a group of n where a cartesian path that achieved fraction stopped: the
// fraction counts the waypoints reached, each 1 / n, so the first one not reached.
std::size_t stoppedAt(double fraction, std::size_t n) {
  if (!(fraction > 0.0)) return 0;
  const auto reached = static_cast<std::size_t>(std::floor(fraction * static_cast<double>(n) + 1e-9));
  return std::min(reached, n - 1);
}

// The move group's settings for the motions of playback, set before each group, and those of
// the approach move.
MotionSettings playSettings() {
  MotionSettings s;
  s.velocity_scaling = velantor::kPlayVelocityScaling;
  s.acceleration_scaling = velantor::kPlayAccelerationScaling;
  s.planning_time = velantor::kPlayPlanningTime;
  s.goal_position_tolerance = velantor::kPlayGoalTolerance;
  return s;
}

MotionSettings approachSettings() {
  MotionSettings s = playSettings();
  s.goal_position_tolerance = velantor::kApproachGoalTolerance;
  s.goal_orientation_tolerance = velantor::kApproachOrientationTolerance;
  return s;
}

// Whether the arm is to be brought onto the path before the group, and how.
enum class Approach { kNotNeeded, kPlanned, kFailed };

// Gets the arm onto the path: when its tool is farther than kApproachDistance from the first
// point to play (index `first`), a joint-space motion to that point's pose (the fixed tool
// orientation) is planned into *trajectory, at the playback's speed. The motions of the groups
// then start on the path, not from wherever the arm stood. kFailed, with an ERROR, when the arm's
// state is unknown or the motion cannot be planned.
Approach planApproach(const std::string& name, std::size_t first, const pointRecord& point,
                      const geometry_msgs::Pose& target, PlaybackMotion& motion,
                      moveit_msgs::RobotTrajectory* trajectory) {
  const std::string where = pointText(first, point);
  moveit::core::RobotStatePtr state = motion.currentState();
  if (!state) {
    ROS_ERROR(
        "Playback of [%s] stopped: the arm's current state is not known (no joint states?), so it cannot be "
        "moved to the start, %s",
        name.c_str(), where.c_str());
    return Approach::kFailed;
  }
  const Eigen::Vector3d tool = state->getGlobalLinkTransform(motion.endEffectorLink()).translation();
  const double distance = (tool - Eigen::Vector3d(target.position.x, target.position.y, target.position.z)).norm();
  if (distance <= velantor::kApproachDistance) return Approach::kNotNeeded;

  ROS_INFO("Moving to the start of [%s]: point %zu at (%.4f, %.4f, %.4f), %.1f mm from the tool", name.c_str(),
           first + 1, target.position.x, target.position.y, target.position.z, 1000.0 * distance);
  motion.configure(approachSettings());
  const moveit::core::MoveItErrorCode planned = motion.planToPose(target, *trajectory);
  if (!planned) {
    ROS_ERROR("Playback of [%s] stopped: the move to the start, %s, could not be planned (error code %d)", name.c_str(),
              where.c_str(), static_cast<int>(planned.val));
    return Approach::kFailed;
  }
  return Approach::kPlanned;
}

// The end of the approach move: false, with an ERROR, when it failed.
bool approachDone(const std::string& name, std::size_t first, const pointRecord& point,
                  const moveit::core::MoveItErrorCode& moved) {
  if (moved) return true;
  ROS_ERROR("Playback of [%s] stopped: the move to the start, %s, failed (execute: %d)", name.c_str(),
            pointText(first, point).c_str(), static_cast<int>(moved.val));
  return false;
}

// What planning a group gave: the trajectory from the arm's current state and, when it does not
// cover the whole group, where and why it stops.
struct GroupPlan {
  std::string motion;  // what was planned, as the messages name it: "cartesian path", "joint motion"
  moveit_msgs::RobotTrajectory trajectory;
  int error_code = moveit_msgs::MoveItErrorCodes::FAILURE;
  bool whole = false;
  std::size_t stopped = 0;  // not whole: the index in the group of the first point not reached
  std::string achieved;     // not whole: how much of the group was planned
};

// The group's poses as the planner takes them: bare poses, in the move group's pose reference
// frame (the planning frame).
std::vector<geometry_msgs::Pose> groupPoses(const PlaybackData* pd) {
  std::vector<geometry_msgs::Pose> poses;
  poses.reserve(pd->tempPlanningVector.size());
  for (const geometry_msgs::PoseStamped& ps : pd->tempPlanningVector) poses.push_back(ps.pose);
  return poses;
}

// "path" mode: a cartesian path from the arm's current state through the group's points.
GroupPlan planAsPath(PlaybackMotion& motion, const PlaybackData* pd) {
  GroupPlan plan;
  plan.motion = "cartesian path";
  const std::vector<geometry_msgs::Pose> waypoints = groupPoses(pd);
  moveit_msgs::MoveItErrorCodes error_code;
  const double fraction = motion.cartesianPath(waypoints, velantor::kPlayEeStep, plan.trajectory, &error_code);
  plan.error_code = error_code.val;
  plan.whole = error_code.val == moveit_msgs::MoveItErrorCodes::SUCCESS && fraction >= 1.0 - 1e-9 &&
               !plan.trajectory.joint_trajectory.points.empty();
  if (!plan.whole) {
    plan.stopped = stoppedAt(fraction, waypoints.size());
    plan.achieved = format("%.1f%% achieved, error code %d", 100.0 * std::max(0.0, fraction), error_code.val);
  }
  return plan;
}

// "joint" mode: one joint-space trajectory from the arm's current state through an inverse
// kinematics solution for each of the group's points, each solved near the one before (the
// first near the current state), so that the arm stays on one branch of the solutions.
GroupPlan planInJointSpace(PlaybackMotion& motion, const PlaybackData* pd) {
  using moveit_msgs::MoveItErrorCodes;
  GroupPlan plan;
  plan.motion = "joint motion";
  const std::vector<geometry_msgs::Pose> poses = groupPoses(pd);
  const moveit::core::RobotStatePtr state = motion.currentState();
  const moveit::core::JointModelGroup* group = state ? state->getJointModelGroup(motion.groupName()) : nullptr;
  std::size_t solved = 0;
  const char* reason = "";
  if (!group) {
    plan.error_code = MoveItErrorCodes::UNABLE_TO_AQUIRE_SENSOR_DATA;
    reason = "the arm's current state is not known";
  } else {
    solved = velantor::jointWaypoints(*state, group, poses, &plan.trajectory);
    plan.trajectory.joint_trajectory.header.frame_id = motion.planningFrame();
    plan.whole = solved == poses.size();
    plan.error_code = plan.whole ? MoveItErrorCodes::SUCCESS : MoveItErrorCodes::NO_IK_SOLUTION;
    reason = "no inverse kinematics solution with the tool orientation";
  }
  if (!plan.whole) {
    plan.stopped = solved;
    plan.achieved =
        format("%zu of %zu points solved, error code %d (%s)", solved, poses.size(), plan.error_code, reason);
  }
  return plan;
}

// The outputs of the group's points that the timed trajectory passes (its first `reached`
// points), each due when the trajectory passes the point. Points without outputs (a path taught
// without any state message) publish nothing.
std::vector<velantor::TimedOutput> groupOutputs(const std::string& name, std::size_t first, std::size_t reached,
                                                const PlaybackMotion& motion, const PlaybackData* pd) {
  std::vector<velantor::TimedOutput> out;
  reached = std::min(reached, pd->tempPlayVector.size());
  bool any = false;
  for (std::size_t k = 0; k < reached; ++k) {
    const auxData& aux = pd->tempPlayVector[k].pointAux;
    any = any || !aux.digital.empty() || !aux.analog.empty();
  }
  if (!any) return out;
  std::vector<geometry_msgs::Pose> poses = groupPoses(pd);
  poses.resize(reached);
  const std::vector<double> times =
      velantor::waypointTimes(motion.robotModel(), motion.endEffectorLink(), pd->jointPlan.trajectory_, poses);
  if (times.size() != reached) {
    ROS_WARN("Outputs of %s not replayed: where its trajectory passes the points is not known (end-effector link [%s])",
             groupText(pd, first).c_str(), motion.endEffectorLink().c_str());
    return out;
  }
  for (std::size_t k = 0; k < reached; ++k) {
    const auxData& aux = pd->tempPlayVector[k].pointAux;
    if (aux.digital.empty() && aux.analog.empty()) continue;
    out.push_back({times[k], velantor::replayedOutputsPayload(name, first + k + 1, aux)});
  }
  ROS_DEBUG("Outputs of %zu points of %s scheduled over the first %.2f s of its motion", out.size(),
            groupText(pd, first).c_str(), out.empty() ? 0.0 : out.back().at);
  return out;
}

// Times the planned group at the playback's scaling into pd->jointPlan, draws it and schedules
// its outputs from now: it is to be executed at once. A plan that does not cover the whole group
// is not to be executed unless allow_partial; false, with an ERROR, when it is not. *reached: the
// number of the group's points that the trajectory passes.
bool prepareGroup(const std::string& name, std::size_t first, bool allow_partial, GroupPlan& plan, robotData* robotdata,
                  rvizData* rvdata, PlaybackMotion& motion, PlaybackData* pd, std::size_t* reached) {
  ROS_DEBUG("Trajectory Compute ExitCode: %d", plan.error_code);
  // A group planned only in part would otherwise be executed and reported as done, and the
  // points after the one where planning stopped never traced.
  if (!plan.whole) {
    const std::string stopped = pointText(first + plan.stopped, pd->tempPlayVector[plan.stopped]);
    if (!allow_partial) {
      ROS_ERROR(
          "Playback of [%s] stopped: the %s of %s was planned only in part: %s; planning stopped at %s. Mend the "
          "cause and PLAY again to resume at point %zu",
          name.c_str(), plan.motion.c_str(), groupText(pd, first).c_str(), plan.achieved.c_str(), stopped.c_str(),
          first + 1);
      return false;
    }
    std::string what = plan.motion;
    what[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(what[0])));
    ROS_WARN("%s of the group planned only in part: %s; planning stopped at %s", what.c_str(), plan.achieved.c_str(),
             stopped.c_str());
  }

  if (!velantor::retimeForPlayback(motion.robotModel(), motion.groupName(), plan.trajectory)) {
    ROS_ERROR("Playback of [%s] stopped: the trajectory of %s could not be timed at the playback speed, not executed",
              name.c_str(), groupText(pd, first).c_str());
    return false;
  }
  pd->jointPlan.trajectory_ = std::move(plan.trajectory);
  *reached = plan.whole ? pd->tempPlayVector.size() : plan.stopped;
  std::vector<velantor::TimedOutput> outputs;
  if (pd->outputs) outputs = groupOutputs(name, first, *reached, motion, pd);
  plotTrajectory(rvdata, robotdata, pd->jointPlan.trajectory_);
  // The outputs' times count from here: the execution sends the trajectory to the controller
  // once it has checked the start against a fresh joint state, and the controller starts it on
  // arrival.
  if (pd->outputs) pd->outputs->begin(ros::Time::now(), std::move(outputs));
  return true;
}

// The end of a group's execution (end: the index past its last point): its outputs, the
// "Finished executing" line; false, with an ERROR, when the execution failed.
bool groupDone(const std::string& name, std::size_t first, std::size_t end,
               const moveit::core::MoveItErrorCode& executed, PlaybackData* pd) {
  if (pd->outputs) {
    // An aborted motion's outputs end here, before its ERROR; a whole one has passed every point.
    if (executed)
      pd->outputs->finish();
    else
      pd->outputs->cancel();
  }
  ROS_INFO("Finished executing first [%u] datapoints, execute: %d", static_cast<unsigned>(end),
           static_cast<int>(executed.val));
  if (!executed) {
    ROS_ERROR(
        "Playback of [%s] stopped: the execution of %s failed (execute: %d). Mend the cause and PLAY again to "
        "resume at point %zu",
        name.c_str(), groupText(pd, first).c_str(), static_cast<int>(executed.val), first + 1);
    return false;
  }
  return true;
}

// The name of the loaded path, from its meta document. Ends playback with an ERROR, false, when
// no path is loaded any more or its meta document has no text "name".
bool loadedPathName(internalState* is, fileData* fd, PlaybackData* pd, std::string* name) {
  // A command may have dropped the documents while playing (closing the file, stopping a
  // recording): there is nothing left to play.
  if (!fd->metaFile) {
    ROS_ERROR("No path file loaded, playback ended");
    endPlayback(is, fd, pd);
    return false;
  }
  try {
    *name = velantor::memberString(*fd->metaFile, "name");
  } catch (const nlohmann::json::exception& e) {
    ROS_ERROR("Failed to read path meta data: [%s]", e.what());
    endPlayback(is, fd, pd);
    return false;
  }
  return true;
}

// The grouping of the configured point group mode and its threshold from the meta document
// ("ds" or "dt"). Without a mode, playback ends and the node is to end; a missing threshold ends
// playback with an ERROR. False in both cases.
bool grouping(internalState* is, fileData* fd, PlaybackData* pd, velantor::PointGroupMode* mode, double* threshold,
              PlaybackStatus* status) {
  if (!pd->modes.grouping) {
    ROS_ERROR("Invalid Point Group Mode!");
    is->isPlaying = !stopPlay(is, fd);
    if (status) *status = PlaybackStatus::kEndNode;
    return false;
  }
  *mode = *pd->modes.grouping;
  const char* threshold_key = *mode == velantor::PointGroupMode::kDist ? "ds" : "dt";
  try {
    *threshold = velantor::memberNumber(*fd->metaFile, threshold_key);
  } catch (const nlohmann::json::exception& e) {
    ROS_ERROR("Failed to read path meta data: [%s]", e.what());
    endPlayback(is, fd, pd);
    return false;
  }
  return true;
}

// Cuts the next group from path at pd->i into pd->tempPlayVector, with its accumulated length
// or time in the counter of the mode, and its points as pose targets in pd->tempPlanningVector.
void cutGroup(const std::vector<pointRecord>& path, velantor::PointGroupMode mode, double threshold, PlaybackData* pd) {
  pd->dsCounter = 0.0;
  pd->dtCounter = 0.0;
  const double sum = velantor::buildGroup(path, &pd->i, mode, threshold, &pd->tempPlayVector);
  const unsigned group_size = static_cast<unsigned>(pd->tempPlayVector.size());
  if (mode == velantor::PointGroupMode::kDist) {
    pd->dsCounter = sum;
    ROS_DEBUG("Built Temp Play Vector; mode:[%s], size:[%u], dist:[%4.1f]", velantor::pointGroupModeName(mode),
              group_size, pd->dsCounter);
  } else {
    pd->dtCounter = sum;
    ROS_DEBUG("Built Temp Play Vector; mode:[%s], size:[%u], time:[%4.1f]", velantor::pointGroupModeName(mode),
              group_size, pd->dtCounter);
  }

  pd->tempPlanningVector.clear();
  for (const pointRecord& p : pd->tempPlayVector) {
    geometry_msgs::PoseStamped target = twist2Pose(p.point);
    target.header.frame_id = "/world";
    pd->tempPlanningVector.push_back(target);
  }
}

}  // namespace

bool parsePlanningMode(const std::string& text, PlanningMode* mode) {
  if (text == "path") {
    *mode = PlanningMode::kPath;
    return true;
  }
  if (text == "joint") {
    *mode = PlanningMode::kJoint;
    return true;
  }
  return false;
}

PlaybackModes parsePlaybackModes(const robotData& robot) {
  PlaybackModes modes;
  velantor::PointGroupMode grouping;
  if (velantor::parsePointGroupMode(robot.point_group_mode, &grouping)) modes.grouping = grouping;
  PlanningMode planning;
  if (parsePlanningMode(robot.planning_mode, &planning)) modes.planning = planning;
  return modes;
}

bool takeNextGroup(internalState* is, fileData* fd, PlaybackData* pd, std::string* name, std::size_t* first,
                   PlaybackStatus* status) {
  if (!loadedPathName(is, fd, pd, name)) return false;
  const std::vector<pointRecord>& path = *fd->playVect;

  // A stopped playback resumes at its index only for the same path: another path starts at
  // its first point.
  if (pd->i != 0 && *name != pd->file) pd->i = 0;
  pd->file = *name;
  if (pd->i == 0) {
    ROS_INFO("Start Play file: [%s]", name->c_str());
    pd->groups = 0;
  }
  if (pd->i >= path.size()) {
    ROS_INFO("Stop Play file: [%s]", name->c_str());
    endPlayback(is, fd, pd);
    return false;
  }

  velantor::PointGroupMode mode;
  double threshold = 0.0;
  if (!grouping(is, fd, pd, &mode, &threshold, status)) return false;
  *first = pd->i;
  cutGroup(path, mode, threshold, pd);
  return true;
}

// The group's motion (or the approach move before it) while it runs on a thread of its own and
// the loop goes on: what the loop needs to follow it, stop it and say where it stopped, kept
// apart from the documents, which a command may drop meanwhile.
struct MotionUnderWay {
  enum class Kind { kApproach, kGroup };
  Kind kind = Kind::kGroup;
  PlaybackMotion* motion = nullptr;       // whose execute() runs on the thread
  std::string name;                       // the path's meta "name"
  std::size_t first = 0;                  // the group's first point
  std::size_t end = 0;                    // the index past its last point
  std::size_t points = 0;                 // of the whole path
  std::size_t reached = 0;                // of the group's points, those its trajectory passes
  moveit_msgs::RobotTrajectory approach;  // what the approach executes; a group executes pd->jointPlan
  ros::Time started;                      // just before the trajectory went to execution
  ros::Time stopped;                      // when stop() was first called
  bool stop_sent = false;
  std::chrono::steady_clock::time_point last_stop;  // when stop() was last called
  std::future<moveit::core::MoveItErrorCode> result;

  // A motion still under way when its record goes is stopped; the future of std::async then
  // waits for the execution to return.
  ~MotionUnderWay() {
    if (result.valid() && result.wait_for(std::chrono::seconds(0)) != std::future_status::ready) motion->stop();
  }
};

// How often a stop is sent again while the stopped execution has not returned.
constexpr std::chrono::milliseconds kStopRepeat(100);

PlaybackData::PlaybackData() = default;
PlaybackData::~PlaybackData() = default;

namespace {

// The record of a motion about to go to execution: that of the group of the path's points from
// first to end (past its last), of a path of `points`, or the approach before it.
std::unique_ptr<MotionUnderWay> motionOf(MotionUnderWay::Kind kind, PlaybackMotion& motion, const std::string& name,
                                         std::size_t first, std::size_t end, std::size_t points) {
  auto m = std::make_unique<MotionUnderWay>();
  m->kind = kind;
  m->motion = &motion;
  m->name = name;
  m->first = first;
  m->end = end;
  m->points = points;
  return m;
}

// Hands trajectory to the execution on a thread of its own; from now on until the motion has
// ended the cursor stands at the group's first point.
void launch(PlaybackData* pd, std::unique_ptr<MotionUnderWay> m, const moveit_msgs::RobotTrajectory* trajectory) {
  PlaybackMotion* motion = m->motion;
  m->started = ros::Time::now();
  m->result = std::async(std::launch::async, [motion, trajectory] { return motion->execute(*trajectory); });
  pd->i = m->first;
  pd->moving = true;
  pd->motion = std::move(m);
}

// Plans the group of the path's points from first to end (past its last) and plays it: executes
// it before returning (true when it was played whole), or with pd->stop_during_motion hands it
// to the execution (true when it went). False after an ERROR, with playback halted at the group.
bool playGroup(internalState* is, const std::string& name, std::size_t first, std::size_t end, std::size_t points,
               robotData* robotdata, rvizData* rvdata, PlaybackMotion& motion, PlaybackData* pd) {
  motion.configure(playSettings());
  GroupPlan plan = *pd->modes.planning == PlanningMode::kPath ? planAsPath(motion, pd) : planInJointSpace(motion, pd);
  std::size_t reached = 0;
  if (!prepareGroup(name, first, pd->allow_partial_groups, plan, robotdata, rvdata, motion, pd, &reached)) {
    haltPlayback(is, pd, first);
    return false;
  }
  if (pd->stop_during_motion) {
    auto m = motionOf(MotionUnderWay::Kind::kGroup, motion, name, first, end, points);
    m->reached = reached;
    launch(pd, std::move(m), &pd->jointPlan.trajectory_);
    return true;
  }
  if (!groupDone(name, first, end, motion.execute(pd->jointPlan.trajectory_), pd)) {
    haltPlayback(is, pd, first);
    return false;
  }
  ++pd->groups;
  return true;
}

// Where a stopped group's motion stood: "between points n and n+1", n the last point of the path
// that its trajectory had passed by its timing when it was stopped (the times at which the
// trajectory passes each of the group's points).
std::string stopPosition(const MotionUnderWay& m, const PlaybackData* pd) {
  std::vector<geometry_msgs::Pose> poses = groupPoses(pd);
  poses.resize(std::min(m.reached, poses.size()));
  const std::vector<double> times =
      velantor::waypointTimes(m.motion->robotModel(), m.motion->endEffectorLink(), pd->jointPlan.trajectory_, poses);
  if (times.empty() || times.size() != poses.size())
    return format("within points %zu to %zu", m.first + 1, m.end);  // where it passes them is not known
  const double elapsed = (m.stopped - m.started).toSec();
  std::size_t passed = 0;
  while (passed < times.size() && times[passed] <= elapsed) ++passed;
  const std::size_t n = m.first + passed;  // numbered from 1; 0: not even the first point
  if (n == 0) return "before point 1";
  if (n >= m.points) return format("at point %zu, the last", n);
  return format("between points %zu and %zu", n, n + 1);
}

// Says where a motion that was stopped ended, and moves the cursor past a group that had ended
// whole before the stop reached it (unless a command has put the cursor elsewhere meanwhile).
void reportStop(const MotionUnderWay& m, const moveit::core::MoveItErrorCode& result, PlaybackData* pd) {
  if (m.kind == MotionUnderWay::Kind::kApproach) {
    ROS_INFO("Playback of [%s] stopped during the move to the start, %s", m.name.c_str(),
             pointText(m.first, pd->tempPlayVector.front()).c_str());
    return;
  }
  if (result) {
    ROS_INFO("Finished executing first [%u] datapoints, execute: %d", static_cast<unsigned>(m.end),
             static_cast<int>(result.val));
    if (pd->i == m.first && pd->file == m.name) {
      pd->i = m.end;
      ++pd->groups;
    }
    ROS_INFO("Playback of [%s] stopped after group %zu at point %zu of %zu", m.name.c_str(), pd->groups, m.end,
             m.points);
    return;
  }
  ROS_INFO("Playback of [%s] stopped during group %zu, %s", m.name.c_str(), pd->groups + 1,
           stopPosition(m, pd).c_str());
}

// Follows the motion under way. When playback has been ended meanwhile, the arm is stopped at
// once and the outputs not yet sent are dropped. Once the execution has returned: a stopped
// motion is reported; an approach that arrived is followed by its group, planned from where the
// approach ended; a group that ended moves the cursor on (or halts playback at the group when it
// failed).
void followMotion(internalState* is, robotData* robotdata, rvizData* rvdata, PlaybackData* pd) {
  MotionUnderWay& m = *pd->motion;
  const auto now = std::chrono::steady_clock::now();
  if (!m.stop_sent && (pd->stop || !is->isPlaying || !is->isRunning)) {
    m.stop_sent = true;
    m.stopped = ros::Time::now();
    m.last_stop = now;
    m.motion->stop();
    if (pd->outputs && m.kind == MotionUnderWay::Kind::kGroup) pd->outputs->cancel();
  }
  const bool returned = m.result.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
  // A stop that reached the execution before it had taken the trajectory in is lost, as with
  // the move group: it is sent again until the execution returns.
  if (!returned && m.stop_sent && now - m.last_stop >= kStopRepeat) {
    m.last_stop = now;
    m.motion->stop();
  }
  if (!returned) return;
  moveit::core::MoveItErrorCode result(moveit_msgs::MoveItErrorCodes::FAILURE);
  try {
    result = m.result.get();
  } catch (const std::exception& e) {
    ROS_ERROR("Execution of playback failed: %s", e.what());
  }
  const std::unique_ptr<MotionUnderWay> ended = std::move(pd->motion);
  pd->moving = false;
  pd->stop = false;
  if (ended->stop_sent) {
    reportStop(*ended, result, pd);
    return;
  }
  if (ended->kind == MotionUnderWay::Kind::kApproach) {
    if (!approachDone(ended->name, ended->first, pd->tempPlayVector.front(), result)) {
      haltPlayback(is, pd, ended->first);
      return;
    }
    playGroup(is, ended->name, ended->first, ended->end, ended->points, robotdata, rvdata, *ended->motion, pd);
    return;
  }
  if (!groupDone(ended->name, ended->first, ended->end, result, pd)) {
    haltPlayback(is, pd, ended->first);
    return;
  }
  pd->i = ended->end;
  ++pd->groups;
}

}  // namespace

PlaybackStatus playbackStep(internalState* is, fileData* fd, robotData* robotdata, rvizData* rvdata,
                            moveit::planning_interface::MoveGroupInterface* move_group, PlaybackData* pd) {
  if (!is->isPlaying && !pd->motion) return PlaybackStatus::kGoOn;
  // One adapter for the move group, kept: a motion under way calls it from its thread.
  if (!pd->move_group_motion || (!pd->motion && &pd->move_group_motion->moveGroup() != move_group))
    pd->move_group_motion = std::make_unique<MoveGroupMotion>(*move_group);
  return playbackStep(is, fd, robotdata, rvdata, *pd->move_group_motion, pd);
}

PlaybackStatus playbackStep(internalState* is, fileData* fd, robotData* robotdata, rvizData* rvdata,
                            PlaybackMotion& motion, PlaybackData* pd) {
  PlaybackStatus status = PlaybackStatus::kGoOn;
  if (pd->motion) {
    followMotion(is, robotdata, rvdata, pd);
    return status;
  }
  if (!is->isPlaying) return status;
  // The node is ending: no motion is started that would have to be stopped at once.
  if (pd->stop_during_motion && !is->isRunning) return status;
  pd->stop = false;
  std::string name;
  std::size_t first = 0;
  if (!takeNextGroup(is, fd, pd, &name, &first, &status)) return status;
  const std::size_t end = pd->i;
  const std::size_t points = fd->playVect->size();
  // The first group after a start (or a resume) is preceded by the approach move.
  const bool starting = pd->starting;
  pd->starting = false;

  if (!pd->modes.planning) {
    ROS_ERROR("Invalid Plannning Mode!");
    is->isPlaying = !stopPlay(is, fd);
    return PlaybackStatus::kEndNode;
  }
  if (starting && pd->approach_move) {
    moveit_msgs::RobotTrajectory trajectory;
    const Approach approach =
        planApproach(name, first, pd->tempPlayVector.front(), pd->tempPlanningVector.front().pose, motion, &trajectory);
    if (approach == Approach::kFailed) {
      haltPlayback(is, pd, first);
      return status;
    }
    if (approach == Approach::kPlanned && pd->stop_during_motion) {
      auto m = motionOf(MotionUnderWay::Kind::kApproach, motion, name, first, end, points);
      m->approach = std::move(trajectory);
      const moveit_msgs::RobotTrajectory* approach_trajectory = &m->approach;
      launch(pd, std::move(m), approach_trajectory);
      return status;
    }
    if (approach == Approach::kPlanned &&
        !approachDone(name, first, pd->tempPlayVector.front(), motion.execute(trajectory))) {
      haltPlayback(is, pd, first);
      return status;
    }
  }
  playGroup(is, name, first, end, points, robotdata, rvdata, motion, pd);
  return status;
}

void finishPlayback(internalState* is, robotData* robotdata, rvizData* rvdata, PlaybackData* pd) {
  if (!pd->motion) return;
  pd->stop = true;
  const ros::WallTime started = ros::WallTime::now();
  double warned = 0.0;
  while (pd->motion) {
    followMotion(is, robotdata, rvdata, pd);
    if (!pd->motion) break;
    pd->motion->result.wait_for(std::chrono::milliseconds(100));
    const double waited = (ros::WallTime::now() - started).toSec();
    if (waited >= warned + 5.0) {
      warned = waited;
      ROS_WARN("Waiting for the arm's motion to end (%.0f s)", waited);
    }
  }
}

}  // namespace velantor
