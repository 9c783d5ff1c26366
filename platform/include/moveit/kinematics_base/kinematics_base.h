// Options of an inverse-kinematics query.
#pragma once

namespace kinematics {

// How the redundant joints of a chain are sampled; the six-joint arm has none, so only the
// default is meaningful here.
namespace DiscretizationMethods {
enum DiscretizationMethod { NO_DISCRETIZATION = 1, ALL_DISCRETIZED, ALL_RANDOM_SAMPLED, SOME_DISCRETIZED,
                            SOME_RANDOM_SAMPLED };
}
typedef DiscretizationMethods::DiscretizationMethod DiscretizationMethod;

struct KinematicsQueryOptions {
  KinematicsQueryOptions()
    : lock_redundant_joints(false), return_approximate_solution(false),
      discretization_method(DiscretizationMethods::NO_DISCRETIZATION) {}

  bool lock_redundant_joints;         // keep joints outside the solved chain at their values
  bool return_approximate_solution;   // accepted but ignored: only exact solutions are returned
  DiscretizationMethod discretization_method;
};

}  // namespace kinematics
