// Iterative parabolic time parameterisation of a trajectory's waypoints (the positions stay,
// the timing is replaced).
//
// Each segment first gets the shortest time in which no joint exceeds its velocity limit times
// the velocity scaling. Then, joint by joint, forward and backward sweeps lengthen segments
// (at most max_time_change_per_it seconds per sweep) where the change of the joint's speed
// between two segments would exceed its acceleration limit times the acceleration scaling,
// until nothing changes or max_iterations sweeps have run. Velocities and accelerations at the
// waypoints then follow from the positions and times by finite differences; the first and the
// last waypoint are at rest unless the first one comes with velocities of its own.
//
// Limits are the robot model's: velocities from the URDF (or joint_limits.yaml), accelerations
// from joint_limits.yaml (robot_description_planning/joint_limits/<joint>/max_acceleration);
// a joint without a limit gets 1.0 rad/s and 1.0 rad/s^2, which the scaling factors do not
// scale. A scaling factor of 0 stands for 1.0; one outside (0, 1] is replaced by 1.0 with a WARN.
#pragma once

#include <vector>

#include <moveit/robot_trajectory/robot_trajectory.h>
#include <moveit/trajectory_processing/time_parameterization.h>

namespace trajectory_processing {

class IterativeParabolicTimeParameterization : public TimeParameterization {
 public:
  explicit IterativeParabolicTimeParameterization(unsigned int max_iterations = 100,
                                                  double max_time_change_per_it = 0.01);
  ~IterativeParabolicTimeParameterization() override = default;

  // False (with an ERROR) for a trajectory without a planning group or a joint whose velocity
  // or acceleration limit is zero; an empty trajectory is left as it is.
  bool computeTimeStamps(robot_trajectory::RobotTrajectory& trajectory, const double max_velocity_scaling_factor = 1.0,
                         const double max_acceleration_scaling_factor = 1.0) const override;

 private:
  unsigned int max_iterations_;
  double max_time_change_per_it_;
};

}  // namespace trajectory_processing
