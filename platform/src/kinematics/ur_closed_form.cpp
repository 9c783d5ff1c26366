// Closed-form inverse kinematics of UR-shaped arms.
//
// With the DH frames of a UR arm, joints 2, 3 and 4 have parallel axes. The wrist-2 centre
// p05 = p06 - d6 * z6 then lies at distance d4 along that common axis direction, which gives
// joint 1; the flange axis seen along it gives joint 5; the flange x/y axes give joint 6; what
// remains is a planar three-link problem for joints 2, 3 and 4.
#include <algorithm>
#include <cmath>

#include <moveit/robot_model/robot_model.h>

#include "group_kinematics.h"

namespace velantor::platform {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kTwoPi = 2.0 * kPi;
// Arguments of acos/asin this far outside [-1, 1] are rounding, not unreachability.
constexpr double kClampSlack = 1e-9;
// Below this |sin q5| joint 6 is undetermined and taken from the seed.
constexpr double kWristSingular = 1e-10;

// sin of the UR twist angles pi/2, 0, 0, pi/2, -pi/2, 0.
constexpr double kSinAlpha[6] = {1.0, 0.0, 0.0, 1.0, -1.0, 0.0};

inline bool clampUnit(double* v) {
  if (*v > 1.0 + kClampSlack || *v < -1.0 - kClampSlack) return false;
  *v = std::max(-1.0, std::min(1.0, *v));
  return true;
}

// Angle in (-pi, pi]. Sums of a few angles need a turn or two removed; anything larger (a far
// seed, or one that is not finite) goes through fmod.
inline double wrapPi(double a) {
  if (!(std::fabs(a) < 8.0 * kPi)) a = std::fmod(a, kTwoPi);
  if (!std::isfinite(a)) return a;
  while (a > kPi) a -= kTwoPi;
  while (a <= -kPi) a += kTwoPi;
  return a;
}

// Closest point on line (p1, d1) to line (p2, d2); false for parallel lines.
bool closestPointOnLine(const Eigen::Vector3d& p1, const Eigen::Vector3d& d1, const Eigen::Vector3d& p2,
                        const Eigen::Vector3d& d2, Eigen::Vector3d* out) {
  const double b = d1.dot(d2);
  const double denom = 1.0 - b * b;
  if (denom < 1e-12) return false;
  const Eigen::Vector3d w = p1 - p2;
  const double t = (b * d2.dot(w) - d1.dot(w)) / denom;
  *out = p1 + t * d1;
  return true;
}

}  // namespace

bool nearestEquivalent(double value, double seed, double lower, double upper, double* out) {
  if (!std::isfinite(value)) return false;
  if (!std::isfinite(seed)) seed = 0.0;
  // The equivalent nearest the seed, when it lies within the bounds, is the answer.
  const double k = std::floor((seed - value) / kTwoPi + 0.5);
  const double nearest = value + k * kTwoPi;
  if (nearest >= lower && nearest <= upper) {
    *out = nearest;
    return true;
  }
  // Otherwise the nearest one inside the bounds: one turn further, or any inside them when the
  // seed itself lies far outside.
  double best = 0.0;
  double best_dist = INFINITY;
  for (double c : {nearest - kTwoPi, nearest + kTwoPi}) {
    if (c < lower || c > upper) continue;
    if (std::fabs(c - seed) < best_dist) {
      best_dist = std::fabs(c - seed);
      best = c;
    }
  }
  if (!std::isfinite(best_dist)) {
    const double c = value + std::ceil((lower - value) / kTwoPi) * kTwoPi;
    if (c > upper) return false;
    best = c;
  }
  *out = best;
  return true;
}

URKinematics::URKinematics(const URParameters& dh, const Eigen::Isometry3d& base_to_dh,
                           const Eigen::Isometry3d& flange_to_tip, std::vector<double> lower, std::vector<double> upper,
                           std::shared_ptr<const GroupKinematics> fallback)
    : dh_(dh),
      base_to_dh_(base_to_dh),
      dh_to_base_(base_to_dh.inverse()),
      flange_to_tip_(flange_to_tip),
      tip_to_flange_(flange_to_tip.inverse()),
      fallback_(std::move(fallback)) {
  lower_ = std::move(lower);
  upper_ = std::move(upper);
}

