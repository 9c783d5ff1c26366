// Base of the time parameterisations: fills in the waypoint durations, velocities and
// accelerations of a trajectory within the joints' limits times the scaling factors.
#pragma once

#include <moveit/robot_trajectory/robot_trajectory.h>

namespace trajectory_processing {

class TimeParameterization {
 public:
  virtual ~TimeParameterization() = default;
  virtual bool computeTimeStamps(robot_trajectory::RobotTrajectory& trajectory,
                                 const double max_velocity_scaling_factor = 1.0,
                                 const double max_acceleration_scaling_factor = 1.0) const = 0;
};

}  // namespace trajectory_processing
