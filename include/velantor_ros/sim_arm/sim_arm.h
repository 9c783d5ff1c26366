// Simulated arm: follows joint trajectories the way a position trajectory controller does.
//
// The arm holds one active trajectory. A new command replaces it: the new motion starts from
// wherever the arm is at the moment the command arrives, and each point is reached at its
// time_from_start counted from that moment. Between points the positions are interpolated
// linearly; after the last point the arm holds it. Joints that a command does not name keep
// their positions. This class knows nothing of topics or timers, so it can be driven with
// explicit times.
#pragma once

#include <string>
#include <vector>

#include <ros/time.h>
#include <trajectory_msgs/JointTrajectory.h>

namespace velantor::sim {

class SimArm {
 public:
  // joint_names and initial positions must have the same, non-zero length.
  SimArm(std::vector<std::string> joint_names, std::vector<double> initial_positions);

  // Replaces the motion in progress with msg, starting at `now`. Returns false, with the
  // reason in *error, when the message cannot be followed (unknown or repeated joint names,
  // a point whose position count differs from the names, times that go backwards); the
  // motion in progress then goes on unchanged.
  bool command(const trajectory_msgs::JointTrajectory& msg, const ros::Time& now, std::string* error);

  // Advances the arm to `now` and returns the joint positions there.
  const std::vector<double>& update(const ros::Time& now);

  const std::vector<std::string>& jointNames() const { return names_; }
  const std::vector<double>& positions() const { return positions_; }
  const std::vector<double>& velocities() const { return velocities_; }
  // True while a trajectory has points still to reach.
  bool moving() const { return !knots_.empty(); }
  // Where the arm comes to rest: the last point of the trajectory in progress, or where it is.
  const std::vector<double>& target() const { return knots_.empty() ? positions_ : knots_.back().positions; }

 private:
  struct Knot {
    double t;                       // seconds after start_
    std::vector<double> positions;  // full arm configuration
  };
  std::vector<std::string> names_;
  std::vector<double> positions_;
  std::vector<double> velocities_;
  ros::Time start_;
  std::vector<Knot> knots_;  // knots_[0] is where the arm was when the command arrived
};

}  // namespace velantor::sim
