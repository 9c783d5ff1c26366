// Conversions and axis locks of the shared core.
#include <cmath>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <ros/console.h>
#include <ros/time.h>
#include <tf/LinearMath/Matrix3x3.h>
#include <tf/LinearMath/Quaternion.h>
#include <velantor_ros/velantor_utils.h>

using namespace velantor;

using nlohmann::json;

namespace {
// Initialises ROS time once for the whole suite. In a process without a node handle,
// ros::Time::now() throws unless ros::Time::init() has run first. The fixture holds no data, so
// the tests share no state through it.
class CoreTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ros::Time::init(); }
};

// Builds the six keys the twist conversion reads; a missing key makes that conversion throw.
json cart(double x, double y, double z, double rx, double ry, double rz) {
  return json{{"x", x}, {"y", y}, {"z", z}, {"rx", rx}, {"ry", ry}, {"rz", rz}};
}
// Each value equals its joint's number, so a swapped or skipped joint shows up in the converted
// positions.
json joints() { return json{{"J1", 1}, {"J2", 2}, {"J3", 3}, {"J4", 4}, {"J5", 5}, {"J6", 6}}; }

// The header stays at its defaults, with seq 0 and an empty frame_id; tests that look at headers
// fill it in themselves.
geometry_msgs::TwistStamped twist(double x, double y, double z, double rx, double ry, double rz) {
  geometry_msgs::TwistStamped t;
  t.twist.linear.x = x;
  t.twist.linear.y = y;
  t.twist.linear.z = z;
  t.twist.angular.x = rx;
  t.twist.angular.y = ry;
  t.twist.angular.z = rz;
  return t;
}
}  // namespace

TEST_F(CoreTest, FreshRecordsHaveTheirInitialValues) {
  // Declared without an initialiser, so the false flags below must come from the type itself and
  // not from the way the test creates it.
  positionData p;
  for (bool f : {p.waitIK, p.isFirst, p.isNew, p.isJoint, p.isTwist, p.isVel, p.isPos, p.lockX, p.lockY, p.lockZ,
                 p.lockRX, p.lockRY, p.lockRZ})
    EXPECT_FALSE(f);
  EXPECT_TRUE(p.joint.points.empty());
  internalState is = initialInternalState();
  EXPECT_FALSE(is.isFileOpen);
  EXPECT_FALSE(is.isPlaying);
  EXPECT_FALSE(is.isRecording);
  EXPECT_FALSE(is.isRealtime);
  // Of the five flags checked here this is the only one that starts true.
  EXPECT_TRUE(is.isRunning);
  pointRecord a;
  a.pointAux.digital.push_back({"DO1", true});
  pointRecord b = a;
  // A copied record owns its aux lists: changing the copy must not reach back into the record it
  // was made from.
  b.pointAux.digital[0].second = false;
  EXPECT_TRUE(a.pointAux.digital[0].second);
}

TEST_F(CoreTest, TwistFromJsonKeepsValuesAndCountsItsOwnSequence) {
  // The sequence numbers live in this object, which the caller passes to each conversion, so a new
  // one starts the numbering again at 0.
  ConversionCounters counters;  // as at a node's start
  // Whole numbers and fractions are mixed on purpose of the check: both kinds of JSON number must
  // arrive as doubles.
  const geometry_msgs::TwistStamped t1 =
      jstr2Twist(json{{"x", 1}, {"y", 2}, {"z", 3}, {"rx", 0.1}, {"ry", 0.2}, {"rz", 0.3}}, &counters);
  EXPECT_EQ(t1.header.seq, 0u);  // the first message of each kind has seq 0
  EXPECT_DOUBLE_EQ(t1.twist.linear.x, 1);
  EXPECT_DOUBLE_EQ(t1.twist.linear.y, 2);
  EXPECT_DOUBLE_EQ(t1.twist.linear.z, 3);
  EXPECT_DOUBLE_EQ(t1.twist.angular.x, 0.1);
  EXPECT_DOUBLE_EQ(t1.twist.angular.y, 0.2);
  EXPECT_DOUBLE_EQ(t1.twist.angular.z, 0.3);
  EXPECT_TRUE(t1.header.frame_id.empty());
  const trajectory_msgs::JointTrajectory j = jstr2Joint(joints(), &counters);
  EXPECT_EQ(j.header.seq, 0u);
  const geometry_msgs::TwistStamped t2 = jstr2Twist(cart(0, 0, 0, 0, 0, 0), &counters);
  // A joint conversion ran between the two twists. With one shared counter t2 would have seq 2;
  // with separate ones it has 1.
  EXPECT_EQ(t2.header.seq, t1.header.seq + 1);  // the joint conversion has its own counter
  const trajectory_msgs::JointTrajectory j2 = jstr2Joint(joints(), &counters);
  EXPECT_EQ(j2.header.seq, j.header.seq + 1);
}