Eigen::Isometry3d URKinematics::forwardDH(const URParameters& dh, const double* q) {
  // T = A1 ... A6 accumulated as rotation columns and position; each A_i = Rz(q_i) Tz(d_i)
  // Tx(a_i) Rx(alpha_i), with the twists of a UR arm reducing Rx to a column swap.
  const double d[6] = {dh.d1, 0.0, 0.0, dh.d4, dh.d5, dh.d6};
  const double a[6] = {0.0, dh.a2, dh.a3, 0.0, 0.0, 0.0};
  Eigen::Vector3d c0 = Eigen::Vector3d::UnitX(), c1 = Eigen::Vector3d::UnitY(), c2 = Eigen::Vector3d::UnitZ();
  Eigen::Vector3d p = Eigen::Vector3d::Zero();
  for (int i = 0; i < 6; ++i) {
    const double ct = std::cos(q[i]), st = std::sin(q[i]);
    const Eigen::Vector3d x = ct * c0 + st * c1;  // R * Rz(q): new first and second columns
    const Eigen::Vector3d y = ct * c1 - st * c0;
    p += a[i] * x + d[i] * c2;
    if (kSinAlpha[i] > 0.5) {  // Rx(+pi/2)
      c0 = x;
      c1 = c2;
      c2 = -y;
    } else if (kSinAlpha[i] < -0.5) {  // Rx(-pi/2)
      c0 = x;
      c1 = -c2;
      c2 = y;
    } else {
      c0 = x;
      c1 = y;
    }
  }
  Eigen::Isometry3d t = Eigen::Isometry3d::Identity();
  t.linear().col(0) = c0;
  t.linear().col(1) = c1;
  t.linear().col(2) = c2;
  t.translation() = p;
  return t;
}

Eigen::Isometry3d URKinematics::forward(const double* q) const {
  return base_to_dh_ * forwardDH(dh_, q) * flange_to_tip_;
}

