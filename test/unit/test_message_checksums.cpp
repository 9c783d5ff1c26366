// The message types the programs exchange with the motion-planning stack and the robot driver
// carry the checksums of the public definitions (moveit_msgs 0.11.4, control_msgs 1.5,
// object_recognition_msgs). A peer built against the real packages refuses a connection whose
// checksum differs, so a field missing or out of order in a built-in definition would cut the
// programs off from a real move_group or driver while every local test still passed.
#include <string>

#include <control_msgs/FollowJointTrajectoryAction.h>
#include <control_msgs/JointTolerance.h>
#include <gtest/gtest.h>
#include <moveit_msgs/AttachedCollisionObject.h>
#include <moveit_msgs/CollisionObject.h>
#include <moveit_msgs/MoveItErrorCodes.h>
#include <moveit_msgs/RobotState.h>
#include <moveit_msgs/RobotTrajectory.h>
#include <object_recognition_msgs/ObjectType.h>
#include <ros/message_traits.h>

namespace {

struct Expected {
  std::string datatype;
  std::string md5sum;
};

template <class M>
Expected actual() {
  return {ros::message_traits::datatype<M>(), ros::message_traits::md5sum<M>()};
}

TEST(MessageChecksums, EqualThoseOfThePublicDefinitions) {
  const struct {
    Expected actual;
    Expected expected;
  } cases[] = {
      {actual<moveit_msgs::RobotTrajectory>(), {"moveit_msgs/RobotTrajectory", "dfa9556423d709a3729bcef664bddf67"}},
      {actual<moveit_msgs::RobotState>(), {"moveit_msgs/RobotState", "968156f4aa4cb4018f1f2293eebcea8f"}},
      {actual<moveit_msgs::AttachedCollisionObject>(),
       {"moveit_msgs/AttachedCollisionObject", "30199ef516f64c8bc1edb1084ce4584e"}},
      {actual<moveit_msgs::CollisionObject>(), {"moveit_msgs/CollisionObject", "dbba710596087da521c07564160dfccb"}},
      {actual<moveit_msgs::MoveItErrorCodes>(), {"moveit_msgs/MoveItErrorCodes", "d6cfe51b76ea17850d7116c666a7d0f1"}},
      {actual<object_recognition_msgs::ObjectType>(),
       {"object_recognition_msgs/ObjectType", "ac757ec5be1998b0167e7efcda79e3cf"}},
      {actual<control_msgs::JointTolerance>(), {"control_msgs/JointTolerance", "f544fe9c16cf04547e135dd6063ff5be"}},
      {actual<control_msgs::FollowJointTrajectoryAction>(),
       {"control_msgs/FollowJointTrajectoryAction", "bc4f9b743838566551c0390c65f1a248"}},
      {actual<control_msgs::FollowJointTrajectoryActionGoal>(),
       {"control_msgs/FollowJointTrajectoryActionGoal", "cff5c1d533bf2f82dd0138d57f4304bb"}},
      {actual<control_msgs::FollowJointTrajectoryActionResult>(),
       {"control_msgs/FollowJointTrajectoryActionResult", "c4fb3b000dc9da4fd99699380efcc5d9"}},
      {actual<control_msgs::FollowJointTrajectoryActionFeedback>(),
       {"control_msgs/FollowJointTrajectoryActionFeedback", "d8920dc4eae9fc107e00999cce4be641"}},
      {actual<control_msgs::FollowJointTrajectoryGoal>(),
       {"control_msgs/FollowJointTrajectoryGoal", "69636787b6ecbde4d61d711979bc7ecb"}},
      {actual<control_msgs::FollowJointTrajectoryResult>(),
       {"control_msgs/FollowJointTrajectoryResult", "493383b18409bfb604b4e26c676401d2"}},
      {actual<control_msgs::FollowJointTrajectoryFeedback>(),
       {"control_msgs/FollowJointTrajectoryFeedback", "10817c60c2486ef6b33e97dcd87f4474"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.actual.datatype, c.expected.datatype);
    EXPECT_EQ(c.actual.md5sum, c.expected.md5sum) << c.expected.datatype;
  }
}

}  // namespace
