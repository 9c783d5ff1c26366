// Cutting a path into playback groups by distance and by time.
#include <vector>

#include <gtest/gtest.h>
#include <velantor_ros/recorder/path_groups.h>

using namespace velantor;

using velantor::buildGroup;
using velantor::PointGroupMode;

namespace {

// Points with the given steps dS and stamps t (seconds since the first point); the x of
// each point is its index, so a group's content can be checked by position.
std::vector<pointRecord> makePath(const std::vector<double>& ds, const std::vector<double>& t = {}) {
  std::vector<pointRecord> path(ds.size());
  for (std::size_t k = 0; k < ds.size(); ++k) {
    path[k].dS = ds[k];
    path[k].point.twist.linear.x = static_cast<double>(k);
    if (k < t.size()) path[k].point.header.stamp = ros::Time(t[k]);
  }
  return path;
}

struct Grouping {
  std::vector<std::size_t> sizes;
  std::vector<double> sums;
};

// Cuts the whole path and checks that the groups cover it in order, without gaps or repeats.
Grouping cutAll(const std::vector<pointRecord>& path, PointGroupMode mode, double threshold) {
  Grouping g;
  std::size_t i = 0;
  std::vector<pointRecord> group;
  std::size_t guard = 0;
  while (i < path.size() && guard++ <= path.size()) {
    std::size_t start = i;
    g.sums.push_back(buildGroup(path, &i, mode, threshold, &group));
    EXPECT_EQ(group.size(), i - start);
    for (std::size_t k = 0; k < group.size(); ++k)
      EXPECT_EQ(group[k].point.twist.linear.x, static_cast<double>(start + k));
    g.sizes.push_back(group.size());
  }
  EXPECT_EQ(i, path.size()) << "grouping stalled";
  return g;
}

struct Case {
  const char* name;
  PointGroupMode mode;
  std::vector<double> ds;
  std::vector<double> t;
  double threshold;
  std::vector<std::size_t> sizes;
};

TEST(PlaybackGroups, CutsPathIntoGroups) {
  const std::vector<Case> cases = {
      // 0 + .02 + .02 = .04 stays below .05; the fourth step makes .06 and opens group two.
      {"dist example", PointGroupMode::kDist, {0, 0.02, 0.02, 0.02, 0.02, 0.02}, {}, 0.05, {3, 2, 1}},
      // A sum equal to the threshold closes the group.
      {"dist equal", PointGroupMode::kDist, {0, 0.25, 0.25, 0.125}, {}, 0.5, {2, 2}},
      {"dist one point", PointGroupMode::kDist, {0}, {}, 0.05, {1}},
      // Each step alone reaches the threshold: one point per group, never an empty group.
      {"dist large steps", PointGroupMode::kDist, {0.5, 0.5, 0.5}, {}, 0.1, {1, 1, 1}},
      {"dist zero threshold", PointGroupMode::kDist, {0, 0, 0}, {}, 0.0, {1, 1, 1}},
      {"dist all in one", PointGroupMode::kDist, {0, 0.01, 0.01}, {}, 1.0, {3}},
      // Time between consecutive points: 0, .3, .3, .3, .3 against dt 1.0; dS plays no part.
      {"time steady", PointGroupMode::kTime, {9, 9, 9, 9, 9}, {0, 0.3, 0.6, 0.9, 1.2}, 1.0, {4, 1}},
      // A long pause alone fills a group.
      {"time pause", PointGroupMode::kTime, {0, 0, 0, 0}, {0, 0.1, 5.0, 5.1}, 1.0, {2, 1, 1}},
      {"time one point", PointGroupMode::kTime, {0}, {3.0}, 1.0, {1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Grouping g = cutAll(makePath(c.ds, c.t), c.mode, c.threshold);
    EXPECT_EQ(g.sizes, c.sizes);
  }
}

TEST(PlaybackGroups, SumIncludesTheStepThatClosedTheGroup) {
  Grouping g = cutAll(makePath({0, 0.02, 0.02, 0.02, 0.02, 0.02}), PointGroupMode::kDist, 0.05);
  ASSERT_EQ(g.sums.size(), 3u);
  EXPECT_NEAR(g.sums[0], 0.06, 1e-12);
  EXPECT_NEAR(g.sums[1], 0.06, 1e-12);  // the opening point's step is counted again
  EXPECT_NEAR(g.sums[2], 0.02, 1e-12);
}

TEST(PlaybackGroups, TimeStepsAreDifferencesOfStamps) {
  // Summing the stamps themselves would give 0 + 0.4 + 0.8 and close the group after two points.
  Grouping g = cutAll(makePath({0, 0, 0, 0}, {0, 0.4, 0.8, 1.2}), PointGroupMode::kTime, 1.0);
  EXPECT_EQ(g.sizes, (std::vector<std::size_t>{3, 1}));
  EXPECT_NEAR(g.sums[0], 1.2, 1e-9);
}

TEST(PlaybackGroups, EmptyRestGivesEmptyGroup) {
  std::vector<pointRecord> group = makePath({1, 2});  // stale content must be cleared
  std::vector<pointRecord> empty;
  std::size_t i = 0;
  EXPECT_EQ(buildGroup(empty, &i, PointGroupMode::kDist, 0.05, &group), 0.0);
  EXPECT_TRUE(group.empty());
  EXPECT_EQ(i, 0u);

  std::vector<pointRecord> path = makePath({0, 0.01});
  i = 5;  // past the end, as after reopening a shorter path
  buildGroup(path, &i, PointGroupMode::kDist, 0.05, &group);
  EXPECT_TRUE(group.empty());
  EXPECT_EQ(i, 5u);
}

TEST(PlaybackGroups, ModeNames) {
  PointGroupMode m = PointGroupMode::kTime;
  EXPECT_TRUE(velantor::parsePointGroupMode("dist", &m));
  EXPECT_EQ(m, PointGroupMode::kDist);
  EXPECT_TRUE(velantor::parsePointGroupMode("time", &m));
  EXPECT_EQ(m, PointGroupMode::kTime);
  for (const char* bad : {"Dist", "", "path", "time "}) {
    EXPECT_FALSE(velantor::parsePointGroupMode(bad, &m)) << bad;
    EXPECT_EQ(m, PointGroupMode::kTime);
  }
}

}  // namespace
