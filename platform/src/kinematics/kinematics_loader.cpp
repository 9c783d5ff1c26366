// Solver selection of the planning groups from the kinematics configuration.
#include <cstdlib>
#include <sstream>

#include <ros/ros.h>
#include <velantor_platform/kinematics_loader.h>

#include "group_kinematics.h"
#include "kinematics_plugin.h"

namespace velantor::platform {

// Turns per-group kinematics settings into installed inverse-kinematics solvers. The settings come
// either from the shape of each chain or from the parameter server, and both routes produce the
// same map keyed by group name. The load step then walks the model's groups, creates a plugin for
// each configured name in turn and keeps the first that initializes. It must run after the model's
// groups exist, and it changes those groups in place.
const char* const kClosedFormSolverName = "velantor_kinematics/URClosedFormKinematicsPlugin";
const char* const kKdlSolverName = "kdl_kinematics_plugin/KDLKinematicsPlugin";

namespace {

// The planning library's solver loader logs under its own package, not under that of the
// program that loads the model (whose level, DEBUG in the recorder, would show these lines).
const char* const kLog = "ros.moveit_ros_planning.kinematics_plugin_loader";
constexpr double kDefaultIkTimeout = 0.5;  // s, the planning library's default per group

// Matches the whole name exactly and makes a new, uninitialized instance per call, so groups never
// share a plugin. Null means the name is unknown.
std::shared_ptr<GroupKinematicsPlugin> createPlugin(const std::string& name) {
  if (name == kClosedFormSolverName) return std::make_shared<velantor::kinematics::URClosedFormKinematicsPlugin>();
  if (name == kKdlSolverName) return std::make_shared<KdlGroupKinematicsPlugin>();
  return nullptr;
}

// Whitespace-separated words of a setting.
std::vector<std::string> words(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> out;
  // The order of the words is the order in which solvers are tried; a blank setting gives an empty
  // list, hence no solver.
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

// Accepts a number stored as a double or as an integer. On failure *value stays untouched, so the
// caller's default survives.
bool readNumber(ros::NodeHandle& nh, const std::string& key, double* value) {
  int as_int = 0;
  if (nh.getParam(key, *value)) return true;
  if (!nh.getParam(key, as_int)) return false;
  *value = as_int;
  return true;
}

}  // namespace

KinematicsConfig shapeKinematicsConfig(const moveit::core::RobotModel& model) {
  KinematicsConfig config;
  for (const moveit::core::JointModelGroup* group : model.getJointModelGroups()) {
    if (!group->isChain()) continue;  // no solver serves it: the group gets none
    std::string why;
    // Only a probe: the solver built here is discarded, and the group gets its own when the
    // configuration is loaded.
    const bool ur_shaped = URKinematics::fromGroup(*group, nullptr, &why) != nullptr;
    config[group->getName()].solvers = {ur_shaped ? kClosedFormSolverName : kKdlSolverName};
  }
  return config;
}

KinematicsConfig readKinematicsConfig(const moveit::core::RobotModel& model, const std::string& robot_description) {
  KinematicsConfig config;
  ros::NodeHandle nh("~");
  for (const std::string& group : model.getJointModelGroupNames()) {
    // Creates an entry even when nothing is configured; its empty solver list later leaves the
    // group without a solver.
    GroupKinematicsConfig& c = config[group];
    // Settings in the node's own namespace win over those of the description's.
    std::string base = group;
    std::string key;
    bool found = nh.searchParam(base + "/kinematics_solver", key);
    // The upward search matches only the first element of the name, so it can return a key that
    // does not exist; hasParam settles it. Whichever base wins here also serves the other
    // settings: a private timeout without a private solver name is not read.
    if (!found || !nh.hasParam(key)) {
      base = robot_description + "_kinematics/" + group;
      found = nh.searchParam(base + "/kinematics_solver", key);
    }
    std::string solvers;
    if (found && nh.getParam(key, solvers)) c.solvers = words(solvers);
    if (nh.searchParam(base + "/kinematics_solver_timeout", key)) c.has_timeout = readNumber(nh, key, &c.timeout);
    if (nh.searchParam(base + "/kinematics_solver_attempts", key) && nh.hasParam(key))
      ROS_LOG_ONCE(::ros::console::levels::Warn, kLog,
                   "Kinematics solver doesn't support #attempts anymore, but only a timeout.\n"
                   "Please remove the parameter '%s' from your configuration.",
                   key.c_str());
    if (nh.searchParam(base + "/kinematics_solver_search_resolution", key)) {
      // A text value may hold several words and only the first counts: "0.005 0.02" gives 0.005.
      // Text that is not a number becomes 0 and is replaced by the default below.
      std::string text;
      double value = 0.0;
      if (nh.getParam(key, text) && !words(text).empty())
        c.search_resolution = std::atof(words(text).front().c_str());
      else if (readNumber(nh, key, &value))
        c.search_resolution = value;
    }
    // Written as a negation so that NaN is caught along with zero and negative values.
    if (!(c.search_resolution > 0.0)) c.search_resolution = ::kinematics::KinematicsBase::DEFAULT_SEARCH_DISCRETIZATION;
    ROS_LOG(::ros::console::levels::Debug, kLog, "Group '%s': %zu solver name(s) configured", group.c_str(),
            c.solvers.size());
  }
  return config;
}

void loadKinematicsSolvers(moveit::core::RobotModel& model, const KinematicsConfig& config) {
  for (const moveit::core::JointModelGroup* const_group : model.getJointModelGroups()) {
    // The model is not shared yet: its groups may still be changed.
    moveit::core::JointModelGroup& group = const_cast<moveit::core::JointModelGroup&>(*const_group);
    const auto it = config.find(group.getName());
    const GroupKinematicsConfig settings = it == config.end() ? GroupKinematicsConfig() : it->second;
    // Set before the solver loop, because the chosen plugin takes its timeout from the group.
    group.setDefaultIKTimeout(settings.has_timeout ? settings.timeout : kDefaultIkTimeout);

    std::shared_ptr<GroupKinematicsPlugin> chosen;
    const std::vector<const moveit::core::LinkModel*>& links = group.getLinkModels();
    for (const std::string& name : settings.solvers) {
      // front() and back() below need at least one link.
      if (links.empty()) break;
      std::shared_ptr<GroupKinematicsPlugin> plugin = createPlugin(name);
      if (!plugin) {
        ROS_LOG(::ros::console::levels::Error, kLog,
                "The kinematics plugin (%s) failed to load. Error: no solver of that name is known "
                "(known: %s, %s)",
                name.c_str(), kClosedFormSolverName, kKdlSolverName);
        continue;
      }
      // The chain's base is the parent of its first link; a first link without a parent is the
      // root, so the model frame stands in.
      const moveit::core::LinkModel* base = links.front()->getParentLinkModel();
      const std::string base_frame = base ? base->getName() : model.getModelFrame();
      if (!plugin->initialize(model, group.getName(), base_frame, {links.back()->getName()},
                              settings.search_resolution)) {
        ROS_LOG(::ros::console::levels::Error, kLog,
                "Kinematics solver of type '%s' could not be initialized for group '%s'", name.c_str(),
                group.getName().c_str());
        // A refusal is not final: with an unknown name followed by the KDL name, the first logs an
        // ERROR and the second is still tried.
        continue;
      }
      plugin->setDefaultTimeout(group.getDefaultIKTimeout());
      ROS_LOG(::ros::console::levels::Debug, kLog, "Kinematics solver of type '%s' for group '%s'", name.c_str(),
              group.getName().c_str());
      chosen = plugin;
      break;
    }
    if (!chosen)
      ROS_LOG(::ros::console::levels::Debug, kLog, "No kinematics solver available for group '%s'",
              group.getName().c_str());
    // Runs for groups without a choice too, where the null values clear any solver set earlier.
    moveit::core::setGroupKinematics(group, chosen ? chosen->solver() : nullptr, chosen);
  }
}

}  // namespace velantor::platform
