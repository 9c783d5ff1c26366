// The recording step: distance filter, numbering, restarts and the aux snapshot of each point.
#include <vector>

#include <gtest/gtest.h>
#include <velantor_ros/recorder/recorder.h>

#include "test_recorder_support.h"

using namespace velantor;

namespace {

class Recording : public ::testing::Test {
 protected:
  void SetUp() override { ros::Time::init(); }
  positionData pos;
  auxData aux;
  pointRecord current;
  std::vector<pointRecord> records;
  std::vector<pointRecord> plays;
  double minMove = 0.005;

  // One loop cycle with the target at (x, y, z); returns whether a point was registered.
  bool cycle(double x, double y = 0, double z = 0, double rz = 0) {
    pos.twist.twist.linear.x = x;
    pos.twist.twist.linear.y = y;
    pos.twist.twist.linear.z = z;
    pos.twist.twist.angular.z = rz;
    pos.isNew = true;
    const bool registered = recordPoint(&pos, &aux, &current, &records, &plays, minMove);
    EXPECT_FALSE(pos.isNew);
    return registered;
  }
};

TEST_F(Recording, RegistersOnlyStepsLargerThanTheMinimumMove) {
  pos.isFirst = true;
  plays.resize(4);  // a new recording also drops the play vector
  const double xs[] = {0, 0.003, 0.006, 0.007, 0.012};
  const bool expected[] = {true, false, true, false, true};
  for (int k = 0; k < 5; ++k) EXPECT_EQ(cycle(xs[k]), expected[k]) << xs[k];
  EXPECT_TRUE(plays.empty());
  ASSERT_EQ(records.size(), 3u);
  const double px[] = {0, 0.006, 0.012}, ds[] = {0, 0.006, 0.006};
  for (size_t k = 0; k < 3; ++k) {
    EXPECT_DOUBLE_EQ(records[k].point.twist.linear.x, px[k]);
    EXPECT_NEAR(records[k].dS, ds[k], 1e-12);
    EXPECT_EQ(records[k].pointNumber, k + 1);
  }
  EXPECT_FALSE(pos.isFirst);
}

TEST_F(Recording, BoundaryRotationAndSlowDrift) {
  minMove = 0.25;  // exactly representable, so the boundary is exact
  pos.isFirst = true;
  ASSERT_TRUE(cycle(1.0));
  EXPECT_FALSE(cycle(1.25));            // exactly the minimum move: dropped
  EXPECT_FALSE(cycle(1.0, 0, 0, 3.0));  // a rotation alone never counts
  // Small steps add up: each is measured from the last registered point.
  EXPECT_FALSE(cycle(1.1));
  EXPECT_FALSE(cycle(1.2));
  ASSERT_TRUE(cycle(1.3));
  ASSERT_EQ(records.size(), 2u);
  EXPECT_NEAR(records[1].dS, 0.3, 1e-12);
  EXPECT_EQ(records[1].pointNumber, 2u);
}

TEST_F(Recording, ANewStartMarkRenumbersFromOne) {
  pos.isFirst = true;
  cycle(0.1);
  cycle(0.2);
  cycle(0.3);
  ASSERT_EQ(records.size(), 3u);
  pos.isFirst = true;
  ASSERT_TRUE(cycle(0.3));  // registered whatever its distance
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].pointNumber, 1u);
  EXPECT_EQ(records[0].dS, 0.0);
  cycle(0.4);
  EXPECT_EQ(records.back().pointNumber, 2u);
}

TEST_F(Recording, EmptiedListWithoutStartMarkMeasuresFromTheOrigin) {
  pos.isFirst = true;
  cycle(0.5);
  records.clear();  // dropped while the recording runs on
  EXPECT_FALSE(cycle(0.003));
  ASSERT_TRUE(cycle(0.0, 0.0, 0.006));
  EXPECT_NEAR(records[0].dS, 0.006, 1e-12);
  EXPECT_EQ(records[0].pointNumber, 2u);
}

TEST_F(Recording, EachPointKeepsTheAuxStatesOfItsCycle) {
  pos.isFirst = true;
  aux.digital = {{"DO1", true}};
  cycle(0);
  aux.digital = {{"DO1", false}};
  aux.analog = {{"AO1", 7}};
  EXPECT_FALSE(cycle(0.001));  // a state change alone is not a new point
  cycle(0.1);
  ASSERT_EQ(records.size(), 2u);
  EXPECT_TRUE(records[0].pointAux.digital[0].second);
  EXPECT_TRUE(records[0].pointAux.analog.empty());
  EXPECT_FALSE(records[1].pointAux.digital[0].second);
  EXPECT_EQ(records[1].pointAux.analog[0].second, 7);
  aux.digital.clear();  // the points hold copies
  EXPECT_EQ(records[1].pointAux.digital.size(), 1u);
}

TEST_F(Recording, TheStampedTargetIsRegisteredWhole) {
  pos.isFirst = true;
  pos.twist.header.seq = 42;
  pos.twist.header.stamp = ros::Time(10, 500);
  pos.twist.twist.angular.x = 0.7;
  pos.twist.twist.linear.y = 0.2;
  pos.isNew = true;
  ASSERT_TRUE(recordPoint(&pos, &aux, &current, &records, &plays, minMove));
  EXPECT_EQ(records[0].point, pos.twist);
}

}  // namespace
