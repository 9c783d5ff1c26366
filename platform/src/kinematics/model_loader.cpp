// Robot model from URDF and SRDF texts.
#include <algorithm>
#include <cmath>
#include <fstream>
#include <set>
#include <sstream>
#include <tinyxml2.h>

#include <kdl/chain.hpp>
#include <kdl/tree.hpp>
#include <kdl_parser/kdl_parser.hpp>
#include <ros/console.h>
#include <urdf/model.h>
#include <velantor_platform/kinematics_loader.h>
#include <velantor_platform/model_loader.h>

#include "group_kinematics.h"

// Problems of the semantic description that the planning library reports and then leaves the
// element out, under the logger its model code uses.
#define SRDF_LOG(level, ...) ROS_LOG(::ros::console::levels::level, "ros.moveit_core.robot_model", __VA_ARGS__)

namespace velantor::platform {
namespace detail {

using moveit::core::JointModel;
using moveit::core::JointModelGroup;
using moveit::core::LinkModel;
using moveit::core::RobotModel;
using moveit::core::VariableBounds;

// Turns a URDF text and an SRDF text into one linked robot model. build() is the entry: it parses
// the URDF, lets addLinks create links, joints and variables, applies limit overrides, fills the
// lookup lists, then reads groups and finally end effectors. Each stage relies on the one before:
// groups look up finished links and joints, end effectors look up finished groups. Fatal problems
// leave their reason in `error` and yield a null model, while many SRDF problems are logged and
// the element dropped.
struct ModelBuilder {
  std::string error;

  // Returns false so that a bool method can record the reason and leave in one statement; build()
  // returns a pointer, so it calls this and then returns null itself.
  bool fail(const std::string& why) {
    error = why;
    return false;
  }

  // Eigen's quaternion constructor takes w first, unlike the x, y, z, w order common in URDF code.
  // Normalizing keeps the linear part a pure rotation when the stored quaternion is slightly off
  // unit length.
  static Eigen::Isometry3d toEigen(const urdf::Pose& p) {
    Eigen::Isometry3d t = Eigen::Isometry3d::Identity();
    t.translation() = Eigen::Vector3d(p.position.x, p.position.y, p.position.z);
    t.linear() =
        Eigen::Quaterniond(p.rotation.w, p.rotation.x, p.rotation.y, p.rotation.z).normalized().toRotationMatrix();
    return t;
  }