int URKinematics::solveDH(const URParameters& dh, const Eigen::Isometry3d& flange, double q6_free,
                          double solutions[8][6]) {
  const Eigen::Matrix3d& r = flange.linear();
  const Eigen::Vector3d& p = flange.translation();
  const double nx = r(0, 0), ny = r(1, 0);
  const double ox = r(0, 1), oy = r(1, 1);
  const double ax = r(0, 2), ay = r(1, 2);
  const double px = p.x(), py = p.y();

  // Joint 1: the wrist-2 centre lies at distance d4 along the joint-2 axis (s1, -c1, 0).
  // Sines and cosines come from the geometry where they can, as the trigonometric calls
  // dominate the cost of a solve.
  const double p05x = px - dh.d6 * ax, p05y = py - dh.d6 * ay;
  const double rr = std::sqrt(p05x * p05x + p05y * p05y);
  if (rr < 1e-12) return 0;  // wrist centre on the base axis: shoulder singularity, no unique q1
  double s_phi = dh.d4 / rr;
  if (!clampUnit(&s_phi)) return 0;
  const double c_phi = std::sqrt(1.0 - s_phi * s_phi);
  const double c_psi = p05x / rr, s_psi = p05y / rr;
  // q1 = psi + phi and q1 = psi + pi - phi.
  const double sc1[2][2] = {{s_psi * c_phi + c_psi * s_phi, c_psi * c_phi - s_psi * s_phi},
                            {c_psi * s_phi - s_psi * c_phi, -c_psi * c_phi - s_psi * s_phi}};

  int count = 0;
  for (int i1 = 0; i1 < 2; ++i1) {
    const double s1 = sc1[i1][0], c1 = sc1[i1][1];
    const double q1 = std::atan2(s1, c1);
    // Joint 5: the flange axis component along the joint-2 axis is cos(q5).
    double c5 = (px * s1 - py * c1 - dh.d4) / dh.d6;
    if (!clampUnit(&c5)) continue;
    const double q5a = std::acos(c5);
    const double s5a = std::sqrt(1.0 - c5 * c5);
    // Joint 6: the flange x and y axes seen along the joint-2 axis are s5 c6 and -s5 s6.
    const double c6s5 = nx * s1 - ny * c1, s6s5 = -(ox * s1 - oy * c1);
    const double h6 = std::sqrt(c6s5 * c6s5 + s6s5 * s6s5);
    for (int i5 = 0; i5 < 2; ++i5) {
      const double q5 = i5 == 0 ? q5a : -q5a;
      const double s5 = i5 == 0 ? s5a : -s5a;
      double q6, s6, c6;
      if (std::fabs(s5) < kWristSingular || h6 < kWristSingular) {
        q6 = std::isfinite(q6_free) ? wrapPi(q6_free) : 0.0;
        s6 = std::sin(q6);
        c6 = std::cos(q6);
      } else {
        const double sign = s5 > 0.0 ? 1.0 : -1.0;
        c6 = sign * c6s5 / h6;
        s6 = sign * s6s5 / h6;
        q6 = std::atan2(s6, c6);
      }
      // Joints 2..4: frame 4 in frame 1 is T14 = A1^-1 T (A5 A6)^-1. Its origin is the flange
      // moved back by (d5 s6, d5 c6, -d6) in flange axes; its x axis is R (c5 c6, -c5 s6, -s5).
      const Eigen::Vector3d w = p + r * Eigen::Vector3d(dh.d5 * s6, dh.d5 * c6, -dh.d6);
      const double x = c1 * w.x() + s1 * w.y();
      const double y = w.z() - dh.d1;
      const Eigen::Vector3d u = r * Eigen::Vector3d(c5 * c6, -c5 * s6, -s5);
      double c3 = (x * x + y * y - dh.a2 * dh.a2 - dh.a3 * dh.a3) / (2.0 * dh.a2 * dh.a3);
      if (!clampUnit(&c3)) continue;
      const double q234 = std::atan2(u.z(), c1 * u.x() + s1 * u.y());
      const double q3a = std::acos(c3);
      const double s3a = std::sqrt(1.0 - c3 * c3);
      const double base_angle = std::atan2(y, x);
      // q2 = atan2(y, x) - atan2(a3 s3, a2 + a3 c3); the second term changes sign with q3.
      const double beta = std::atan2(dh.a3 * s3a, dh.a2 + dh.a3 * c3);
      for (int i3 = 0; i3 < 2; ++i3) {
        const double q3 = i3 == 0 ? q3a : -q3a;
        const double q2 = i3 == 0 ? base_angle - beta : base_angle + beta;
        double* sol = solutions[count++];
        sol[0] = q1;
        sol[1] = wrapPi(q2);
        sol[2] = q3;
        sol[3] = wrapPi(q234 - q2 - q3);
        sol[4] = q5;
        sol[5] = q6;
      }
    }
  }
  return count;
}

int URKinematics::candidates(const Eigen::Isometry3d& flange, const double* seed, double out[8][6]) const {
  double raw[8][6];
  const int n = solveDH(dh_, flange, seed[5], raw);
  double dist[8];
  int count = 0;
  for (int i = 0; i < n; ++i) {
    double s[6];
    bool ok = true;
    double d = 0.0;
    for (int j = 0; j < 6 && ok; ++j) {
      ok = nearestEquivalent(raw[i][j], seed[j], lower_[j], upper_[j], &s[j]);
      d += (s[j] - seed[j]) * (s[j] - seed[j]);
    }
    if (!ok) continue;
    // Singular poses repeat a solution; keep one copy.
    bool duplicate = false;
    for (int k = 0; k < count && !duplicate; ++k) {
      double dd = 0.0;
      for (int j = 0; j < 6; ++j) dd = std::max(dd, std::fabs(out[k][j] - s[j]));
      duplicate = dd < 1e-12;
    }
    if (duplicate) continue;
    // Insertion keeps the list ordered by distance to the seed.
    int k = count;
    while (k > 0 && dist[k - 1] > d) {
      dist[k] = dist[k - 1];
      std::copy(out[k - 1], out[k - 1] + 6, out[k]);
      --k;
    }
    dist[k] = d;
    std::copy(s, s + 6, out[k]);
    ++count;
  }
  return count;
}

