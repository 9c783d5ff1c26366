// Defaults of the kinematics solver interface.
#include <algorithm>

#include <moveit/kinematics_base/kinematics_base.h>
#include <moveit/robot_model/robot_model.h>
#include <ros/console.h>

// The older single-tip members are still kept up to date for solvers that read them.
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

namespace kinematics {

// Supplies the common behaviour of kinematics solvers: it stores the frames and search settings,
// and answers the calls a solver does not override. The setValues overloads and storeValues all
// end in one setValues body, which normalises frame names. Requests in list form are narrowed to
// the single-tip, single-pose calls when they hold exactly one entry and are refused otherwise.
// The remaining initialize defaults return false, so a solver has to override the one its loader
// calls.
const double KinematicsBase::DEFAULT_SEARCH_DISCRETIZATION = 0.1;
const double KinematicsBase::DEFAULT_TIMEOUT = 1.0;

// The tip name is a placeholder until setValues receives at least one tip. Only NO_DISCRETIZATION
// is listed as supported, so a solver that can sample redundant joints has to add its methods
// itself.
KinematicsBase::KinematicsBase()
    : tip_frame_("DEPRECATED"),
      search_discretization_(DEFAULT_SEARCH_DISCRETIZATION),
      default_timeout_(DEFAULT_TIMEOUT) {
  supported_methods_.push_back(DiscretizationMethods::NO_DISCRETIZATION);
}

KinematicsBase::~KinematicsBase() = default;

// Strips one leading slash only: "/base_link" becomes "base_link", "//a" becomes "/a". The
// emptiness test has to come before str[0]. Without this, GroupKinematicsPlugin::initialize would
// find "/base_link" different from the model's link name and refuse the group.
std::string KinematicsBase::removeSlash(const std::string& str) const {
  return (!str.empty() && str[0] == '/') ? str.substr(1) : str;
}

// Replaces the earlier settings as a whole, except that an empty tip list leaves tip_frame_ at its
// former value.
void KinematicsBase::setValues(const std::string& robot_description, const std::string& group_name,
                               const std::string& base_frame, const std::vector<std::string>& tip_frames,
                               double search_discretization) {
  robot_description_ = robot_description;
  group_name_ = group_name;
  base_frame_ = removeSlash(base_frame);
  tip_frames_.clear();
  for (const std::string& tip : tip_frames) tip_frames_.push_back(removeSlash(tip));
  setSearchDiscretization(search_discretization);
  // The single-tip members follow the first tip.
  if (!tip_frames_.empty()) tip_frame_ = tip_frames_[0];
  search_discretization_ = search_discretization;
}

void KinematicsBase::setValues(const std::string& robot_description, const std::string& group_name,
                               const std::string& base_frame, const std::string& tip_frame,
                               double search_discretization) {
  // The vector type is spelled out to select the list overload; a bare braced string could also
  // match the string parameter of this very function.
  setValues(robot_description, group_name, base_frame, std::vector<std::string>({tip_frame}), search_discretization);
}

// The no-op deleter lets a plain reference fill a shared-pointer member. Releasing robot_model_
// frees nothing, and the pointer dangles once the model is destroyed.
void KinematicsBase::storeValues(const moveit::core::RobotModel& robot_model, const std::string& group_name,
                                 const std::string& base_frame, const std::vector<std::string>& tip_frames,
                                 double search_discretization) {
  // The solver does not own the model: whoever initialises it keeps the model alive.
  robot_model_ = moveit::core::RobotModelConstPtr(&robot_model, [](const moveit::core::RobotModel*) {});
  setValues("", group_name, base_frame, tip_frames, search_discretization);
}

// Default for solvers that do not take a single tip by name; the list overload below ends here
// unless a solver overrides this one.
bool KinematicsBase::initialize(const std::string& /*robot_description*/, const std::string& /*group_name*/,
                                const std::string& /*base_frame*/, const std::string& /*tip_frame*/,
                                double /*search_discretization*/) {
  return false;
}

bool KinematicsBase::initialize(const std::string& robot_description, const std::string& group_name,
                                const std::string& base_frame, const std::vector<std::string>& tip_frames,
                                double search_discretization) {
  // Exactly one tip is passed on to the single-tip overload, so a solver that implements only that
  // one also serves list callers. No tips and several tips both end in the error.
  if (tip_frames.size() == 1)
    return initialize(robot_description, group_name, base_frame, tip_frames[0], search_discretization);
  ROS_ERROR_NAMED("kinematics_base", "This solver does not support multiple tip frames");
  return false;
}

// loadKinematicsSolvers initialises through this overload, so a solver that overrides only the
// description-based ones is turned down there.
bool KinematicsBase::initialize(const moveit::core::RobotModel& /*robot_model*/, const std::string& group_name,
                                const std::string& /*base_frame*/, const std::vector<std::string>& /*tip_frames*/,
                                double /*search_discretization*/) {
  ROS_WARN_NAMED("kinematics_base",
                 "IK plugin for group '%s' relies on the initialisation from the robot description parameter; "
                 "implement initialize(RobotModel, ...)",
                 group_name.c_str());
  return false;
}

// Checks every index before storing any, so a refused call leaves the former selection in place.
// With 6 joints, {0, 6} is refused because valid indices run from 0 to 5.
bool KinematicsBase::setRedundantJoints(const std::vector<unsigned int>& redundant_joint_indices) {
  const std::size_t joints = getJointNames().size();
  for (unsigned int index : redundant_joint_indices)
    if (index >= joints) return false;
  redundant_joint_indices_ = redundant_joint_indices;
  // The new selection starts from the default step of 0.1, so a caller that wants another step has
  // to set it after this call.
  setSearchDiscretization(DEFAULT_SEARCH_DISCRETIZATION);
  return true;
}

// Translates names into positions in getJointNames(), keeping the requested order, and lets the
// index overload store them. With joints a, b, c, the request {c, a} becomes {2, 0}.
bool KinematicsBase::setRedundantJoints(const std::vector<std::string>& redundant_joint_names) {
  const std::vector<std::string>& names = getJointNames();
  std::vector<unsigned int> indices;
  for (const std::string& joint : redundant_joint_names) {
    const auto it = std::find(names.begin(), names.end(), joint);
    if (it != names.end()) indices.push_back(static_cast<unsigned int>(it - names.begin()));
  }
  return setRedundantJoints(indices);
}

// The null test comes first, so a missing group is answered like one that is not a chain.
// error_text_out may be null and is written only on refusal.
bool KinematicsBase::supportsGroup(const moveit::core::JointModelGroup* jmg, std::string* error_text_out) const {
  if (jmg && jmg->isChain()) return true;
  if (error_text_out) *error_text_out = "This plugin only supports joint groups which are chains";
  return false;
}

// Adapts the multi-solution query to the single-solution call, so it yields at most one solution.
// The list is cleared first, which leaves it empty on each failure path.
bool KinematicsBase::getPositionIK(const std::vector<geometry_msgs::Pose>& ik_poses,
                                   const std::vector<double>& ik_seed_state,
                                   std::vector<std::vector<double> >& solutions, KinematicsResult& result,
                                   const KinematicsQueryOptions& options) const {
  solutions.clear();
  if (ik_poses.empty()) {
    result.kinematic_error = KinematicErrors::EMPTY_TIP_POSES;
    return false;
  }
  if (ik_poses.size() > 1) {
    ROS_ERROR_NAMED("kinematics_base", "This kinematic solver does not support getPositionIK for multiple tips");
    result.kinematic_error = KinematicErrors::MULTIPLE_TIPS_NOT_SUPPORTED;
    return false;
  }
  // Refused here because the single-solution call may ignore its options, as GroupKinematicsPlugin
  // does; the request would otherwise be dropped without notice.
  if (options.discretization_method != DiscretizationMethods::NO_DISCRETIZATION) {
    ROS_ERROR_NAMED("kinematics_base", "This kinematic solver does not support discretization of redundant joints");
    result.kinematic_error = KinematicErrors::UNSUPORTED_DISCRETIZATION_REQUESTED;
    return false;
  }
  std::vector<double> solution;
  moveit_msgs::MoveItErrorCodes error_code;
  // The detailed error code goes no further: any failure of the single call, a seed of the wrong
  // size included, is reported as NO_SOLUTION.
  if (!getPositionIK(ik_poses[0], ik_seed_state, solution, error_code, options)) {
    result.kinematic_error = KinematicErrors::NO_SOLUTION;
    result.solution_percentage = 0.0;
    return false;
  }
  solutions.push_back(solution);
  result.kinematic_error = KinematicErrors::OK;
  // A fraction, not a percentage: 1.0 stands for full success.
  result.solution_percentage = 1.0;
  return true;
}

}  // namespace kinematics
