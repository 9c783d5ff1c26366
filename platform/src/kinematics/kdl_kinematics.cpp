// Numerical inverse kinematics on a KDL chain, for chains without a closed-form solver.
#include <algorithm>
#include <chrono>
#include <cmath>

#include <kdl/chain.hpp>
#include <kdl/chainfksolverpos_recursive.hpp>
#include <kdl/chainiksolverpos_nr_jl.hpp>
#include <kdl/chainiksolvervel_pinv.hpp>
#include <moveit/robot_model/robot_model.h>

#include "group_kinematics.h"

namespace velantor::platform {

namespace {

// Computes forward and inverse kinematics of one joint chain with KDL. fromGroup turns a MoveIt
// joint group into a KDL chain and matching bounds, and the constructor stores both for the const
// calls that follow. solve runs a Newton-Raphson search from the seed, then from random starts
// until the deadline. A result counts only if it lies within the bounds, its forward pose agrees
// with the target and the filter accepts it. Joint values, lower_, upper_ and the KDL arrays all
// share the chain's joint order.
Eigen::Isometry3d toEigen(const KDL::Frame& f) {
  Eigen::Isometry3d t = Eigen::Isometry3d::Identity();
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) t.linear()(r, c) = f.M(r, c);
    t.translation()(r) = f.p(r);
  }
  return t;
}

KDL::Frame toKdl(const Eigen::Isometry3d& t) {
  const Eigen::Matrix3d& m = t.linear();
  return KDL::Frame(KDL::Rotation(m(0, 0), m(0, 1), m(0, 2), m(1, 0), m(1, 1), m(1, 2), m(2, 0), m(2, 1), m(2, 2)),
                    KDL::Vector(t.translation().x(), t.translation().y(), t.translation().z()));
}

}  // namespace

// Returns false and leaves *out untouched for non-finite input or a quaternion too short to give a
// direction, such as all zeros. Other lengths are scaled to one first, because toRotationMatrix
// yields a pure rotation only for a unit quaternion: (0, 0, 0, w = 2) becomes the identity.
bool poseToIsometry(const geometry_msgs::Pose& pose, Eigen::Isometry3d* out) {
  const Eigen::Vector3d p(pose.position.x, pose.position.y, pose.position.z);
  Eigen::Quaterniond q(pose.orientation.w, pose.orientation.x, pose.orientation.y, pose.orientation.z);
  const double norm = q.norm();
  if (!p.allFinite() || !std::isfinite(norm) || norm < 1e-9) return false;
  q.coeffs() /= norm;
  *out = Eigen::Isometry3d::Identity();
  out->translation() = p;
  out->linear() = q.toRotationMatrix();
  return true;
}

// One engine per thread, seeded on that thread's first call, so concurrent solves share no
// generator state. Random restarts therefore differ from run to run.
std::mt19937& threadRng() {
  thread_local std::mt19937 rng(std::random_device{}());
  return rng;
}

bool posesAgree(const Eigen::Isometry3d& a, const Eigen::Isometry3d& b, double position_tolerance,
                double orientation_tolerance) {
  if ((a.translation() - b.translation()).squaredNorm() > position_tolerance * position_tolerance) return false;
  // For a rotation by angle t between the two, |Ra - Rb|_F = 2 sqrt(2) sin(t / 2) (about sqrt(2) t
  // for small t): a bound on the angle without a trigonometric call.
  const double limit = 2.0 * std::sqrt(2.0) * std::sin(0.5 * std::min(orientation_tolerance, M_PI));
  return (a.linear() - b.linear()).squaredNorm() <= limit * limit;
}

// Fills q with one uniform draw per variable, so q needs room for lower_.size() values. A joint
// without bounds is drawn from one full turn, -pi to pi, since a uniform distribution needs finite
// ends.
void GroupKinematics::randomValues(std::mt19937& rng, double* q) const {
  for (std::size_t i = 0; i < lower_.size(); ++i) {
    const double lo = std::isfinite(lower_[i]) ? lower_[i] : -M_PI;
    const double hi = std::isfinite(upper_[i]) ? upper_[i] : M_PI;
    q[i] = std::uniform_real_distribution<double>(lo, hi)(rng);
  }
}

struct KdlKinematics::Impl {
  KDL::Chain chain;
  KDL::JntArray q_min, q_max;
};

// Both bound vectors need an entry for each movable joint of the chain, as the loop indexes them
// by KDL joint number; fromGroup checks this before it constructs.
KdlKinematics::KdlKinematics(const KDL::Chain& chain, std::vector<double> lower, std::vector<double> upper)
    : impl_(new Impl) {
  lower_ = std::move(lower);
  upper_ = std::move(upper);
  impl_->chain = chain;
  const unsigned n = chain.getNrOfJoints();
  impl_->q_min.resize(n);
  impl_->q_max.resize(n);
  for (unsigned i = 0; i < n; ++i) {
    // NR_JL clamps into its limits; unbounded joints get a wide but finite range.
    impl_->q_min(i) = std::isfinite(lower_[i]) ? lower_[i] : -1e6;
    impl_->q_max(i) = std::isfinite(upper_[i]) ? upper_[i] : 1e6;
  }
}