std::vector<std::array<double, 6>> URKinematics::solveAll(const Eigen::Isometry3d& target, const double* seed) const {
  double c[8][6];
  const int n = candidates(dh_to_base_ * target * tip_to_flange_, seed, c);
  std::vector<std::array<double, 6>> out(n);
  for (int i = 0; i < n; ++i) std::copy(c[i], c[i] + 6, out[i].begin());
  return out;
}

bool URKinematics::solve(const Eigen::Isometry3d& target, const double* seed, double timeout,
                         const SolutionFilter& filter, double* solution) const {
  const Eigen::Isometry3d flange = dh_to_base_ * target * tip_to_flange_;
  double c[8][6];
  const int n = candidates(flange, seed, c);
  int inaccurate = -1;
  for (int i = 0; i < n; ++i) {
    // Next to the wrist singularity some branches lose accuracy: only verified ones go out.
    if (!posesAgree(forwardDH(dh_, c[i]), flange)) {
      if (inaccurate < 0) inaccurate = i;
      continue;
    }
    if (filter && !filter(c[i])) continue;
    std::copy(c[i], c[i] + 6, solution);
    return true;
  }
  // The numerical solver polishes the nearest inaccurate branch. A pose without any branch is
  // out of reach (or outside the limits), which no search can change.
  if (!fallback_ || inaccurate < 0) return false;
  return fallback_->solve(target, c[inaccurate], timeout, filter, solution);
}

Eigen::Isometry3d chainForward(const moveit::core::JointModelGroup& group, const double* q) {
  Eigen::Isometry3d t = Eigen::Isometry3d::Identity();
  Eigen::Isometry3d motion;
  std::size_t v = 0;
  for (const moveit::core::JointModel* joint : group.getJointModels()) {
    t = t * joint->getChildLinkModel()->getJointOriginTransform();
    if (joint->getVariableCount() > 0) {
      joint->computeTransform(q + v, motion);
      t = t * motion;
      v += joint->getVariableCount();
    }
  }
  return t;
}

Eigen::Vector3d jointAxis(const moveit::core::JointModel& joint) {
  const double one = 1.0;
  Eigen::Isometry3d motion;
  joint.computeTransform(&one, motion);
  if (joint.getType() == moveit::core::JointModel::PRISMATIC) return motion.translation().normalized();
  // A turn by one radian about the axis: the angle-axis form gives the axis back (its angle lies
  // in [0, pi], so the direction keeps its sign).
  return Eigen::AngleAxisd(motion.linear()).axis().normalized();
}

void groupBounds(const moveit::core::JointModelGroup& group, std::vector<double>* lower, std::vector<double>* upper) {
  lower->clear();
  upper->clear();
  for (const moveit::core::JointModel* j : group.getActiveJointModels())
    for (const auto& b : j->getVariableBounds()) {
      lower->push_back(b.position_bounded_ ? b.min_position_ : -INFINITY);
      upper->push_back(b.position_bounded_ ? b.max_position_ : INFINITY);
    }
}

