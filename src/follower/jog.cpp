// The jog tick of the follower: inverse kinematics for the latest target, one trajectory out.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <utility>

#include <Eigen/Geometry>
#include <moveit/kinematics_base/kinematics_base.h>
#include <moveit/robot_model/robot_model.h>
#include <moveit/robot_state/robot_state.h>
#include <ros/console.h>
#include <ros/publisher.h>
#include <velantor_ros/follower/follower.h>

namespace velantor {
namespace follower {

const char* const kToolLink = "ee_link";

const std::vector<double>& jogStartPositions() {
  static const std::vector<double> kStart = {1.5707963267948966,  -2.356194490192345,  2.356194490192345,
                                             -1.5707963267948966, -1.5707963267948966, 0.0};
  return kStart;
}

namespace {

std::string listNames(const std::vector<std::string>& names) {
  std::string out;
  for (const auto& n : names) out += (out.empty() ? "" : ", ") + n;
  return out;
}

// What a list of variables lacks, and holds beyond, the six arm joints in their order.
std::string compareWithArm(const std::vector<std::string>& have, const std::string& what) {
  const std::vector<std::string>& arm = armJointNames();
  if (have == arm) return "";
  std::vector<std::string> missing, extra;
  for (const auto& n : arm)
    if (std::find(have.begin(), have.end(), n) == have.end()) missing.push_back(n);
  for (const auto& n : have)
    if (std::find(arm.begin(), arm.end(), n) == arm.end()) extra.push_back(n);
  std::ostringstream msg;
  msg << what << " must hold exactly the joints [" << listNames(arm) << "] in this order, but holds ["
      << listNames(have) << "]";
  if (!missing.empty()) msg << "; missing: [" << listNames(missing) << "]";
  if (!extra.empty()) msg << "; not an arm joint: [" << listNames(extra) << "]";
  return msg.str();
}

// Scope guard: waitIK is set exactly while a realtime tick works.
struct WaitIKGuard {
  explicit WaitIKGuard(positionData* p) : pos(p) { pos->waitIK = true; }
  ~WaitIKGuard() { pos->waitIK = false; }
  positionData* pos;
};

// The first solve's seed: the arm's positions when known, the start configuration otherwise.
void seedFirstSolve(robotData* rdata, const ArmFeedback* arm) {
  moveit::core::RobotState& state = *rdata->kine_state;
  // The model's variables are the group's, in the same order (see checkFollowerModel).
  const std::vector<double>& jStartPos = arm->is_known ? arm->positions : jogStartPositions();
  state.setVariablePositions(jStartPos);
  for (const auto& name : state.getVariableNames()) ROS_DEBUG("jointname: %s", name.c_str());
  state.updateLinkTransforms();
  // Only this line needs the tool link; targets are solved for the planning group's tip.
  if (state.getRobotModel()->hasLinkModel(kToolLink))
    ROS_DEBUG_STREAM("Cart Start Position: " << state.getGlobalLinkTransform(kToolLink).translation() << std::endl);
  // The second line is indented to stand under the first one's values.
  ROS_DEBUG("Joint Start Position:  J1:%6.3f, J2:%6.3f, J3:%6.3f \n%sJ4:%6.3f, J5:%6.3f, J6:%6.3f", jStartPos[0],
            jStartPos[1], jStartPos[2], std::string(57, ' ').c_str(), jStartPos[3], jStartPos[4], jStartPos[5]);
}

// The link the inverse kinematics solves for: a pose given to setFromIK without a link is that
// of the tip of the group's solver (the group's last link when the solver names none of the
// model; checkFollowerModel has made sure the group holds the arm's links).
const moveit::core::LinkModel* ikTipLink(const moveit::core::JointModelGroup& group) {
  const moveit::core::RobotModel& model = group.getParentModel();
  const auto& solver = group.getSolverInstance();
  if (solver && model.hasLinkModel(solver->getTipFrame())) return model.getLinkModel(solver->getTipFrame());
  return group.getLinkModels().back();
}

// The first solve after a REALTIME start: the lock memory's position becomes where the arm's
// tool stands, so that a locked axis holds there; its rotations stay. Only a locked linear axis
// reads it, and then the arm's positions are needed: false (the tick holds) until they are known.
// The forward kinematics runs on a state of its own, so the IK state keeps its seed.
bool takeLockMemoryFromArm(positionData* pos, const robotData& rdata, const ArmFeedback& arm, JogState* jog) {
  if (pos->lockX || pos->lockY || pos->lockZ) {
    if (!arm.is_known) {
      ROS_WARN_THROTTLE(1.0,
                        "Locked axes hold where the arm stands, but no joint states of the arm have come yet: "
                        "nothing is sent until they do");
      return false;
    }
    moveit::core::RobotState state(rdata.kine_model);
    state.setJointGroupPositions(rdata.joint_modelGroup, arm.positions);
    const Eigen::Vector3d at = state.getGlobalLinkTransform(ikTipLink(*rdata.joint_modelGroup)).translation();
    geometry_msgs::Vector3& mem = jog->lasttwPose.twist.linear;
    mem.x = at.x();
    mem.y = at.y();
    mem.z = at.z();
    const std::pair<bool, char> linear[] = {{pos->lockX, 'x'}, {pos->lockY, 'y'}, {pos->lockZ, 'z'}};
    std::string held;
    for (int k = 0; k < 3; ++k) {
      if (!linear[k].first) continue;
      char one[64];
      snprintf(one, sizeof one, "%s%c %.4f m", held.empty() ? "" : ", ", linear[k].second, at[k]);
      held += one;
    }
    ROS_INFO("Locked axes hold where the arm stands: %s", held.c_str());
  }
  pos->isFirst = false;
  return true;
}

}  // namespace

std::vector<double> armVelocityLimits(const moveit::core::RobotModel& model) {
  std::vector<double> limits;
  for (const auto& name : armJointNames()) {
    const moveit::core::VariableBounds& b = model.getVariableBounds(name);
    limits.push_back(b.velocity_bounded_ ? std::max(std::fabs(b.min_velocity_), std::fabs(b.max_velocity_)) : 0.0);
  }
  return limits;
}

std::string checkFollowerModel(const moveit::core::RobotModel& model, const std::string& group_name) {
  if (!model.hasJointModelGroup(group_name)) return "Planning group [" + group_name + "] not found in the robot model";
  std::string problem = compareWithArm(model.getVariableNames(), "The robot model");
  if (problem.empty())
    problem =
        compareWithArm(model.getJointModelGroup(group_name)->getVariableNames(), "Planning group [" + group_name + "]");
  // The cell's kinematics configuration names the solver of each group.
  if (problem.empty() && !model.getJointModelGroup(group_name)->getSolverInstance())
    problem = "Planning group [" + group_name +
              "] has no inverse kinematics solver: set robot_description_kinematics/" + group_name +
              "/kinematics_solver (see config/moveit/kinematics.yaml)";
  return problem;
}

bool solveJogTick(internalState* is, positionData* pos, robotData* rdata, ArmFeedback* arm, JogState* jog,
                  trajectory_msgs::JointTrajectory* trj) {
  if (!is->isRealtime) return false;

  WaitIKGuard guard(pos);

  // A cartesian target kind without a target taken in since the start (a velocity request
  // right after REALTIME start) has nothing to follow either.
  if (pos->isTwist && pos->isNew) {
    if (pos->isFirst) {
      if (!takeLockMemoryFromArm(pos, *rdata, *arm, jog)) return false;
      // The arm may have been moved since the last solution was sent (a replay between a stop and
      // this start): the next solve starts from where it stands, so it stays on the arm's branch.
      if (arm->is_known && !jog->firstIK)
        rdata->kine_state->setJointGroupPositions(rdata->joint_modelGroup, arm->positions);
    }
    // Locked axes keep the value of the previous cartesian tick.
    jog->lasttwPose = lockTwistPose(pos->twist, jog->lasttwPose, *pos);
    const geometry_msgs::PoseStamped newPose = twist2Pose(jog->lasttwPose);
    if (jog->firstIK) {
      if (!arm->is_known)
        ROS_WARN("No joint states of the arm yet: the first IK solve starts from the start configuration");
      seedFirstSolve(rdata, arm);
      jog->firstIK = false;
    }
    if (arm->velocity_limits.empty()) arm->velocity_limits = armVelocityLimits(*rdata->kine_model);
    // The seed: the arm's positions at the first solve and after a start, otherwise the last
    // solution sent.
    std::vector<double> seed;
    rdata->kine_state->copyJointGroupPositions(rdata->joint_modelGroup, seed);
    const double timeout = 0.1;
    const bool foundIK = rdata->kine_state->setFromIK(rdata->joint_modelGroup, newPose.pose, timeout,
                                                      moveit::core::GroupStateValidityCallbackFn(),
                                                      kinematics::KinematicsQueryOptions());
    if (!foundIK) {
      ROS_WARN("No IK solution found");
      const geometry_msgs::Vector3& at = jog->lasttwPose.twist.linear;
      ROS_WARN_THROTTLE(1.0,
                        "Target out of reach: no IK solution for (%.4f, %.4f, %.4f) m with the tool pointing down; "
                        "the arm holds its last position",
                        at.x, at.y, at.z);
      return false;
    }
    std::vector<double> jPos;
    rdata->kine_state->copyJointGroupPositions(rdata->joint_modelGroup, jPos);
    // The step is measured from where the arm is; without its positions, from the last one sent.
    const std::vector<double>& from = arm->is_known ? arm->positions : seed;
    double distance = 0.0;
    const int joint = farthestJoint(from, jPos, &distance);
    if (joint >= 0 && distance > arm->max_joint_distance) {
      // Not sent, so not the next seed either.
      rdata->kine_state->setJointGroupPositions(rdata->joint_modelGroup, seed);
      ROS_WARN_THROTTLE(1.0, "IK solution not sent: %s would move %.3f rad (max_joint_distance %.3f rad)",
                        armJointNames()[joint].c_str(), distance, arm->max_joint_distance);
      return false;
    }
    const double duration = stepDuration(from, jPos, arm->velocity_limits);
    *trj = composeTrjMessage(std::move(jPos), duration, &jog->trajectory_seq);
    return true;
  }
  if (pos->isJoint) {
    ROS_WARN_THROTTLE(1.0, "Joint publish not yet implemented");
  } else {
    ROS_ERROR_THROTTLE(1.0, "No jog info to publish");
  }
  return false;
}

void timedPublishCallback(const ros::TimerEvent& /*event*/, internalState* is, publisherMap* pubs, positionData* pos,
                          robotData* rdata, ArmFeedback* arm, JogState* jog) {
  trajectory_msgs::JointTrajectory trj;
  if (!solveJogTick(is, pos, rdata, arm, jog, &trj)) return;
  auto it = pubs->find("trj_pub");
  if (it != pubs->end() && it->second) it->second->publish(trj);
}

}  // namespace follower
}  // namespace velantor