  // Walks the link tree from the root: a parent before its children, children in URDF order.
  bool addLinks(RobotModel& m, const urdf::Model& urdf, const urdf::LinkConstSharedPtr& link,
                const JointModel* parent_joint, const Eigen::Isometry3d& origin) {
    auto lm = std::make_unique<LinkModel>();
    lm->name_ = link->name;
    // The index is the list size before the push below, so links_[link_index_] is this link. Since
    // the push comes before the recursion, indices follow a depth-first walk and the root gets 0.
    lm->link_index_ = static_cast<int>(m.links_.size());
    lm->parent_joint_ = parent_joint;
    lm->joint_origin_ = origin;
    // The raw pointer outlives the move into links_: growing the vector moves the owning pointers,
    // not the link objects they own.
    LinkModel* lp = lm.get();
    m.link_index_[lp->name_] = lp->link_index_;
    m.links_.push_back(std::move(lm));
    // The joint was created by the caller's loop before its child link existed, so its child
    // pointer can be filled in only now. The root has no parent joint.
    if (parent_joint) const_cast<JointModel*>(parent_joint)->child_link_ = lp;

    for (const urdf::JointSharedPtr& uj : link->child_joints) {
      auto jm = std::make_unique<JointModel>();
      jm->name_ = uj->name;
      jm->parent_link_ = lp;
      jm->joint_index_ = static_cast<int>(m.joints_.size());
      // Bounds start from their defaults and gain a limit only where the URDF gives a usable one.
      VariableBounds b;
      switch (uj->type) {
        case urdf::Joint::FIXED: jm->type_ = JointModel::FIXED; break;
        case urdf::Joint::REVOLUTE:
        case urdf::Joint::CONTINUOUS: jm->type_ = JointModel::REVOLUTE; break;
        case urdf::Joint::PRISMATIC: jm->type_ = JointModel::PRISMATIC; break;
        default:
          return fail("joint '" + uj->name + "': only fixed, revolute, continuous and prismatic joints are supported");
      }
      // A fixed joint skips this whole block: it gets no variable name, no index and an empty
      // bounds_, which is how applyLimits later recognises it.
      if (jm->type_ != JointModel::FIXED) {
        Eigen::Vector3d axis(uj->axis.x, uj->axis.y, uj->axis.z);
        // Written as a negated comparison so that a NaN axis is refused along with a zero one;
        // normalizing either would give an unusable direction.
        if (!(axis.norm() > 1e-12)) return fail("joint '" + uj->name + "' has a zero axis");
        jm->axis_ = axis.normalized();
        jm->continuous_ = uj->type == urdf::Joint::CONTINUOUS;
        // A continuous joint may lack limits altogether, and any position range it does state is
        // ignored. A revolute or prismatic joint must have them.
        if (uj->limits) {
          if (!jm->continuous_) {
            if (!(uj->limits->lower <= uj->limits->upper))
              return fail("joint '" + uj->name + "' has a lower limit above its upper limit");
            b.position_bounded_ = true;
            b.min_position_ = uj->limits->lower;
            b.max_position_ = uj->limits->upper;
          }
          // A velocity limit of zero or less counts as no limit. A limit of 3.0 becomes the
          // symmetric range -3.0 to 3.0.
          if (uj->limits->velocity > 0.0) {
            b.velocity_bounded_ = true;
            b.min_velocity_ = -uj->limits->velocity;
            b.max_velocity_ = uj->limits->velocity;
          }
        } else if (!jm->continuous_) {
          return fail("joint '" + uj->name + "' has no <limit>");
        }
        jm->variable_names_.push_back(uj->name);
        // One variable per moving joint, numbered in walk order. For joints A (moving), B (fixed),
        // C (moving) in a row, A gets variable 0 and C gets 1, though their joint indices are 0
        // and 2.
        jm->first_variable_index_ = static_cast<int>(m.variable_names_.size());
        jm->bounds_.push_back(b);
        m.variable_names_.push_back(uj->name);
      }
      const JointModel* jp = jm.get();
      // The joint is stored and linked to its parent before the recursion adds joints further
      // down. This keeps joint_index_ equal to its position in joints_.
      m.joint_index_[jp->name_] = jp->joint_index_;
      m.joints_.push_back(std::move(jm));
      const_cast<LinkModel*>(lp)->child_joints_.push_back(jp);

      urdf::LinkConstSharedPtr child = urdf.getLink(uj->child_link_name);
      if (!child) return fail("joint '" + uj->name + "' names a missing child link");
      // The joint's origin is passed down because the child link stores it, as the transform from
      // its parent link. A failure below ends the whole walk; the half-filled model is then
      // dropped by build().
      if (!addLinks(m, urdf, child, jp, toEigen(uj->parent_to_joint_origin_transform))) return false;
    }
    return true;
  }

  bool addGroup(RobotModel& m, const KDL::Tree& tree, const std::string& name, const std::string& base,
                const std::string& tip) {
    const LinkModel* base_link = m.getLinkModel(base);
    const LinkModel* tip_link = m.getLinkModel(tip);
    if (!base_link) return fail("group '" + name + "': unknown base link '" + base + "'");
    if (!tip_link) return fail("group '" + name + "': unknown tip link '" + tip + "'");
    std::vector<const LinkModel*> links;
    // Climbs from the tip towards the root until it meets the base. Running past the root gives
    // null, which means the base is not an ancestor of the tip. Inserting at the front turns the
    // climb into base-to-tip order; the base link itself is not included.
    for (const LinkModel* l = tip_link; l != base_link; l = l->getParentLinkModel()) {
      if (!l) return fail("group '" + name + "': link '" + tip + "' does not descend from '" + base + "'");
      links.insert(links.begin(), l);
    }
    if (links.empty()) return fail("group '" + name + "': base and tip are the same link");

    auto g = std::make_unique<JointModelGroup>();
    g->name_ = name;
    g->parent_model_ = &m;
    g->base_link_ = base;
    g->tip_link_ = tip;
    // Each link contributes the joint that moves it, so link and joint lists run in parallel. The
    // active and variable lists skip fixed joints and may be shorter: a chain of one fixed and six
    // revolute joints has seven joints but six variables.
    for (const LinkModel* l : links) {
      const JointModel* j = l->getParentJointModel();
      g->link_models_.push_back(l);
      g->link_model_names_.push_back(l->getName());
      g->joint_models_.push_back(j);
      g->joint_model_names_.push_back(j->getName());
      if (j->getVariableCount() > 0) {
        g->active_joint_models_.push_back(j);
        g->active_joint_model_names_.push_back(j->getName());
        g->variable_names_.push_back(j->getVariableNames()[0]);
        // Maps the group's variable k to its place in the full model's variables, which need not
        // be contiguous or start at 0.
        g->variable_index_list_.push_back(j->getFirstVariableIndex());
      }
    }
    if (g->variable_names_.empty()) return fail("group '" + name + "' has no moving joint");

    KDL::Chain chain;
    // The chain itself is not kept. The call confirms that the KDL tree, built separately from the
    // same URDF, also connects base to tip.
    if (!tree.getChain(base, tip, chain)) return fail("group '" + name + "': no KDL chain " + base + " -> " + tip);
    g->is_chain_ = true;
    m.groups_.push_back(std::move(g));
    return true;
  }