std::shared_ptr<URKinematics> URKinematics::fromGroup(const moveit::core::JointModelGroup& group,
                                                      std::shared_ptr<const GroupKinematics> fallback,
                                                      std::string* why) {
  using moveit::core::JointModel;
  auto fail = [why](const std::string& reason) {
    if (why) *why = reason;
    return std::shared_ptr<URKinematics>();
  };
  if (group.getVariableCount() != 6) return fail("the chain does not have six joints");
  for (const JointModel* j : group.getActiveJointModels())
    if (j->getType() != JointModel::REVOLUTE) return fail("joint " + j->getName() + " is not revolute");
  std::vector<double> lower, upper;
  groupBounds(group, &lower, &upper);

  // Joint axes (point, direction) at zero in the base frame, and the tip.
  std::vector<Eigen::Vector3d> p, a;
  Eigen::Isometry3d t = Eigen::Isometry3d::Identity();
  for (const JointModel* joint : group.getJointModels()) {
    t = t * joint->getChildLinkModel()->getJointOriginTransform();
    if (joint->getVariableCount() > 0) {
      p.push_back(t.translation());
      a.push_back((t.linear() * jointAxis(*joint)).normalized());
    }
  }
  const Eigen::Vector3d tip = t.translation();
  const double tol = 1e-9;
  auto parallel = [&](int i, int j) { return a[i].cross(a[j]).norm() < tol; };
  auto perpendicular = [&](int i, int j) { return std::fabs(a[i].dot(a[j])) < tol; };
  if (!(parallel(1, 2) && parallel(2, 3) && perpendicular(0, 1) && perpendicular(3, 4) && perpendicular(4, 5)))
    return fail("joint axes are not arranged as in a UR arm");
  if (p[0].cross(a[0]).norm() > tol) return fail("the base origin is not on the first joint axis");

  URParameters dh;
  dh.d1 = p[1].dot(a[0]);
  const Eigen::Vector3d shoulder = dh.d1 * a[0];  // where axes 1 and 2 meet
  auto axisDistance = [&](int i, int j) {
    const Eigen::Vector3d v = p[j] - p[i];
    return (v - v.dot(a[i]) * a[i]).norm();
  };
  dh.a2 = -axisDistance(1, 2);
  dh.a3 = -axisDistance(2, 3);
  dh.d4 = std::fabs((p[4] - shoulder).dot(a[1]));
  Eigen::Vector3d w45, w56;
  if (!closestPointOnLine(p[4], a[4], p[3], a[3], &w45) || !closestPointOnLine(p[4], a[4], p[5], a[5], &w56))
    return fail("wrist axes do not cross");
  dh.d5 = std::fabs((w56 - w45).dot(a[4]));
  dh.d6 = std::fabs((tip - w56).dot(a[5]));
  if (std::fabs(dh.a2) < 1e-6 || std::fabs(dh.a3) < 1e-6 || dh.d6 < 1e-6) return fail("degenerate link lengths");

  // DH base frame: z along joint 1; at zero the elbow lies along -x (a2 < 0).
  Eigen::Vector3d h = p[2] - shoulder;
  h -= h.dot(a[0]) * a[0];
  h -= h.dot(a[1]) * a[1];
  if (h.norm() < 1e-9) return fail("upper arm has no length");
  Eigen::Isometry3d base_to_dh = Eigen::Isometry3d::Identity();
  const Eigen::Vector3d x = -h.normalized();
  base_to_dh.linear().col(0) = x;
  base_to_dh.linear().col(1) = a[0].cross(x);
  base_to_dh.linear().col(2) = a[0];

  const double zero[6] = {0, 0, 0, 0, 0, 0};
  const Eigen::Isometry3d flange_to_tip = (base_to_dh * forwardDH(dh, zero)).inverse() * chainForward(group, zero);
  auto solver = std::make_shared<URKinematics>(dh, base_to_dh, flange_to_tip, lower, upper, std::move(fallback));

  // The DH model must reproduce the chain (joint directions and zero offsets included).
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> angle(-kPi, kPi);
  for (int k = 0; k < 32; ++k) {
    double q[6];
    for (double& v : q) v = angle(rng);
    if (!posesAgree(solver->forward(q), chainForward(group, q), 1e-9, 1e-9))
      return fail("the DH model does not reproduce the chain's forward kinematics");
  }
  return solver;
}

}  // namespace velantor::platform
