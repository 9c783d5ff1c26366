/*
 * Measures how closely a sampled path passes a set of points. checkTrace takes each point's
 * distance from distanceToTrace, the least over the straight segments between neighbouring
 * samples, and counts those within the tolerance.
 */
#include <algorithm>
#include <cmath>
#include <limits>

#include <velantor_ros/tools/path_trace.h>

namespace velantor {

namespace {

double distanceToSegment(const Eigen::Vector3d& p, const Eigen::Vector3d& a, const Eigen::Vector3d& b) {
  const Eigen::Vector3d ab = b - a;
  const double length2 = ab.squaredNorm();
  if (length2 == 0.0) return (p - a).norm();  // the arm stood still between the two samples
  // Clamping keeps the nearest spot on the segment: from (0,0,0) to (2,0,0), the point (3,0,0)
  // gives 1.5, cut to 1, and a distance of 1.
  const double t = std::clamp((p - a).dot(ab) / length2, 0.0, 1.0);
  return (p - (a + t * ab)).norm();
}

}  // namespace

double distanceToTrace(const Eigen::Vector3d& p, const std::vector<Eigen::Vector3d>& trace) {
  // Infinity exceeds any finite tolerance, so nothing counts as traced without samples.
  if (trace.empty()) return std::numeric_limits<double>::infinity();
  if (trace.size() == 1) return (p - trace.front()).norm();
  double best = std::numeric_limits<double>::infinity();
  for (std::size_t k = 1; k < trace.size(); ++k) best = std::min(best, distanceToSegment(p, trace[k - 1], trace[k]));
  return best;
}

TraceCheck checkTrace(const std::vector<Eigen::Vector3d>& points, const std::vector<Eigen::Vector3d>& trace,
                      double tolerance) {
  TraceCheck out;
  out.distance.reserve(points.size());
  for (std::size_t k = 0; k < points.size(); ++k) {
    const double d = distanceToTrace(points[k], trace);
    out.distance.push_back(d);
    if (d <= tolerance) ++out.traced;
    // The strict comparison keeps the earliest of equally far points.
    if (d > out.distance[out.farthest]) out.farthest = k;
  }
  return out;
}

}  // namespace velantor