TEST_F(CoreTest, JointFromJsonIsOnePointOfSixPositions) {
  ConversionCounters counters;
  const trajectory_msgs::JointTrajectory j = jstr2Joint(joints(), &counters);
  ASSERT_EQ(j.points.size(), 1u);
  // J1 to J6 fill positions 0 to 5. The message carries no joint names, so this order is all that
  // tells a reader which value belongs to which joint.
  EXPECT_EQ(j.points[0].positions, (std::vector<double>{1, 2, 3, 4, 5, 6}));
  EXPECT_TRUE(j.joint_names.empty());
  EXPECT_TRUE(j.points[0].velocities.empty());
  EXPECT_TRUE(j.points[0].accelerations.empty());
  EXPECT_TRUE(j.points[0].effort.empty());
  EXPECT_EQ(j.points[0].time_from_start, ros::Duration(0));
}

TEST_F(CoreTest, BadCoordinateValuesThrowTheLibraryError) {
  const json bad[] = {
      json{{"x", 1}, {"y", 2}, {"z", 3}, {"rx", 0}, {"ry", 0}},                // rz missing
      json{{"x", "1"}, {"y", 2}, {"z", 3}, {"rx", 0}, {"ry", 0}, {"rz", 0}},   // string number
      json{{"x", true}, {"y", 2}, {"z", 3}, {"rx", 0}, {"ry", 0}, {"rz", 0}},  // boolean
      json::array({1, 2, 3}),                                                  // not an object
      json(),                                                                  // null
  };
  ConversionCounters counters;
  // nlohmann::json::exception is the common base of the library's errors, so a missing key and a
  // wrong type both satisfy this check. Neither the string "1" nor true is converted to a number.
  for (const json& b : bad) EXPECT_THROW(jstr2Twist(b, &counters), nlohmann::json::exception) << b.dump();
  EXPECT_THROW(jstr2Joint(json{{"J1", 1}}, &counters), nlohmann::json::exception);
}

TEST_F(CoreTest, LockInfoReadsInOrderAndKeepsWhatWasReadBeforeAFailure) {
  positionData p;
  // True and false alternate, so a flag stored in its neighbour's place would be noticed.
  getLockInfo(&p, json{{"lx", true}, {"ly", false}, {"lz", true}, {"lrx", false}, {"lry", true}, {"lrz", false}});
  EXPECT_TRUE(p.lockX);
  EXPECT_FALSE(p.lockY);
  EXPECT_TRUE(p.lockZ);
  EXPECT_FALSE(p.lockRX);
  EXPECT_TRUE(p.lockRY);
  EXPECT_FALSE(p.lockRZ);
  positionData q;
  // "lz" given as 1 instead of true fails; lx and ly are already stored.
  EXPECT_THROW(
      getLockInfo(&q, json{{"lx", true}, {"ly", true}, {"lz", 1}, {"lrx", true}, {"lry", true}, {"lrz", true}}),
      nlohmann::json::exception);
  // Flags are stored one by one and not rolled back, so a caller that catches the exception holds
  // a partly updated record. Here lx and ly are in, lz failed, and lrx was never reached: it is
  // true in the message but still false in q.
  EXPECT_TRUE(q.lockX);
  EXPECT_TRUE(q.lockY);
  EXPECT_FALSE(q.lockZ);
  EXPECT_FALSE(q.lockRX);
}

