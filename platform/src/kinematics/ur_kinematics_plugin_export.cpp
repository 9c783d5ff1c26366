// Registers the closed-form UR solver as a kinematics plugin of the planning library, under the
// class named in velantor_kinematics_plugins.xml.
#include <pluginlib/class_list_macros.hpp>

#include "kinematics_plugin.h"

PLUGINLIB_EXPORT_CLASS(velantor::kinematics::URClosedFormKinematicsPlugin, kinematics::KinematicsBase)
