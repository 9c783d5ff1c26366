// The console configuration file that rosconsole reads once at start-up, as far as the nodes'
// own start level depends on it.
//
// Each node sets the level of the package logger "ros.velantor_ros" at start. A level that the
// console configuration gives that logger must still count, so a node leaves its own level out
// when the configuration names the logger.
#pragma once

#include <istream>
#include <string>

namespace velantor {

// The file rosconsole reads: ROSCONSOLE_CONFIG_FILE when set and not empty, otherwise
// $ROS_ROOT/config/rosconsole.config; empty when neither variable is set.
std::string consoleConfigFile();

// Whether a configuration in the properties form rosconsole reads gives the logger `name` a
// level of its own: a line "log4j.logger.<name>=LEVEL[, appender ...]" ('=' or ':', spaces
// around them allowed). Comments ('#', '!'), other loggers (parents and children included) and
// entries without a level, or with INHERITED or NULL, do not count.
bool consoleConfigSetsLevel(std::istream& config, const std::string& name);

// The same for the file consoleConfigFile() names; false when there is none or it cannot be
// read.
bool consoleConfigSetsLevel(const std::string& name);

}  // namespace velantor