TEST_F(CoreTest, LocksTakeComponentsFromMemory) {
  geometry_msgs::TwistStamped fresh = twist(1, 2, 3, 4, 5, 6);
  // The two headers differ in both fields, so the comparisons below show which message the header
  // came from.
  fresh.header.seq = 7;
  fresh.header.frame_id = "new";
  geometry_msgs::TwistStamped mem = twist(10, 20, 30, 40, 50, 60);
  mem.header.seq = 99;
  mem.header.frame_id = "mem";
  // The member pointers let one loop cover all six locks: flag selects the lock to set, comp the
  // axis, and angular which of the two vectors holds that axis.
  struct Case {
    const char* name;
    bool positionData::*flag;
    double geometry_msgs::Vector3::*comp;
    bool angular;
  } cases[] = {
      {"x", &positionData::lockX, &geometry_msgs::Vector3::x, false},
      {"y", &positionData::lockY, &geometry_msgs::Vector3::y, false},
      {"z", &positionData::lockZ, &geometry_msgs::Vector3::z, false},
      {"rx", &positionData::lockRX, &geometry_msgs::Vector3::x, true},
      {"ry", &positionData::lockRY, &geometry_msgs::Vector3::y, true},
      {"rz", &positionData::lockRZ, &geometry_msgs::Vector3::z, true},
  };
  for (const Case& c : cases) {
    positionData p;
    p.*(c.flag) = true;
    const geometry_msgs::TwistStamped out = lockTwistPose(fresh, mem, p);
    // The expected result is the fresh message with a single component taken from memory. For "rx"
    // that is angular.x = 40, while the linear part stays 1, 2, 3 and the other angles 5 and 6.
    // Comparing whole messages also catches a lock that touches a second component.
    geometry_msgs::TwistStamped expect = fresh;
    auto& v = c.angular ? expect.twist.angular : expect.twist.linear;
    const auto& m = c.angular ? mem.twist.angular : mem.twist.linear;
    v.*(c.comp) = m.*(c.comp);
    EXPECT_EQ(out, expect) << c.name;
    EXPECT_EQ(out.header.seq, 7u);
    EXPECT_EQ(out.header.frame_id, "new");
  }
  // With no lock set, memory has no influence at all.
  EXPECT_EQ(lockTwistPose(fresh, mem, positionData()), fresh);
}

TEST_F(CoreTest, PoseHasTheFixedToolDownOrientationWhateverTheRotations) {
  geometry_msgs::TwistStamped a = twist(0.4, -0.2, 0.3, 0, 0, 0);
  a.header.seq = 5;
  a.header.frame_id = "f";
  // Same position as a, but with other rotations, which the conversion to a pose must ignore.
  const geometry_msgs::TwistStamped b = twist(0.4, -0.2, 0.3, 1, -2, 3);
  const geometry_msgs::PoseStamped pa = twist2Pose(a);
  const geometry_msgs::PoseStamped pb = twist2Pose(b);
  // Only the poses are compared, because a has a header of its own and b has the default one.
  EXPECT_EQ(pa.pose, pb.pose);
  EXPECT_EQ(pa.header.seq, 5u);
  EXPECT_EQ(pa.header.frame_id, "f");
  EXPECT_DOUBLE_EQ(pa.pose.position.x, 0.4);
  EXPECT_DOUBLE_EQ(pa.pose.position.y, -0.2);
  EXPECT_DOUBLE_EQ(pa.pose.position.z, 0.3);
  // Four components of size 0.5 make a unit quaternion, since 4 * 0.25 = 1. The signs are pinned
  // too: negating all four would describe the same rotation but fail here.
  EXPECT_NEAR(pa.pose.orientation.x, -0.5, 1e-12);
  EXPECT_NEAR(pa.pose.orientation.y, 0.5, 1e-12);
  EXPECT_NEAR(pa.pose.orientation.z, 0.5, 1e-12);
  EXPECT_NEAR(pa.pose.orientation.w, 0.5, 1e-12);
  // The tool's x axis points straight down.
  tf::Matrix3x3 m(
      tf::Quaternion(pa.pose.orientation.x, pa.pose.orientation.y, pa.pose.orientation.z, pa.pose.orientation.w));
  // Column i of the matrix is the tool's axis i seen from the frame of the pose. The z part of the
  // first column is 2 * (x*z - w*y) = 2 * (-0.25 - 0.25) = -1. The next two lines put the tool's y
  // axis along -x and its z axis along +y.
  EXPECT_NEAR(m.getColumn(0).z(), -1.0, 1e-12);
  EXPECT_NEAR(m.getColumn(1).x(), -1.0, 1e-12);
  EXPECT_NEAR(m.getColumn(2).y(), 1.0, 1e-12);
}

TEST_F(CoreTest, DistanceAndDegrees) {
  EXPECT_DOUBLE_EQ(e3dist(twist(3, 4, 0, 0, 0, 0).twist, twist(0, 0, 0, 0, 0, 0).twist), 5.0);
  // The rotations differ by 9 on each axis and the distance is still 0, so only the linear part
  // counts.
  EXPECT_DOUBLE_EQ(e3dist(twist(1, 2, 3, 0, 0, 0).twist, twist(1, 2, 3, 9, 9, 9).twist), 0.0);
  // Negative differences are squared away: the root of 9 + 16 is 5.
  EXPECT_DOUBLE_EQ(e3dist(twist(0, 0, 0, 0, 0, 0).twist, twist(-3, 0, -4, 0, 0, 0).twist), 5.0);
  EXPECT_DOUBLE_EQ(rad2deg(3.141592653589793), 180.0);
  // The sign of the angle survives the conversion.
  EXPECT_DOUBLE_EQ(rad2deg(-3.141592653589793 / 2), -90.0);
}
