// The recorder's state: every record that the node's main owns for the node's whole life, in one
// place and under the names the callbacks and steps know them by. main creates one context before
// anything else and hands it by reference to the callbacks it binds and to the steps of its loop;
// the functions of the other recorder headers take the context's members by pointer, as before.
//
// Threads: every member is read and written on the main thread only, the callbacks inside
// ros::spinOnce() and the steps between the spin and the sleep of a loop cycle.
#pragma once

#include <string>
#include <vector>

#include <std_msgs/String.h>
#include <velantor_ros/motion_records.h>
#include <velantor_ros/recorder/path_files.h>
#include <velantor_ros/recorder/playback.h>
#include <velantor_ros/recorder/recorder.h>

namespace velantor {

struct RecorderContext {
  // Binds the record and play vectors into file_data, and the play cursor and the lock memory
  // into commands.
  RecorderContext();
  // The members point into each other: a context stays where it was made.
  RecorderContext(const RecorderContext&) = delete;
  RecorderContext& operator=(const RecorderContext&) = delete;

  std::string param_ns;  // the parameter prefix the shared keys were read under
  ROS_topics ros_topics;
  internalState is = initialInternalState();
  auxData aux_data;
  positionData pos_data;
  robotData robot_data;
  rvizData rviz_data;
  fileData file_data;  // recordVect and playVect point at recordVector and playVector
  pointRecord currentPoint;
  std::vector<pointRecord> recordVector;
  std::vector<pointRecord> playVector;
  // The loop locals of playback: the group accumulators dsCounter and dtCounter, the group's
  // tempPlayVector and tempPlanningVector, jointPlan, and the play index i with the rest of the
  // play cursor.
  PlaybackData play_data;
  CoordinateIntake coordinate_intake;  // the lock memory of the coordinate intake
  CommandContext commands;             // play cursor and lock memory of the command handling
  double nonzero_move = 0.0;           // the recording step's minimum move ("min_nonzero_move")
  bool startCycle = true;              // until the first loop cycle has reset RViz
};

// The three topic callbacks on the context (what main binds).
void commandCallback(const std_msgs::String::ConstPtr& msg, RecorderContext& ctx);
void coordinateCallback(const std_msgs::String::ConstPtr& msg, RecorderContext& ctx);
void stateCallback(const std_msgs::String::ConstPtr& msg, RecorderContext& ctx);

// The recording step of a loop cycle: while recording, a new target is considered as the next
// point (recordPoint). True when a point was registered.
bool recordingStep(RecorderContext& ctx);

}  // namespace velantor