  // A group of <link> and <joint> elements: the joints named and the parent joint of every
  // link named, and the child links of those joints. Names the model lacks are reported and
  // left out; a group left without joints is reported and not built. Such a group gets no
  // inverse-kinematics solver.
  static void addElementGroup(RobotModel& m, const tinyxml2::XMLElement* ge, const std::string& name) {
    // A set, so a joint reached both by its own name and through its child link counts once.
    std::set<const JointModel*> joints;
    for (const tinyxml2::XMLElement* e = ge->FirstChildElement(); e; e = e->NextSiblingElement()) {
      const std::string kind = e->Name();
      const char* n = e->Attribute("name");
      if (kind == "link") {
        const LinkModel* l = n ? m.getLinkModel(n) : nullptr;
        if (!l) {
          SRDF_LOG(Error, "Link '%s' declared as part of group '%s' is not known to the URDF", n ? n : "",
                   name.c_str());
          continue;
        }
        // The root link has no parent joint and so adds nothing to the group.
        if (l->getParentJointModel()) joints.insert(l->getParentJointModel());
      } else if (kind == "joint") {
        const JointModel* j = n ? m.getJointModel(n) : nullptr;
        if (!j) {
          SRDF_LOG(Error, "Joint '%s' declared as part of group '%s' is not known to the URDF", n ? n : "",
                   name.c_str());
          continue;
        }
        joints.insert(j);
      } else if (kind == "group") {
        SRDF_LOG(Warn, "Group '%s': subgroups are not read by this model; '%s' left out", name.c_str(), n ? n : "");
      }
    }
    if (joints.empty()) {
      SRDF_LOG(Warn, "Group '%s' must have at least one valid joint", name.c_str());
      return;
    }

    auto g = std::make_unique<JointModelGroup>();
    g->name_ = name;
    g->parent_model_ = &m;
    std::vector<const JointModel*> ordered(joints.begin(), joints.end());
    // The set is ordered by address, which varies between runs. Sorting by joint index restores
    // the model's walk order, with a parent joint ahead of those below it, as the chain test
    // further down needs.
    std::sort(ordered.begin(), ordered.end(),
              [](const JointModel* a, const JointModel* b) { return a->getJointIndex() < b->getJointIndex(); });
    std::vector<const LinkModel*> links;
    for (const JointModel* j : ordered) {
      g->joint_models_.push_back(j);
      g->joint_model_names_.push_back(j->getName());
      links.push_back(j->getChildLinkModel());
      if (j->getVariableCount() > 0) {
        g->active_joint_models_.push_back(j);
        g->active_joint_model_names_.push_back(j->getName());
        g->variable_names_.push_back(j->getVariableNames()[0]);
        g->variable_index_list_.push_back(j->getFirstVariableIndex());
      }
    }
    std::sort(links.begin(), links.end(),
              [](const LinkModel* a, const LinkModel* b) { return a->getLinkIndex() < b->getLinkIndex(); });
    for (const LinkModel* l : links) {
      g->link_models_.push_back(l);
      g->link_model_names_.push_back(l->getName());
    }
    // One run of joints, each moving the link the next one hangs from, with a joint that moves.
    bool chain = !g->active_joint_models_.empty();
    // Neighbours in the sorted list must connect directly. If joints 1 and 2 both hang from the
    // child link of joint 0, the pair (0, 1) passes, but (1, 2) fails and the group is not a
    // chain. A skipped joint in the middle, even a fixed one, breaks the run as well.
    for (std::size_t k = 1; chain && k < ordered.size(); ++k)
      chain = ordered[k]->getParentLinkModel() == ordered[k - 1]->getChildLinkModel();
    g->is_chain_ = chain;
    if (!g->link_models_.empty()) {
      // Here the base is the child link of the first joint and belongs to the group's links,
      // whereas a <chain> group's base is the link above its first joint and does not.
      g->base_link_ = g->link_models_.front()->getName();
      g->tip_link_ = g->link_models_.back()->getName();
    }
    m.groups_.push_back(std::move(g));
  }

