// Iterative parabolic time parameterisation (see the header for the method).
#include <algorithm>
#include <cmath>

#include <moveit/trajectory_processing/iterative_time_parameterization.h>
#include <ros/console.h>

// Under the planning library's logger of this class, as its lines are there.
#define ITP_LOG(level, ...)                                                                                       \
  ROS_LOG(::ros::console::levels::level, "ros.moveit_core.trajectory_processing.iterative_time_parameterization", \
          __VA_ARGS__)

namespace trajectory_processing {

namespace {

// Limits of a joint that declares none.
constexpr double kDefaultVelocity = 1.0;      // rad/s (m/s)
constexpr double kDefaultAcceleration = 1.0;  // rad/s^2 (m/s^2)
// An acceleration this far above the limit is tolerated: rounding, not a violation.
constexpr double kAccelerationSlack = 0.01;
// A segment is lengthened in steps of this factor until the acceleration fits.
constexpr double kStretchFactor = 1.01;
constexpr int kMaxStretchSteps = 100000;

double usableScaling(double factor, const char* what) {
  if (factor > 0.0 && factor <= 1.0) return factor;
  if (factor == 0.0)
    ITP_LOG(Debug, "A max_%s_scaling_factor of 0.0 was specified, defaulting to 1.0 instead.", what);
  else
    ITP_LOG(Warn, "Invalid max_%s_scaling_factor %f specified, defaulting to 1.0 instead.", what, factor);
  return 1.0;
}

// Parabolic estimate of the acceleration at a waypoint entered at speed v_in over dt_in and
// left over a segment moving dq_out in dt_out. A segment without duration accelerates nothing.
double accelerationAt(double v_in, double dt_in, double dq_out, double dt_out) {
  if (dt_in == 0.0 || dt_out == 0.0) return 0.0;
  return 2.0 * (dq_out / dt_out - v_in) / (dt_in + dt_out);
}

// One joint of the trajectory: positions per waypoint and the scaled limits.
struct JointTrack {
  std::vector<double> q;
  double v_max = kDefaultVelocity;
  double a_max = kDefaultAcceleration;
  bool has_start_velocity = false;
  double start_velocity = 0.0;
};

// Duration that segment `grow` needs so that the acceleration at the waypoint between `in` and
// `out` stays within a_max, the other segment keeping its duration. Returns the duration
// unchanged when it already fits.
double stretchedDuration(double v_in, double dt_in, double dq_out, double dt_out, double a_max, bool grow_out) {
  double t_in = dt_in, t_out = dt_out;
  double& grown = grow_out ? t_out : t_in;
  // The incoming speed follows its segment's duration, except for a given start velocity.
  const double dq_in = v_in * dt_in;
  const bool fixed_speed = dt_in == 0.0;
  for (int k = 0; k < kMaxStretchSteps; ++k) {
    const double v = fixed_speed || grow_out ? v_in : dq_in / t_in;
    if (std::fabs(accelerationAt(v, t_in, dq_out, t_out)) <= a_max) break;
    grown *= kStretchFactor;
  }
  return grown;
}

}  // namespace

IterativeParabolicTimeParameterization::IterativeParabolicTimeParameterization(unsigned int max_iterations,
                                                                               double max_time_change_per_it)
    : max_iterations_(max_iterations), max_time_change_per_it_(max_time_change_per_it) {}

bool IterativeParabolicTimeParameterization::computeTimeStamps(robot_trajectory::RobotTrajectory& trajectory,
                                                               const double max_velocity_scaling_factor,
                                                               const double max_acceleration_scaling_factor) const {
  if (trajectory.empty()) return true;
  const moveit::core::JointModelGroup* group = trajectory.getGroup();
  if (!group) {
    ITP_LOG(Error, "It looks like the planner did not set the group the plan was computed for");
    return false;
  }
  trajectory.unwind();

  const double vs = usableScaling(max_velocity_scaling_factor, "velocity");
  const double as = usableScaling(max_acceleration_scaling_factor, "acceleration");
  const std::size_t n = trajectory.getWayPointCount();
  const moveit::core::RobotModel& model = group->getParentModel();
  const std::vector<int>& variables = group->getVariableIndexList();
  const std::vector<std::string>& names = group->getVariableNames();
  const auto& start = trajectory.derivatives_.front();

  std::vector<JointTrack> joints(variables.size());
  for (std::size_t j = 0; j < variables.size(); ++j) {
    JointTrack& t = joints[j];
    const moveit::core::VariableBounds& b = model.getVariableBounds(names[j]);
    if (b.velocity_bounded_) t.v_max = std::min(std::fabs(b.max_velocity_ * vs), std::fabs(b.min_velocity_ * vs));
    if (b.acceleration_bounded_)
      t.a_max = std::min(std::fabs(b.max_acceleration_ * as), std::fabs(b.min_acceleration_ * as));
    // A zero limit would stretch the trajectory without end.
    if (!(t.v_max > 0.0) || !(t.a_max > 0.0)) {
      ITP_LOG(Error, "Joint '%s' has a velocity or acceleration limit of zero: the trajectory cannot be timed",
              names[j].c_str());
      return false;
    }
    t.q.resize(n);
    for (std::size_t i = 0; i < n; ++i) t.q[i] = trajectory.getWayPoint(i).getVariablePosition(variables[j]);
    if (!start.velocities.empty()) {
      t.has_start_velocity = true;
      t.start_velocity = start.velocities[variables[j]];
    }
  }

  // Shortest durations that keep every joint within its velocity limit.
  std::vector<double> dt(n > 0 ? n - 1 : 0, 0.0);
  for (std::size_t i = 0; i + 1 < n; ++i)
    for (const JointTrack& t : joints) dt[i] = std::max(dt[i], std::fabs(t.q[i + 1] - t.q[i]) / t.v_max);

  // The waypoint k of a joint seen as a parabola through its neighbours: the first and the last
  // waypoint mirror their only neighbour (at rest there), unless the first has a given speed.
  auto around = [&](const JointTrack& t, std::size_t k, double* v_in, double* dt_in, double* dq_out, double* dt_out) {
    if (k == 0) {
      *dt_in = *dt_out = dt[0];
      *dq_out = t.q[1] - t.q[0];
      *v_in = t.has_start_velocity ? t.start_velocity : (*dt_in == 0.0 ? 0.0 : -*dq_out / *dt_in);
    } else if (k + 1 < n) {
      *dt_in = dt[k - 1];
      *dt_out = dt[k];
      *dq_out = t.q[k + 1] - t.q[k];
      *v_in = *dt_in == 0.0 ? 0.0 : (t.q[k] - t.q[k - 1]) / *dt_in;
    } else {
      *dt_in = *dt_out = dt[k - 1];
      *dq_out = t.q[k - 1] - t.q[k];
      *v_in = *dt_in == 0.0 ? 0.0 : (t.q[k] - t.q[k - 1]) / *dt_in;
    }
  };

  // Lengthen segments where a joint would accelerate beyond its limit: forward sweeps stretch
  // the segment after the waypoint, backward sweeps the one before it.
  if (n > 1) {
    unsigned int sweep = 0;
    int changed = 0;
    do {
      changed = 0;
      ++sweep;
      for (const JointTrack& t : joints) {
        for (int direction = 0; direction < 2; ++direction) {
          const bool forward = direction == 0;
          for (std::size_t step = 0; step + 1 < n; ++step) {
            const std::size_t k = forward ? step : n - 1 - step;
            double v_in, dt_in, dq_out, dt_out;
            around(t, k, &v_in, &dt_in, &dq_out, &dt_out);
            if (std::fabs(accelerationAt(v_in, dt_in, dq_out, dt_out)) <= t.a_max + kAccelerationSlack) continue;
            const double needed = stretchedDuration(v_in, dt_in, dq_out, dt_out, t.a_max, forward);
            if (forward)
              dt[k] = std::min(dt_out + max_time_change_per_it_, needed);
            else
              dt[k - 1] = std::min(dt_in + max_time_change_per_it_, needed);
            ++changed;
          }
        }
      }
    } while (changed > 0 && sweep < max_iterations_);
  }

  // Durations, then velocities and accelerations by finite differences.
  if (dt.empty()) return true;
  trajectory.setWayPointDurationFromPrevious(0, 0.0);
  for (std::size_t i = 1; i < n; ++i) trajectory.setWayPointDurationFromPrevious(i, dt[i - 1]);
  const std::size_t count = model.getVariableCount();
  for (std::size_t i = 0; i < n; ++i) {
    auto& d = trajectory.derivatives_[i];
    if (d.velocities.empty()) d.velocities.assign(count, 0.0);
    if (d.accelerations.empty()) d.accelerations.assign(count, 0.0);
    for (std::size_t j = 0; j < joints.size(); ++j) {
      const JointTrack& t = joints[j];
      double v_in, dt_in, dq_out, dt_out;
      around(t, i, &v_in, &dt_in, &dq_out, &dt_out);
      double velocity = 0.0, acceleration = 0.0;
      if (dt_in != 0.0 && dt_out != 0.0) {
        if (i == 0 && t.has_start_velocity) {
          velocity = t.start_velocity;
        } else {
          velocity = 0.5 * (v_in + dq_out / dt_out);
          acceleration = accelerationAt(v_in, dt_in, dq_out, dt_out);
        }
      }
      d.velocities[variables[j]] = velocity;
      d.accelerations[variables[j]] = acceleration;
    }
  }
  return true;
}

}  // namespace trajectory_processing
