// The follower's message intake and trajectory composition: commands, coordinates, aux I/O
// states and joint states into the records owned by the node's main, and the one-point joint
// trajectories it publishes. Nothing here needs the motion-planning stack (the jog tick that
// solves inverse kinematics is in follower.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <sensor_msgs/JointState.h>
#include <std_msgs/String.h>
#include <trajectory_msgs/JointTrajectory.h>
#include <velantor_ros/node_config.h>
#include <velantor_ros/velantor_utils.h>

namespace velantor {
namespace follower {

// The six arm joints, in the order of every trajectory the follower publishes.
const std::vector<std::string>& armJointNames();

// Time from start of every trajectory point the arm can reach at its speed (seconds).
constexpr double kStepTime = 0.5;

// What the follower knows of the arm besides its own IK state.
struct ArmFeedback {
  // Latest positions of the six arm joints from joint_states, in trajectory order.
  std::vector<double> positions;
  bool is_known = false;
  // A solution farther than this (rad) in any joint from the arm is not sent.
  double max_joint_distance = kDefaultMaxJointDistance;
  // Velocity limits of the six arm joints (rad/s, 0 for none), taken from the robot model at
  // the first cartesian tick when empty.
  std::vector<double> velocity_limits;
};

// Keeps the arm's latest positions; a message that lacks an arm joint, has as many names as
// positions only in part, or holds a value that is not finite is ignored.
void jointStateCallback(const sensor_msgs::JointState::ConstPtr& msg, ArmFeedback* arm);

// Time from start of a one-point trajectory from `from` to `to`: kStepTime, stretched where a
// joint would otherwise move faster than its limit (limits of 0 do not count).
double stepDuration(const std::vector<double>& from, const std::vector<double>& to,
                    const std::vector<double>& velocity_limits);

// Index of the joint that moves farthest from `from` to `to`, and that distance (-1 and 0 for
// empty or mismatched vectors).
int farthestJoint(const std::vector<double>& from, const std::vector<double>& to, double* distance);

// QUIT ends the loop, REALTIME start/stop switches following (start also reads the axis
// locks); the recorder's words are ignored. JSON errors are logged and end the callback.
// A REALTIME start forgets the target taken in before it (forgetTarget), so the arm holds still
// until a new target arrives, and sets pos->isFirst: the follower's mark that the jog tick takes
// its lock memory from where the arm stands before the next solve. Only a start whose lock
// object cannot be read, sent while following was already on, keeps the current target and
// sets no mark.
void commandCallback(const std_msgs::String::ConstPtr& msg, internalState* is, positionData* pos);

// Stores the latest target and its kind and mode flags; dropped while a jog tick works.
// A cartesian position target also sets pos->isNew: the follower's mark that the stored
// cartesian target was taken in after the latest REALTIME start. The targets' header
// sequences come from counters, owned by the node's main. pubs is not used.
void coordinateCallback(const std_msgs::String::ConstPtr& msg, publisherMap* pubs, positionData* pos,
                        ConversionCounters* counters);

// Clears the target kind flags and pos->isNew: until the next coordinate the jog tick has
// nothing to follow. The stored targets and the lock memory stay.
void forgetTarget(positionData* pos);

// Aux I/O states are only logged by the follower.
void stateCallback(const std_msgs::String::ConstPtr& msg, internalState* is, auxData* aux);

// One-point trajectory to jtpos in time_from_start seconds (kStepTime by default) for the six arm
// joints. *seq is the header sequence of the trajectory composed before (0 before the first):
// it counts up by one, so the first trajectory is number 1.
trajectory_msgs::JointTrajectory composeTrjMessage(std::vector<double> jtpos, uint32_t* seq);
trajectory_msgs::JointTrajectory composeTrjMessage(std::vector<double> jtpos, double time_from_start, uint32_t* seq);

}  // namespace follower
}  // namespace velantor
