// Group solvers behind the kinematics plugin interface.
#include "kinematics_plugin.h"

#include <cmath>

#include <moveit/robot_model/robot_model.h>
#include <ros/console.h>

namespace velantor::platform {

namespace {

// Puts the group solvers behind MoveIt's kinematics interface. initialize checks that the
// requested frames are the ends of the chain, then obtains a solver from createSolver, the one
// step the two concrete plugins define differently. The inverse kinematics calls on single poses
// all go through search, which validates sizes, converts the pose and wraps limits and callback
// into a filter for the solver. Forward kinematics walks the joint models directly, since it has
// to report intermediate links as well as the tip. Until initialize has succeeded once, both
// directions refuse to work.
const char* const kLog = "velantor_kinematics";

// Expects the linear part to be a pure rotation; only then does the conversion give a unit
// quaternion.
geometry_msgs::Pose toPose(const Eigen::Isometry3d& t) {
  geometry_msgs::Pose p;
  p.position.x = t.translation().x();
  p.position.y = t.translation().y();
  p.position.z = t.translation().z();
  const Eigen::Quaterniond q(t.linear());
  p.orientation.x = q.x();
  p.orientation.y = q.y();
  p.orientation.z = q.z();
  p.orientation.w = q.w();
  return p;
}

}  // namespace

// Checks from the cheapest to the dearest and builds the solver only when group, base and tip all
// fit. The names and joints used by forward kinematics are filled in last, after the solver
// exists.
bool GroupKinematicsPlugin::initialize(const moveit::core::RobotModel& robot_model, const std::string& group_name,
                                       const std::string& base_frame, const std::vector<std::string>& tip_frames,
                                       double search_discretization) {
  // Has to come first: the checks below compare base_frame_ and tip_frames_, which this call
  // stores without their leading slash.
  storeValues(robot_model, group_name, base_frame, tip_frames, search_discretization);
  const moveit::core::JointModelGroup* group = robot_model.getJointModelGroup(group_name);
  if (!group) {
    ROS_ERROR_NAMED(kLog, "Unknown planning group '%s'", group_name.c_str());
    return false;
  }
  std::string why;
  // The test for links also guards the front() and back() calls that follow.
  if (!group->isChain() || group->getLinkModels().empty()) {
    ROS_ERROR_NAMED(kLog, "Group '%s' is not a chain", group_name.c_str());
    return false;
  }
  // The solvers work from the link the chain hangs from to the chain's last link.
  const moveit::core::LinkModel* base = group->getLinkModels().front()->getParentLinkModel();
  const std::string& tip = group->getLinkModels().back()->getName();
  // Poses are not transformed between frames here, so a base other than the chain's parent link
  // has to be refused; solving in it would give joint values for a different place.
  if (!base || base_frame_ != base->getName()) {
    ROS_ERROR_NAMED(kLog, "The %s solver of group '%s' takes poses in '%s', not in '%s'", solverName(),
                    group_name.c_str(), base ? base->getName().c_str() : "", base_frame_.c_str());
    return false;
  }
  // The solver's pose is that of the last link, so exactly one tip with that name is accepted.
  if (tip_frames_.size() != 1 || tip_frames_[0] != tip) {
    ROS_ERROR_NAMED(kLog, "The %s solver of group '%s' solves for the tip '%s' only", solverName(), group_name.c_str(),
                    tip.c_str());
    return false;
  }
  solver_ = createSolver(*group, &why);
  if (!solver_) {
    ROS_ERROR_NAMED(kLog, "No %s solver for group '%s': %s", solverName(), group_name.c_str(), why.c_str());
    return false;
  }
  joint_names_ = group->getVariableNames();
  link_names_ = group->getLinkModelNames();
  // Raw pointers into the robot model, listed from base to tip. They stay valid only as long as
  // the model lives.
  joints_ = group->getJointModels();
  return true;
}

// Finds out by building a solver and discarding it, so the answer follows the same rules as
// initialize, at the cost of a full construction. It works on a plugin that is not initialised.
bool GroupKinematicsPlugin::supportsGroup(const moveit::core::JointModelGroup* jmg, std::string* error_text_out) const {
  if (!jmg || !jmg->isChain()) {
    if (error_text_out) *error_text_out = "the group is not a chain";
    return false;
  }
  std::string why;
  if (createSolver(*jmg, &why)) return true;
  if (error_text_out) *error_text_out = why;
  return false;
}

// Common body of the single-pose calls. consistency_limits and solution_callback may be null, and
// an empty limit vector or callback counts as absent too.
bool GroupKinematicsPlugin::search(const geometry_msgs::Pose& ik_pose, const std::vector<double>& ik_seed_state,
                                   double timeout, const std::vector<double>* consistency_limits,
                                   const IKCallbackFn* solution_callback, std::vector<double>& solution,
                                   moveit_msgs::MoveItErrorCodes& error_code) const {
  // Set before the checks, so each early return already carries a failure code; only the last
  // lines change it to SUCCESS.
  error_code.val = moveit_msgs::MoveItErrorCodes::NO_IK_SOLUTION;
  if (!solver_) {
    ROS_ERROR_NAMED(kLog, "The kinematics solver is not initialised");
    return false;
  }
  const std::size_t n = solver_->variableCount();
  // The solver receives bare pointers and cannot check lengths itself, so a short seed would be
  // read past its end.
  if (ik_seed_state.size() != n) {
    ROS_ERROR_NAMED(kLog, "Seed state must have size %zu, not %zu", n, ik_seed_state.size());
    return false;
  }
  if (consistency_limits && !consistency_limits->empty() && consistency_limits->size() != n) {
    ROS_ERROR_NAMED(kLog, "Consistency limits must have size %zu, not %zu", n, consistency_limits->size());
    return false;
  }
  Eigen::Isometry3d target;
  // Refuses poses with non-finite numbers or a quaternion of nearly zero length, without calling
  // the solver.
  if (!poseToIsometry(ik_pose, &target)) return false;

  const bool limited = consistency_limits && !consistency_limits->empty();
  const bool judged = solution_callback && *solution_callback;
  SolutionFilter filter;
  std::vector<double> candidate;
  // With neither limits nor callback the filter stays empty, and the solver accepts its first
  // valid candidate.
  if (limited || judged) {
    // Captures by reference, which holds because the filter is used only during the solve call
    // below. A rejected candidate does not end the search; a solver with time left may offer
    // another.
    filter = [&](const double* values) {
      // Limits bound the plain difference from the seed, without wrapping at a full turn. With a
      // seed of 3.1 and a limit of 0.1, the value -3.1 is rejected at a distance of 6.2, although
      // the joint would stand only about 0.08 rad away.
      if (limited)
        for (std::size_t i = 0; i < n; ++i)
          if (std::fabs(values[i] - ik_seed_state[i]) > (*consistency_limits)[i]) return false;
      if (!judged) return true;
      // The callback takes a vector, so the raw values are copied; the buffer is declared outside
      // and reused between candidates.
      candidate.assign(values, values + n);
      moveit_msgs::MoveItErrorCodes verdict;
      // The verdict starts as SUCCESS, so a callback that leaves it alone accepts the candidate.
      // It is kept apart from error_code, so a rejection does not show up there if a later
      // candidate succeeds.
      verdict.val = moveit_msgs::MoveItErrorCodes::SUCCESS;
      (*solution_callback)(ik_pose, candidate, verdict);
      return verdict.val == moveit_msgs::MoveItErrorCodes::SUCCESS;
    };
  }
  // Sized beforehand because the solver writes through a bare pointer. After a failure the vector
  // still has n entries, which are no solution.
  solution.resize(n);
  if (!solver_->solve(target, ik_seed_state.data(), timeout, filter, solution.data())) return false;
  error_code.val = moveit_msgs::MoveItErrorCodes::SUCCESS;
  return true;
}

// The zero timeout leaves the numerical solver a single attempt, since its loop checks the clock
// only after a try.
bool GroupKinematicsPlugin::getPositionIK(const geometry_msgs::Pose& ik_pose, const std::vector<double>& ik_seed_state,
                                          std::vector<double>& solution, moveit_msgs::MoveItErrorCodes& error_code,
                                          const ::kinematics::KinematicsQueryOptions& /*options*/) const {
  // From the seed only: no restarts from other seeds.
  return search(ik_pose, ik_seed_state, 0.0, nullptr, nullptr, solution, error_code);
}

bool GroupKinematicsPlugin::searchPositionIK(const geometry_msgs::Pose& ik_pose,
                                             const std::vector<double>& ik_seed_state, double timeout,
                                             std::vector<double>& solution, moveit_msgs::MoveItErrorCodes& error_code,
                                             const ::kinematics::KinematicsQueryOptions& /*options*/) const {
  return search(ik_pose, ik_seed_state, timeout, nullptr, nullptr, solution, error_code);
}

// Each joint of the solution has to stay within its limit of the seed, in the order of the seed
// values.
bool GroupKinematicsPlugin::searchPositionIK(const geometry_msgs::Pose& ik_pose,
                                             const std::vector<double>& ik_seed_state, double timeout,
                                             const std::vector<double>& consistency_limits,
                                             std::vector<double>& solution, moveit_msgs::MoveItErrorCodes& error_code,
                                             const ::kinematics::KinematicsQueryOptions& /*options*/) const {
  return search(ik_pose, ik_seed_state, timeout, &consistency_limits, nullptr, solution, error_code);
}

bool GroupKinematicsPlugin::searchPositionIK(const geometry_msgs::Pose& ik_pose,
                                             const std::vector<double>& ik_seed_state, double timeout,
                                             std::vector<double>& solution, const IKCallbackFn& solution_callback,
                                             moveit_msgs::MoveItErrorCodes& error_code,
                                             const ::kinematics::KinematicsQueryOptions& /*options*/) const {
  return search(ik_pose, ik_seed_state, timeout, nullptr, &solution_callback, solution, error_code);
}

// Limits are tested before the callback, so the callback is not called for candidates too far from
// the seed.
bool GroupKinematicsPlugin::searchPositionIK(const geometry_msgs::Pose& ik_pose,
                                             const std::vector<double>& ik_seed_state, double timeout,
                                             const std::vector<double>& consistency_limits,
                                             std::vector<double>& solution, const IKCallbackFn& solution_callback,
                                             moveit_msgs::MoveItErrorCodes& error_code,
                                             const ::kinematics::KinematicsQueryOptions& /*options*/) const {
  return search(ik_pose, ik_seed_state, timeout, &consistency_limits, &solution_callback, solution, error_code);
}

// Returns poses in the order of link_names, with a repeated name giving a repeated pose. An
// unknown name ends the call with false, and poses then holds those found before it.
bool GroupKinematicsPlugin::getPositionFK(const std::vector<std::string>& link_names,
                                          const std::vector<double>& joint_angles,
                                          std::vector<geometry_msgs::Pose>& poses) const {
  if (!solver_ || joint_angles.size() != joint_names_.size()) {
    ROS_ERROR_NAMED(kLog, "Forward kinematics needs %zu joint values, not %zu", joint_names_.size(),
                    joint_angles.size());
    return false;
  }
  // Frames of the base link and of each link of the chain, in the base frame.
  std::vector<std::pair<const std::string*, Eigen::Isometry3d>> frames;
  frames.reserve(joints_.size() + 1);
  // Names are stored as pointers to strings owned by this object and the model, both of which
  // outlive the list. The base link comes first, as the fixed start of the walk.
  frames.emplace_back(&base_frame_, Eigen::Isometry3d::Identity());
  Eigen::Isometry3d t = Eigen::Isometry3d::Identity();
  Eigen::Isometry3d motion;
  // Position of the next unread joint value. It moves by each joint's variable count, so a fixed
  // joint uses up none.
  std::size_t v = 0;
  for (const moveit::core::JointModel* joint : joints_) {
    // The fixed offset from the parent link comes first and the joint's motion second, because the
    // motion is expressed in the joint's own frame. Swapping them would turn the link about the
    // wrong axis.
    t = t * joint->getChildLinkModel()->getJointOriginTransform();
    // Skipping joints without variables also keeps &joint_angles[v] in range when a fixed joint
    // ends the chain and v already equals the vector's size.
    if (joint->getVariableCount() > 0) {
      joint->computeTransform(&joint_angles[v], motion);
      t = t * motion;
      v += joint->getVariableCount();
    }
    frames.emplace_back(&joint->getChildLinkModel()->getName(), t);
  }
  poses.clear();
  for (const std::string& name : link_names) {
    bool found = false;
    for (const auto& f : frames)
      if (*f.first == name) {
        poses.push_back(toPose(f.second));
        found = true;
        break;
      }
    if (!found) {
      ROS_ERROR_NAMED(kLog, "Link '%s' is not part of the chain of group '%s'", name.c_str(), group_name_.c_str());
      return false;
    }
  }
  return true;
}

// Reports through why the joint type or count that prevented a chain; initialize and supportsGroup
// pass that text on.
std::shared_ptr<const GroupKinematics> KdlGroupKinematicsPlugin::createSolver(
    const moveit::core::JointModelGroup& group, std::string* why) const {
  return KdlKinematics::fromGroup(group, why);
}

}  // namespace velantor::platform

namespace velantor::kinematics {

std::shared_ptr<const velantor::platform::GroupKinematics> URClosedFormKinematicsPlugin::createSolver(
    const moveit::core::JointModelGroup& group, std::string* why) const {
  // Next to singularities no branch is exact: the numerical solver polishes the nearest one.
  std::string no_fallback;
  // May be null if the group does not convert to a KDL chain. Its reason is dropped, because only
  // the closed-form solver decides whether the group is served, and why carries that solver's
  // reason.
  std::shared_ptr<const velantor::platform::GroupKinematics> fallback =
      velantor::platform::KdlKinematics::fromGroup(group, &no_fallback);
  return velantor::platform::URKinematics::fromGroup(group, fallback, why);
}

}  // namespace velantor::kinematics
