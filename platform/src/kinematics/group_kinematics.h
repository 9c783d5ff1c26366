// Inverse-kinematics solvers of a planning group (a chain base link -> tip link).
//
// Poses are those of the chain's tip link in the chain's base link frame; joint values are the
// group's variables, base to tip.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <Eigen/Geometry>
#include <geometry_msgs/Pose.h>

namespace KDL {
class Chain;
}

namespace moveit {
namespace core {
class JointModel;
class JointModelGroup;
}  // namespace core
}  // namespace moveit

namespace velantor::platform {

// Random engine of the calling thread for restart seeds, seeded once per thread.
std::mt19937& threadRng();

// Decides whether a candidate solution may be returned.
typedef std::function<bool(const double* values)> SolutionFilter;

class GroupKinematics {
 public:
  virtual ~GroupKinematics() = default;
  virtual const char* name() const = 0;
  // A closed-form solver finds every solution in one pass, so restarting from other seeds is useless.
  virtual bool isAnalytic() const = 0;
  std::size_t variableCount() const { return lower_.size(); }
  const std::vector<double>& lowerBounds() const { return lower_; }
  const std::vector<double>& upperBounds() const { return upper_; }

  // Tip pose for the group values q.
  virtual Eigen::Isometry3d forward(const double* q) const = 0;

  // A solution for target within the bounds, accepted by filter (when set), written into
  // solution. seed guides the choice among several solutions (the nearest wins) and is the
  // start of a numerical search; timeout bounds the search in seconds.
  virtual bool solve(const Eigen::Isometry3d& target, const double* seed, double timeout, const SolutionFilter& filter,
                     double* solution) const = 0;

  // Uniform random values within the bounds (unbounded joints within [-pi, pi]).
  void randomValues(std::mt19937& rng, double* q) const;

 protected:
  std::vector<double> lower_;
  std::vector<double> upper_;
};

// Largest position and orientation errors of a solution that the solvers accept.
constexpr double kPositionTolerance = 1e-6;     // m
constexpr double kOrientationTolerance = 1e-6;  // rad

// True when a and b agree within the tolerances above.
bool posesAgree(const Eigen::Isometry3d& a, const Eigen::Isometry3d& b, double position_tolerance = kPositionTolerance,
                double orientation_tolerance = kOrientationTolerance);

// Numerical solver on a KDL chain: Newton-Raphson with joint limits, started from the seed and
// restarted from random values until the timeout.
class KdlKinematics : public GroupKinematics {
 public:
  KdlKinematics(const KDL::Chain& chain, std::vector<double> lower, std::vector<double> upper);
  // The solver of a group's chain (base link -> tip), built from the group's joint models; null
  // for a joint that is neither fixed, revolute nor prismatic, with the reason in *why.
  static std::shared_ptr<KdlKinematics> fromGroup(const moveit::core::JointModelGroup& group, std::string* why);
  ~KdlKinematics() override;
  const char* name() const override { return "kdl"; }
  bool isAnalytic() const override { return false; }
  Eigen::Isometry3d forward(const double* q) const override;
  bool solve(const Eigen::Isometry3d& target, const double* seed, double timeout, const SolutionFilter& filter,
             double* solution) const override;
  const KDL::Chain& chain() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// DH parameters of a UR arm (alpha = pi/2, 0, 0, pi/2, -pi/2, 0; a1 = a4 = a5 = a6 = 0,
// d2 = d3 = 0).
struct URParameters {
  double d1 = 0.0, a2 = 0.0, a3 = 0.0, d4 = 0.0, d5 = 0.0, d6 = 0.0;
};

// Closed-form solver of a UR-shaped chain: up to eight solutions (shoulder left/right, wrist
// up/down, elbow up/down) from the DH model; each angle taken as the 2*pi-equivalent nearest the
// seed within the bounds; the solution nearest the seed that passes the forward-kinematics check
// wins. When no branch passes (next to singularities), a numerical solver started from the best
// branch gets the last word.
class URKinematics : public GroupKinematics {
 public:
  // base_to_dh: DH base frame in the chain base frame; flange_to_tip: tip in the DH flange frame.
  URKinematics(const URParameters& dh, const Eigen::Isometry3d& base_to_dh, const Eigen::Isometry3d& flange_to_tip,
               std::vector<double> lower, std::vector<double> upper,
               std::shared_ptr<const GroupKinematics> fallback = nullptr);
  const char* name() const override { return "ur_closed_form"; }
  bool isAnalytic() const override { return true; }
  const URParameters& parameters() const { return dh_; }

  // Flange pose of the DH model in the DH base frame.
  static Eigen::Isometry3d forwardDH(const URParameters& dh, const double* q);
  Eigen::Isometry3d forward(const double* q) const override;

  // Raw solutions for a DH flange pose, angles in (-pi, pi]; q6_free is used for the wrist 3
  // angle where it is undetermined (wrist singularity). Returns the number written (<= 8).
  static int solveDH(const URParameters& dh, const Eigen::Isometry3d& flange, double q6_free, double solutions[8][6]);

  bool solve(const Eigen::Isometry3d& target, const double* seed, double timeout, const SolutionFilter& filter,
             double* solution) const override;

  // All solutions within the bounds for target, each unwrapped to be nearest the seed, nearest
  // first (not checked by forward kinematics).
  std::vector<std::array<double, 6>> solveAll(const Eigen::Isometry3d& target, const double* seed) const;

  // A closed-form solver when the group's chain has the UR shape and the DH model reproduces the
  // chain's forward kinematics; null otherwise, with the reason in *why.
  static std::shared_ptr<URKinematics> fromGroup(const moveit::core::JointModelGroup& group,
                                                 std::shared_ptr<const GroupKinematics> fallback, std::string* why);

 private:
  // Solutions within the bounds for a DH flange pose, unwrapped and ordered as in solveAll.
  int candidates(const Eigen::Isometry3d& flange, const double* seed, double out[8][6]) const;

  URParameters dh_;
  Eigen::Isometry3d base_to_dh_;
  Eigen::Isometry3d dh_to_base_;
  Eigen::Isometry3d flange_to_tip_;
  Eigen::Isometry3d tip_to_flange_;
  std::shared_ptr<const GroupKinematics> fallback_;
};

// Tip pose of the group's chain relative to its base link for group values q.
Eigen::Isometry3d chainForward(const moveit::core::JointModelGroup& group, const double* q);

// Unit axis of a revolute or prismatic joint in its child link frame, read from the joint's own
// motion (a turn or shift by one unit), so that only the joint interface is needed.
Eigen::Vector3d jointAxis(const moveit::core::JointModel& joint);

// Position bounds of the group's variables, base to tip (infinite for unbounded joints).
void groupBounds(const moveit::core::JointModelGroup& group, std::vector<double>* lower, std::vector<double>* upper);

// The pose as a transform, its quaternion normalised; false for a position that is not finite
// or a quaternion that cannot be normalised (zero or not finite).
bool poseToIsometry(const geometry_msgs::Pose& pose, Eigen::Isometry3d* out);

// Angle (or value) equivalent to value modulo 2*pi nearest to seed within [lower, upper];
// false when no equivalent lies within the bounds.
bool nearestEquivalent(double value, double seed, double lower, double upper, double* out);

}  // namespace velantor::platform
