// Interface of inverse- and forward-kinematics solvers for a planning group, and the options of
// one query. Solvers are loaded by name (a cell's kinematics configuration names them per group)
// and initialised with the robot model, the group, the frame poses are given in and the tip.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include <boost/function.hpp>
#include <geometry_msgs/Pose.h>
#include <moveit_msgs/MoveItErrorCodes.h>
#include <ros/node_handle.h>

namespace moveit {
namespace core {
class JointModelGroup;
class RobotState;
class RobotModel;
typedef std::shared_ptr<RobotModel> RobotModelPtr;
typedef std::shared_ptr<const RobotModel> RobotModelConstPtr;
}  // namespace core
}  // namespace moveit

namespace kinematics {

// How the redundant joints of a chain are sampled during a query.
namespace DiscretizationMethods {
enum DiscretizationMethod {
  NO_DISCRETIZATION = 1,  // redundant joints keep their seed values
  ALL_DISCRETIZED,        // every redundant joint stepped uniformly
  SOME_DISCRETIZED,       // some stepped uniformly, the others kept
  ALL_RANDOM_SAMPLED,     // every redundant joint sampled at random
  SOME_RANDOM_SAMPLED     // some sampled at random, the others kept
};
}  // namespace DiscretizationMethods
using DiscretizationMethod = DiscretizationMethods::DiscretizationMethod;

// Why a query for several solutions failed.
namespace KinematicErrors {
enum KinematicError {
  OK = 1,
  UNSUPORTED_DISCRETIZATION_REQUESTED,
  DISCRETIZATION_NOT_INITIALIZED,
  MULTIPLE_TIPS_NOT_SUPPORTED,
  EMPTY_TIP_POSES,
  IK_SEED_OUTSIDE_LIMITS,
  SOLVER_NOT_ACTIVE,
  NO_SOLUTION
};
}  // namespace KinematicErrors
using KinematicError = KinematicErrors::KinematicError;

struct KinematicsQueryOptions {
  KinematicsQueryOptions()
      : lock_redundant_joints(false),
        return_approximate_solution(false),
        discretization_method(DiscretizationMethods::NO_DISCRETIZATION) {}

  bool lock_redundant_joints;        // keep the redundant joints at their seed values
  bool return_approximate_solution;  // a solver may return its best approximation
  DiscretizationMethod discretization_method;
};

// Outcome of a query for several solutions.
struct KinematicsResult {
  KinematicError kinematic_error;
  double solution_percentage;  // solutions found over solutions searched
};

class KinematicsBase;
typedef std::shared_ptr<KinematicsBase> KinematicsBasePtr;
typedef std::shared_ptr<const KinematicsBase> KinematicsBaseConstPtr;
typedef std::weak_ptr<KinematicsBase> KinematicsBaseWeakPtr;
typedef std::weak_ptr<const KinematicsBase> KinematicsBaseConstWeakPtr;

class KinematicsBase {
 public:
  static const double DEFAULT_SEARCH_DISCRETIZATION;
  static const double DEFAULT_TIMEOUT;

  // Judges a candidate solution: sets error_code.val to SUCCESS to accept it.
  using IKCallbackFn =
      boost::function<void(const geometry_msgs::Pose&, const std::vector<double>&, moveit_msgs::MoveItErrorCodes&)>;

  KinematicsBase();
  virtual ~KinematicsBase();

  // The solution nearest the seed for the pose of the tip (in the base frame), without
  // re-seeding at random.
  virtual bool getPositionIK(const geometry_msgs::Pose& ik_pose, const std::vector<double>& ik_seed_state,
                             std::vector<double>& solution, moveit_msgs::MoveItErrorCodes& error_code,
                             const KinematicsQueryOptions& options = KinematicsQueryOptions()) const = 0;

  // Several solutions for one pose. The default returns the one getPositionIK finds and
  // supports neither several tips nor discretisation.
  virtual bool getPositionIK(const std::vector<geometry_msgs::Pose>& ik_poses, const std::vector<double>& ik_seed_state,
                             std::vector<std::vector<double> >& solutions, KinematicsResult& result,
                             const KinematicsQueryOptions& options) const;