// Defaulted here, where Impl is a complete type, as a smart pointer such as std::unique_ptr needs
// in order to delete it.
KdlKinematics::~KdlKinematics() = default;

const KDL::Chain& KdlKinematics::chain() const { return impl_->chain; }

std::shared_ptr<KdlKinematics> KdlKinematics::fromGroup(const moveit::core::JointModelGroup& group, std::string* why) {
  using moveit::core::JointModel;
  // Each joint of the chain becomes a segment: the joint sits at the URDF origin with its axis
  // turned into the parent frame, and the segment ends at the child link frame.
  KDL::Chain chain;
  for (const JointModel* joint : group.getJointModels()) {
    const KDL::Frame origin = toKdl(joint->getChildLinkModel()->getJointOriginTransform());
    switch (joint->getType()) {
      case JointModel::FIXED:
        chain.addSegment(KDL::Segment(joint->getChildLinkModel()->getName(),
                                      KDL::Joint(joint->getName(), KDL::Joint::None), origin));
        break;
      case JointModel::REVOLUTE:
      case JointModel::PRISMATIC: {
        const Eigen::Vector3d a = jointAxis(*joint);
        // KDL takes the joint axis in the parent frame, while the joint model gives it in the
        // joint's own frame. With an origin turned 90 degrees about z, an x axis becomes the
        // parent's y axis.
        const KDL::Vector axis = origin.M * KDL::Vector(a.x(), a.y(), a.z());
        const KDL::Joint::JointType type =
            joint->getType() == JointModel::REVOLUTE ? KDL::Joint::RotAxis : KDL::Joint::TransAxis;
        chain.addSegment(KDL::Segment(joint->getChildLinkModel()->getName(),
                                      KDL::Joint(joint->getName(), origin.p, axis, type), origin));
        break;
      }
      default:
        if (why) *why = "joint " + joint->getName() + " is neither fixed, revolute nor prismatic";
        return nullptr;
    }
  }
  std::vector<double> lower, upper;
  groupBounds(group, &lower, &upper);
  // KDL does not count fixed joints, so this compares movable joints with group variables. Any
  // difference would pair a joint with another joint's bounds.
  if (chain.getNrOfJoints() != lower.size()) {
    if (why) *why = "the chain's joints do not match the group's variables";
    return nullptr;
  }
  return std::make_shared<KdlKinematics>(chain, lower, upper);
}

// Gives the pose of the chain's last segment in the frame of its root. q must hold one value per
// movable joint.
Eigen::Isometry3d KdlKinematics::forward(const double* q) const {
  KDL::ChainFkSolverPos_recursive fk(impl_->chain);
  KDL::JntArray jq(impl_->chain.getNrOfJoints());
  for (unsigned i = 0; i < jq.rows(); ++i) jq(i) = q[i];
  KDL::Frame f;
  fk.JntToCart(jq, f);
  return toEigen(f);
}

// Writes solution only on success. The loop tests the clock after an attempt, so a zero or
// negative timeout still gives exactly one try, from the seed.
bool KdlKinematics::solve(const Eigen::Isometry3d& target, const double* seed, double timeout,
                          const SolutionFilter& filter, double* solution) const {
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                             std::chrono::duration<double>(std::max(timeout, 0.0)));
  // Solver objects hold scratch space, so each call builds its own (they are cheap).
  KDL::ChainFkSolverPos_recursive fk(impl_->chain);
  KDL::ChainIkSolverVel_pinv ik_vel(impl_->chain);
  // Each attempt may take up to 100 iterations and the clock is not read inside it, so a call can
  // run past its timeout by the length of one attempt.
  KDL::ChainIkSolverPos_NR_JL ik(impl_->chain, impl_->q_min, impl_->q_max, fk, ik_vel, 100, 1e-9);
  const unsigned n = impl_->chain.getNrOfJoints();
  KDL::JntArray q_init(n), q_out(n);
  for (unsigned i = 0; i < n; ++i) q_init(i) = seed[i];
  const KDL::Frame goal = toKdl(target);
  std::vector<double> candidate(n);
  do {
    if (ik.CartToJnt(q_init, goal, q_out) >= 0) {
      bool in_bounds = true;
      for (unsigned i = 0; i < n; ++i) {
        candidate[i] = q_out(i);
        in_bounds = in_bounds && candidate[i] >= lower_[i] - 1e-12 && candidate[i] <= upper_[i] + 1e-12;
      }
      // The filter comes last, so a caller's callback sees only candidates that are within bounds
      // and reach the target.
      if (in_bounds && posesAgree(forward(candidate.data()), target) && (!filter || filter(candidate.data()))) {
        std::copy(candidate.begin(), candidate.end(), solution);
        return true;
      }
    }
    // A failed or rejected attempt is followed by a fresh random start; restarting from the same
    // values would repeat the same iteration.
    randomValues(threadRng(), candidate.data());
    for (unsigned i = 0; i < n; ++i) q_init(i) = candidate[i];
  } while (std::chrono::steady_clock::now() < deadline);
  return false;
}

}  // namespace velantor::platform