  // The <end_effector> elements: each names its group, the parent link and optionally the
  // parent group. Elements with a missing attribute, an unknown group or an unknown link are
  // reported and left out. The end effector is attached to every other group that holds the
  // parent link; its parent group is the one named when it holds the link, otherwise the
  // attached group with the fewest joints.
  static void addEndEffectors(RobotModel& m, const tinyxml2::XMLElement* robot) {
    // Gathers the accepted end effectors, so that the model's index and list are filled after all
    // elements have been examined.
    std::vector<std::pair<std::string, JointModelGroup*>> found;  // <end_effector> name, its group
    for (const tinyxml2::XMLElement* e = robot->FirstChildElement("end_effector"); e;
         e = e->NextSiblingElement("end_effector")) {
      const char* name = e->Attribute("name");
      const char* group = e->Attribute("group");
      const char* parent_link = e->Attribute("parent_link");
      const char* parent_group = e->Attribute("parent_group");
      if (!name || !*name) {
        SRDF_LOG(Error, "Name of end effector is not specified");
        continue;
      }
      if (!group || !*group) {
        SRDF_LOG(Error, "Group not specified for end effector '%s'", name);
        continue;
      }
      JointModelGroup* g = nullptr;
      for (auto& candidate : m.groups_)
        if (candidate->name_ == group) g = candidate.get();
      if (!g) {
        SRDF_LOG(Error, "End effector '%s' specified for group '%s', but that group is not known", name, group);
        continue;
      }
      if (!parent_link || !*parent_link) {
        SRDF_LOG(Error, "Parent link not specified for end effector '%s'", name);
        continue;
      }
      if (!m.getLinkModel(parent_link)) {
        SRDF_LOG(Error, "Link '%s' specified as parent for end effector '%s' is not known to the URDF", parent_link,
                 name);
        continue;
      }
      // A group can serve as one end effector; the first accepted element in document order keeps
      // it.
      if (!g->end_effector_name_.empty()) {
        SRDF_LOG(Error, "Group '%s' is already the end effector '%s'; end effector '%s' left out", group,
                 g->end_effector_name_.c_str(), name);
        continue;
      }
      g->end_effector_name_ = name;

      std::vector<JointModelGroup*> holders;
      // The end effector's own group is passed over even if it holds the parent link, so it is
      // never attached to itself.
      for (auto& other : m.groups_)
        if (other.get() != g && other->hasLinkModel(parent_link)) {
          other->attached_end_effector_names_.push_back(name);
          holders.push_back(other.get());
        }
      JointModelGroup* parent = nullptr;
      if (parent_group && *parent_group) {
        JointModelGroup* named = nullptr;
        for (auto& candidate : m.groups_)
          if (candidate->name_ == parent_group) named = candidate.get();
        if (!named)
          SRDF_LOG(Error, "Group name '%s' not found (specified as parent group for end-effector '%s')", parent_group,
                   name);
        else if (!named->hasLinkModel(parent_link))
          SRDF_LOG(Error,
                   "Group '%s' was specified as parent group for end-effector '%s' but it does not include the parent "
                   "link '%s'",
                   parent_group, name, parent_link);
        else if (named == g)
          SRDF_LOG(Error, "Group '%s' for end-effector '%s' cannot be its own parent", parent_group, name);
        else
          parent = named;
      }
      // Also reached when a named parent group was rejected above, so a bad name falls back to the
      // automatic choice. Between a 6-joint arm and a 7-joint arm on a rail, the arm wins. On
      // equal counts the first is taken, which is the alphabetically first because build() has
      // already sorted the groups.
      if (!parent && !holders.empty())
        parent =
            *std::min_element(holders.begin(), holders.end(), [](const JointModelGroup* a, const JointModelGroup* b) {
              return a->joint_models_.size() < b->joint_models_.size();
            });
      if (!parent) SRDF_LOG(Warn, "Could not identify parent group for end-effector '%s'", name);
      // Without a parent group the end effector is still registered, with an empty group name
      // beside its parent link.
      g->end_effector_parent_ = {parent ? parent->name_ : std::string(), parent_link};
      found.emplace_back(name, g);
    }
    for (const auto& f : found) {
      m.end_effector_index_[f.first] = f.second;
      m.end_effectors_.push_back(f.second);
    }
    std::sort(m.end_effectors_.begin(), m.end_effectors_.end(),
              [](const JointModelGroup* a, const JointModelGroup* b) { return a->getName() < b->getName(); });
  }