  // A solution found by searching (numerical solvers restart from other seeds) for up to timeout
  // seconds; consistency_limits bounds each joint's distance from the seed; solution_callback
  // accepts or rejects candidates.
  virtual bool searchPositionIK(const geometry_msgs::Pose& ik_pose, const std::vector<double>& ik_seed_state,
                                double timeout, std::vector<double>& solution,
                                moveit_msgs::MoveItErrorCodes& error_code,
                                const KinematicsQueryOptions& options = KinematicsQueryOptions()) const = 0;
  virtual bool searchPositionIK(const geometry_msgs::Pose& ik_pose, const std::vector<double>& ik_seed_state,
                                double timeout, const std::vector<double>& consistency_limits,
                                std::vector<double>& solution, moveit_msgs::MoveItErrorCodes& error_code,
                                const KinematicsQueryOptions& options = KinematicsQueryOptions()) const = 0;
  virtual bool searchPositionIK(const geometry_msgs::Pose& ik_pose, const std::vector<double>& ik_seed_state,
                                double timeout, std::vector<double>& solution, const IKCallbackFn& solution_callback,
                                moveit_msgs::MoveItErrorCodes& error_code,
                                const KinematicsQueryOptions& options = KinematicsQueryOptions()) const = 0;
  virtual bool searchPositionIK(const geometry_msgs::Pose& ik_pose, const std::vector<double>& ik_seed_state,
                                double timeout, const std::vector<double>& consistency_limits,
                                std::vector<double>& solution, const IKCallbackFn& solution_callback,
                                moveit_msgs::MoveItErrorCodes& error_code,
                                const KinematicsQueryOptions& options = KinematicsQueryOptions()) const = 0;

  // Poses for several tips. Solvers of one tip get the single-pose search; others must override.
  virtual bool searchPositionIK(const std::vector<geometry_msgs::Pose>& ik_poses,
                                const std::vector<double>& ik_seed_state, double timeout,
                                const std::vector<double>& consistency_limits, std::vector<double>& solution,
                                const IKCallbackFn& solution_callback, moveit_msgs::MoveItErrorCodes& error_code,
                                const KinematicsQueryOptions& options = KinematicsQueryOptions(),
                                const moveit::core::RobotState* context_state = nullptr) const {
    (void)context_state;
    if (ik_poses.size() != 1) {
      ROS_ERROR_NAMED("kinematics_base", "This kinematic solver does not support searchPositionIK with multiple poses");
      return false;
    }
    if (solution_callback)
      return searchPositionIK(ik_poses[0], ik_seed_state, timeout, consistency_limits, solution, solution_callback,
                              error_code, options);
    return searchPositionIK(ik_poses[0], ik_seed_state, timeout, consistency_limits, solution, error_code, options);
  }

  // Poses of the named links (in the base frame) for the joint values.
  virtual bool getPositionFK(const std::vector<std::string>& link_names, const std::vector<double>& joint_angles,
                             std::vector<geometry_msgs::Pose>& poses) const = 0;

  [[deprecated]] virtual void setValues(const std::string& robot_description, const std::string& group_name,
                                        const std::string& base_frame, const std::string& tip_frame,
                                        double search_discretization);
  virtual void setValues(const std::string& robot_description, const std::string& group_name,
                         const std::string& base_frame, const std::vector<std::string>& tip_frames,
                         double search_discretization);

  // Older initialisation from the name of the robot description parameter; false by default.
  [[deprecated]] virtual bool initialize(const std::string& robot_description, const std::string& group_name,
                                         const std::string& base_frame, const std::string& tip_frame,
                                         double search_discretization);
  virtual bool initialize(const std::string& robot_description, const std::string& group_name,
                          const std::string& base_frame, const std::vector<std::string>& tip_frames,
                          double search_discretization);
  // Initialisation from the parsed robot model: the way solvers are set up. The default warns
  // and returns false (the loader then tries the older form).
  virtual bool initialize(const moveit::core::RobotModel& robot_model, const std::string& group_name,
                          const std::string& base_frame, const std::vector<std::string>& tip_frames,
                          double search_discretization);

