// The rule by which the demo and the replay tests decide that the arm passed a taught point:
// the least distance from the point to the polyline of sampled tool positions.
#include <cmath>
#include <vector>

#include <gtest/gtest.h>
#include <velantor_ros/tools/path_trace.h>

namespace {

using V = Eigen::Vector3d;

// A 0.2 m square at z 0.4 taught every 5 cm, and the tool's path along it sampled every 3 cm
// (so the samples rarely fall on a taught point), closing at the first corner.
std::vector<V> taughtSquare() {
  std::vector<V> pts;
  const V corners[] = {{0.5, -0.1, 0.4}, {0.7, -0.1, 0.4}, {0.7, 0.1, 0.4}, {0.5, 0.1, 0.4}, {0.5, -0.1, 0.4}};
  for (int s = 0; s < 4; ++s)
    for (int k = 0; k < 4; ++k) pts.push_back(corners[s] + (corners[s + 1] - corners[s]) * (k / 4.0));
  pts.push_back(corners[0]);
  return pts;
}

std::vector<V> sampledSquare(double offset = 0.0) {
  std::vector<V> trace;
  const V corners[] = {{0.5, -0.1, 0.4}, {0.7, -0.1, 0.4}, {0.7, 0.1, 0.4}, {0.5, 0.1, 0.4}, {0.5, -0.1, 0.4}};
  for (int s = 0; s < 4; ++s) {
    const V d = corners[s + 1] - corners[s];
    for (double t = 0.0; t < d.norm(); t += 0.03) trace.push_back(corners[s] + d.normalized() * t + V(0, 0, offset));
  }
  trace.push_back(corners[0] + V(0, 0, offset));
  return trace;
}

TEST(PathTrace, EveryPointOfATracedPathCountsAndAFarPointIsMissed) {
  const double tol = 0.002;
  std::vector<V> points = taughtSquare();
  const std::size_t n = points.size();

  // Points between samples lie on the segments: all traced.
  velantor::TraceCheck c = velantor::checkTrace(points, sampledSquare(), tol);
  EXPECT_EQ(c.traced, n);
  for (double d : c.distance) EXPECT_LT(d, 1e-9);

  // A path 1.5 mm above is within the tolerance, one 2.5 mm above is not.
  EXPECT_EQ(velantor::checkTrace(points, sampledSquare(0.0015), tol).traced, n);
  EXPECT_EQ(velantor::checkTrace(points, sampledSquare(0.0025), tol).traced, 0u);

  // One extra point far off the path (the arm skipped it): missed, named as the farthest, and
  // the others still count.
  points.insert(points.begin() + 6, V(0.65, 0.3, 0.4));
  c = velantor::checkTrace(points, sampledSquare(), tol);
  EXPECT_EQ(c.traced, n);
  EXPECT_EQ(c.farthest, 6u);
  EXPECT_NEAR(c.distance[6], 0.2, 1e-9);
}

TEST(PathTrace, SegmentEndsAndDegenerateTraces) {
  const struct {
    std::vector<V> trace;
    V point;
    double distance;
  } cases[] = {
      // Beyond a segment's end the distance is to that end, not to the segment's line.
      {{V(0, 0, 0), V(1, 0, 0)}, V(1.3, 0.4, 0), 0.5},
      {{V(0, 0, 0), V(1, 0, 0)}, V(-0.3, -0.4, 0), 0.5},
      // The least of several segments.
      {{V(0, 0, 0), V(1, 0, 0), V(1, 1, 0)}, V(1.1, 0.5, 0), 0.1},
      // The arm standing still: repeated samples are a point.
      {{V(0, 0, 1), V(0, 0, 1), V(0, 0, 1)}, V(0, 0.3, 1.4), 0.5},
      {{V(0, 0, 1)}, V(0, 0.3, 1.4), 0.5},
  };
  for (const auto& c : cases) EXPECT_NEAR(velantor::distanceToTrace(c.point, c.trace), c.distance, 1e-12);

  // Nothing traced (no joint states): every point is missed; no point: nothing to miss.
  const velantor::TraceCheck none = velantor::checkTrace({V(0, 0, 0), V(1, 0, 0)}, {}, 0.002);
  EXPECT_EQ(none.traced, 0u);
  EXPECT_TRUE(std::isinf(none.distance[0]));
  EXPECT_EQ(velantor::checkTrace({}, {V(0, 0, 0)}, 0.002).traced, 0u);
}

}  // namespace
