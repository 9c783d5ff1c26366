// The follower: real-time following of cartesian targets.
//
// The message callbacks (intake.h) keep the latest target and the mode flags in the records
// owned by the node's main; the jog timer turns the target into joint positions by inverse
// kinematics and publishes them as a one-point joint trajectory.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <geometry_msgs/TwistStamped.h>
#include <ros/timer.h>
#include <velantor_ros/follower/intake.h>
#include <velantor_ros/motion_records.h>

namespace velantor {
namespace follower {

// Start configuration of the arm (radians) that seeds the first inverse kinematics.
const std::vector<double>& jogStartPositions();

// Link whose position the follower reports as the cartesian start position (a DEBUG line at the
// first solve, left out on a model without this link).
extern const char* const kToolLink;

// What the jog tick keeps from one tick to the next, for the node's whole life; owned by the
// follower's main.
struct JogState {
  // The lock memory: the target of the previous cartesian tick after the locks, from which a
  // locked axis keeps its value. At the first solve after each REALTIME start its position
  // becomes where the arm's tool stands; its rotations (the received ones, which never steer
  // the arm) survive REALTIME stop and start.
  geometry_msgs::TwistStamped lasttwPose;
  bool firstIK = true;          // the IK seed has not been set up yet
  uint32_t trajectory_seq = 0;  // header sequence of the last trajectory composed
};

// Velocity limits of the six arm joints from the model's variable bounds (0 where unbounded).
std::vector<double> armVelocityLimits(const moveit::core::RobotModel& model);

// One jog tick: while real-time is on, solves IK for the latest cartesian target taken in
// since the latest REALTIME start (pos->isNew; axis locks applied, fixed tool orientation) and
// publishes the solution on pubs->at("trj_pub"). A target without a solution is named in a
// WARN at most once a second, next to the "No IK solution found" of every failing tick.
// The first solve after a REALTIME start (pos->isFirst) takes the lock memory's position from
// the arm's tool (forward kinematics of the link the IK solves for, in the model frame), so a
// locked axis holds where the arm stands; with a linear axis locked and the arm's positions not
// known yet, the tick sends nothing (WARN, at most once a second) until they are.
// The first solve, and the first after each REALTIME start, starts from the arm's positions
// when known (the start configuration, or the last solution sent, otherwise); later ones from
// the last solution sent. The trajectory's time from start is
// stretched so that no joint moves faster than its limit from where the arm is (or, while its
// positions are unknown, from the last solution sent); a solution farther than
// arm->max_joint_distance from there is not sent (WARN, at most once a second). What lives from
// tick to tick (the lock memory, the first-solve mark, the trajectory sequence) is in jog.
void timedPublishCallback(const ros::TimerEvent& event, internalState* is, publisherMap* pubs, positionData* pos,
                          robotData* rdata, ArmFeedback* arm, JogState* jog);

// The work of one jog tick without the publication: true, with the trajectory to send in *trj,
// when the tick would publish one.
bool solveJogTick(internalState* is, positionData* pos, robotData* rdata, ArmFeedback* arm, JogState* jog,
                  trajectory_msgs::JointTrajectory* trj);

// Checks that the robot model can be followed with: the planning group exists, the model and
// the group hold exactly the six arm joints (in trajectory order), and the group has an
// inverse-kinematics solver. Returns an empty text when it can, otherwise what is missing.
std::string checkFollowerModel(const moveit::core::RobotModel& model, const std::string& group_name);

}  // namespace follower
}  // namespace velantor