  virtual const std::string& getGroupName() const { return group_name_; }
  // Frame of the poses, a link name without a leading "/".
  virtual const std::string& getBaseFrame() const { return base_frame_; }
  virtual const std::string& getTipFrame() const {
    if (tip_frames_.size() > 1)
      ROS_ERROR_NAMED("kinematics_base",
                      "This kinematic solver has more than one tip frame, do not call getTipFrame()");
    return tip_frames_[0];
  }
  virtual const std::vector<std::string>& getTipFrames() const { return tip_frames_; }

  // Indices (into getJointNames()) of the joints the solver may treat as redundant.
  virtual bool setRedundantJoints(const std::vector<unsigned int>& redundant_joint_indices);
  bool setRedundantJoints(const std::vector<std::string>& redundant_joint_names);
  virtual void getRedundantJoints(std::vector<unsigned int>& redundant_joint_indices) const {
    redundant_joint_indices = redundant_joint_indices_;
  }

  virtual const std::vector<std::string>& getJointNames() const = 0;
  virtual const std::vector<std::string>& getLinkNames() const = 0;

  // Whether the solver can serve the group; the default accepts chains.
  virtual bool supportsGroup(const moveit::core::JointModelGroup* jmg, std::string* error_text_out = nullptr) const;

  void setSearchDiscretization(double sd) {
    redundant_joint_discretization_.clear();
    for (unsigned int index : redundant_joint_indices_) redundant_joint_discretization_[index] = sd;
  }
  void setSearchDiscretization(const std::map<int, double>& discretization) {
    redundant_joint_discretization_.clear();
    redundant_joint_indices_.clear();
    for (const auto& d : discretization) {
      redundant_joint_discretization_.insert(d);
      redundant_joint_indices_.push_back(d.first);
    }
  }
  double getSearchDiscretization(int joint_index = 0) const {
    const auto it = redundant_joint_discretization_.find(joint_index);
    return it == redundant_joint_discretization_.end() ? 0.0 : it->second;
  }
  std::vector<DiscretizationMethod> getSupportedDiscretizationMethods() const { return supported_methods_; }

  // Timeout of queries that are given none.
  void setDefaultTimeout(double timeout) { default_timeout_ = timeout; }
  double getDefaultTimeout() const { return default_timeout_; }

 protected:
  moveit::core::RobotModelConstPtr robot_model_;
  std::string robot_description_;
  std::string group_name_;
  std::string base_frame_;
  std::vector<std::string> tip_frames_;

  // Kept for solvers written against the older single-tip interface.
  [[deprecated]] std::string tip_frame_;
  [[deprecated]] double search_discretization_;

  double default_timeout_;
  std::vector<unsigned int> redundant_joint_indices_;
  std::map<int, double> redundant_joint_discretization_;
  std::vector<DiscretizationMethod> supported_methods_;

  // A solver setting, looked up in this order: ~/<group>/<param>, ~/<param>,
  // robot_description_kinematics/<group>/<param>, robot_description_kinematics/<param>.
  template <typename T>
  inline bool lookupParam(const std::string& param, T& val, const T& default_val) const {
    ros::NodeHandle pnh("~");
    ros::NodeHandle nh;
    const std::string names[] = {group_name_ + "/" + param, param,
                                 "robot_description_kinematics/" + group_name_ + "/" + param,
                                 "robot_description_kinematics/" + param};
    for (int i = 0; i < 4; ++i) {
      ros::NodeHandle& where = i < 2 ? pnh : nh;
      if (where.hasParam(names[i])) {
        val = where.param(names[i], default_val);
        return true;
      }
    }
    val = default_val;
    return false;
  }

  // Keeps the values initialize() was given (frame names without a leading "/").
  void storeValues(const moveit::core::RobotModel& robot_model, const std::string& group_name,
                   const std::string& base_frame, const std::vector<std::string>& tip_frames,
                   double search_discretization);

 private:
  std::string removeSlash(const std::string& str) const;
};

}  // namespace kinematics
