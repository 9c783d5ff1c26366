// Forward kinematics world -> ee_link of the arm from the robot description, independent of
// the nodes' own.
#pragma once

#include <string>
#include <vector>

#include <kdl/chainfksolverpos_recursive.hpp>
#include <kdl_parser/kdl_parser.hpp>

namespace velantor::test {

class ArmFk {
 public:
  bool load(const std::string& urdf) {
    KDL::Tree tree;
    return kdl_parser::treeFromString(urdf, tree) && tree.getChain("world", "ee_link", chain_) &&
           chain_.getNrOfJoints() == 6;
  }
  KDL::Frame pose(const std::vector<double>& q) const {
    KDL::JntArray a(6);
    for (int i = 0; i < 6; ++i) a(i) = q.at(i);
    KDL::ChainFkSolverPos_recursive fk(chain_);
    KDL::Frame f;
    fk.JntToCart(a, f);
    return f;
  }
  KDL::Vector position(const std::vector<double>& q) const { return pose(q).p; }

 private:
  KDL::Chain chain_;
};

}  // namespace velantor::test
