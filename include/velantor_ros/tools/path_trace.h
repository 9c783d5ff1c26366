// Whether the tool passed every taught point: each point's least distance to the path the tool
// traced, a polyline through the tool positions sampled from the arm's joint states.
// Pure geometry, no ROS.
#pragma once

#include <cstddef>
#include <vector>

#include <Eigen/Core>

namespace velantor {

// Least distance from p to the polyline through trace (the segments between consecutive
// samples; one sample alone is a point). Infinity when trace is empty.
double distanceToTrace(const Eigen::Vector3d& p, const std::vector<Eigen::Vector3d>& trace);

struct TraceCheck {
  std::vector<double> distance;  // per point, in the order of the points
  std::size_t traced = 0;        // points within the tolerance
  std::size_t farthest = 0;      // index of the point farthest from the trace (0 when none)
};

// The distance of every point to trace; a point counts as traced when its distance is at most
// tolerance.
TraceCheck checkTrace(const std::vector<Eigen::Vector3d>& points, const std::vector<Eigen::Vector3d>& trace,
                      double tolerance);

}  // namespace velantor