  // Applies the overrides to the variable bounds of the model's joints.
  static void applyLimits(RobotModel& m, const JointLimitsOverrides& limits) {
    for (const auto& j : m.joints_) {
      // Fixed joints have no bounds to override. Overrides for names the model lacks are never
      // looked up and so pass silently.
      if (j->bounds_.empty()) continue;
      const auto it = limits.find(j->name_);
      if (it == limits.end()) continue;
      const JointLimitsOverride& o = it->second;
      VariableBounds& b = j->bounds_[0];
      if (o.max_position || o.min_position) {
        if (j->continuous_) {
          ROS_ERROR("Cannot specify position limits for continuous joint '%s'", j->name_.c_str());
        } else {
          b.position_bounded_ = true;
          // Either side may be given alone; the other keeps its URDF value.
          if (o.max_position) b.max_position_ = *o.max_position;
          if (o.min_position) b.min_position_ = *o.min_position;
        }
      }
      if (o.max_velocity) {
        b.velocity_bounded_ = true;
        b.max_velocity_ = *o.max_velocity;
        b.min_velocity_ = -*o.max_velocity;
      }
      // Applied after the value, so the flag has the last word: max_velocity 2.0 with the flag
      // false stores the range -2.0 to 2.0 but marks the velocity as unbounded. Acceleration below
      // follows the same order.
      if (o.has_velocity_limits) b.velocity_bounded_ = *o.has_velocity_limits;
      if (o.max_acceleration) {
        b.acceleration_bounded_ = true;
        b.max_acceleration_ = *o.max_acceleration;
        b.min_acceleration_ = -*o.max_acceleration;
      }
      if (o.has_acceleration_limits) b.acceleration_bounded_ = *o.has_acceleration_limits;
    }
  }

