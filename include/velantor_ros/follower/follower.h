// The follower: real-time following of cartesian targets.
//
// The message callbacks keep the latest target and the mode flags in the records owned by the
// node's main; the jog timer turns the target into joint positions by inverse kinematics and
// publishes them as a one-point joint trajectory.
#pragma once

#include <string>
#include <vector>

#include <ros/timer.h>
#include <std_msgs/String.h>
#include <trajectory_msgs/JointTrajectory.h>
#include <velantor_ros/velantor_utils.h>

namespace velantor {
namespace follower {

// The six arm joints, in the order of every trajectory the follower publishes.
const std::vector<std::string>& armJointNames();

// Start configuration of the arm (radians) that seeds the first inverse kinematics.
const std::vector<double>& jogStartPositions();

// Link whose position the follower reports as the cartesian start position.
extern const char* const kToolLink;

// QUIT ends the loop, REALTIME start/stop switches following (start also reads the axis
// locks); the recorder's words are ignored. JSON errors are logged and end the callback.
void commandCallback(const std_msgs::String::ConstPtr& msg, internalState* is, positionData* pos);

// Stores the latest target and its kind and mode flags; dropped while a jog tick works.
// pubs is not used.
void coordinateCallback(const std_msgs::String::ConstPtr& msg, publisherMap* pubs, positionData* pos);

// Aux I/O states are only logged by the follower.
void stateCallback(const std_msgs::String::ConstPtr& msg, internalState* is, auxData* aux);

// One jog tick: while real-time is on, solves IK for the latest cartesian target (axis locks
// applied, fixed tool orientation) and publishes the solution on pubs->at("trj_pub").
void timedPublishCallback(const ros::TimerEvent& event, internalState* is, publisherMap* pubs,
                          positionData* pos, robotData* rdata);

// One-point trajectory to jtpos in 0.5 s for the six arm joints; the header sequence counts
// up from 1 over the life of the process.
trajectory_msgs::JointTrajectory composeTrjMessage(std::vector<double> jtpos);

// Checks that the robot model can be followed with: the planning group exists, the model and
// the group hold exactly the six arm joints (in trajectory order) and the model has the tool
// link. Returns an empty text when it can, otherwise what is missing.
std::string checkFollowerModel(const moveit::core::RobotModel& model, const std::string& groupName);

}  // namespace follower
}  // namespace velantor