  moveit::core::RobotModelPtr build(const std::string& urdf_xml, const std::string& srdf_xml,
                                    const JointLimitsOverrides& limits) {
    urdf::Model urdf;
    if (!urdf.initString(urdf_xml)) {
      fail("the robot description (URDF) does not parse");
      return nullptr;
    }
    KDL::Tree tree;
    if (!kdl_parser::treeFromUrdfModel(urdf, tree)) {
      fail("the robot description (URDF) does not convert to a kinematic tree");
      return nullptr;
    }
    std::shared_ptr<RobotModel> m(new RobotModel());
    m->name_ = urdf.getName();
    m->root_link_name_ = urdf.getRoot()->name;
    if (!addLinks(*m, urdf, urdf.getRoot(), nullptr, Eigen::Isometry3d::Identity())) return nullptr;
    applyLimits(*m, limits);
    // The raw-pointer and name lists are built once the walk is complete, in the same order as the
    // owning lists, so an index is valid in both.
    for (const auto& l : m->links_) {
      m->link_ptrs_.push_back(l.get());
      m->link_names_.push_back(l->name_);
    }
    for (const auto& j : m->joints_) {
      m->joint_ptrs_.push_back(j.get());
      m->joint_names_.push_back(j->name_);
      if (j->getVariableCount() > 0) {
        m->active_joint_ptrs_.push_back(j.get());
        // Points into the joint's own bounds_, so later value changes show through here, but
        // adding elements to that vector could leave the pointer dangling.
        m->variable_bounds_.push_back(&j->bounds_[0]);
      }
    }
    for (std::size_t i = 0; i < m->variable_names_.size(); ++i)
      m->variable_index_[m->variable_names_[i]] = static_cast<int>(i);

    tinyxml2::XMLDocument doc;
    if (doc.Parse(srdf_xml.c_str(), srdf_xml.size()) != tinyxml2::XML_SUCCESS || !doc.FirstChildElement("robot")) {
      fail("the semantic robot description (SRDF) does not parse");
      return nullptr;
    }
    // A group with a <chain> is that chain (other elements beside it are not read); a group
    // without one is made of its <link> and <joint> elements.
    const tinyxml2::XMLElement* robot = doc.FirstChildElement("robot");
    for (const tinyxml2::XMLElement* ge = robot->FirstChildElement("group"); ge; ge = ge->NextSiblingElement("group")) {
      const char* name = ge->Attribute("name");
      if (!name || !*name) {
        fail("SRDF: a group without a name");
        return nullptr;
      }
      // Compares with the groups built so far. An element group dropped for having no joints is
      // not among them, so its name can still be used by a later group.
      for (const auto& g : m->groups_)
        if (g->name_ == name) {
          fail(std::string("SRDF: group '") + name + "' is defined twice");
          return nullptr;
        }
      const tinyxml2::XMLElement* chain = ge->FirstChildElement("chain");
      if (!chain) {
        addElementGroup(*m, ge, name);
        continue;
      }
      const char* base = chain->Attribute("base_link");
      const char* tip = chain->Attribute("tip_link");
      if (!base || !tip) {
        fail(std::string("SRDF: group '") + name + "': a chain needs base_link and tip_link");
        return nullptr;
      }
      // True when any element precedes the chain or follows it, a second <chain> included.
      if (ge->FirstChildElement() != chain || chain->NextSiblingElement())
        SRDF_LOG(Warn, "Group '%s': only its chain %s -> %s is read", name, base, tip);
      // A chain group that cannot be built fails the whole load, unlike an element group, which is
      // merely left out.
      if (!addGroup(*m, tree, name, base, tip)) return nullptr;
    }
    // Sorted before the pointer and name lists are filled, so all three agree in order. The groups
    // live on the heap, so pointers to them survive the sort.
    std::sort(m->groups_.begin(), m->groups_.end(),
              [](const std::unique_ptr<JointModelGroup>& a, const std::unique_ptr<JointModelGroup>& b) {
                return a->name_ < b->name_;
              });
    for (const auto& g : m->groups_) {
      m->group_ptrs_.push_back(g.get());
      m->group_names_.push_back(g->name_);
    }
    addEndEffectors(*m, robot);
    return m;
  }
};

}  // namespace detail

// Same load with an empty set of overrides, so the URDF limits stand.
moveit::core::RobotModelPtr loadRobotModel(const std::string& urdf_xml, const std::string& srdf_xml,
                                           std::string* error) {
  return loadRobotModel(urdf_xml, srdf_xml, JointLimitsOverrides(), error);
}

// Builds the model first, then attaches solvers using a configuration derived from the model's own
// shape. Callers wanting another configuration can start from the variant without solvers.
moveit::core::RobotModelPtr loadRobotModel(const std::string& urdf_xml, const std::string& srdf_xml,
                                           const JointLimitsOverrides& limits, std::string* error) {
  moveit::core::RobotModelPtr m = loadRobotModelWithoutSolvers(urdf_xml, srdf_xml, limits, error);
  if (m) loadKinematicsSolvers(*m, shapeKinematicsConfig(*m));
  return m;
}

// `error` may be null, and is written only on failure, so a caller must judge by the returned
// pointer and not by the text.
moveit::core::RobotModelPtr loadRobotModelWithoutSolvers(const std::string& urdf_xml, const std::string& srdf_xml,
                                                         const JointLimitsOverrides& limits, std::string* error) {
  detail::ModelBuilder builder;
  moveit::core::RobotModelPtr m = builder.build(urdf_xml, srdf_xml, limits);
  if (!m && error) *error = builder.error;
  return m;
}

namespace {
// Binary mode hands the bytes over unchanged. An empty file counts as read and gives an empty
// string, leaving it to the parsers to judge the content.
bool readFile(const std::string& path, std::string* out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream s;
  s << in.rdbuf();
  *out = s.str();
  return !in.bad();
}
}  // namespace

// Both files are read before anything is parsed, so an unreadable SRDF is reported even when the
// URDF is malformed. Joint limits come from the URDF alone here, and solvers are attached as in
// loadRobotModel.
moveit::core::RobotModelPtr loadRobotModelFromFiles(const std::string& urdf_path, const std::string& srdf_path,
                                                    std::string* error) {
  std::string urdf, srdf;
  if (!readFile(urdf_path, &urdf)) {
    if (error) *error = "cannot read " + urdf_path;
    return nullptr;
  }
  if (!readFile(srdf_path, &srdf)) {
    if (error) *error = "cannot read " + srdf_path;
    return nullptr;
  }
  return loadRobotModel(urdf, srdf, error);
}

}  // namespace velantor::platform
