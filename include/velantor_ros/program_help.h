// The answer of every program of the package to -h and --help. It comes before ros::init: a node
// started by hand without a ROS master would otherwise retry the master and print nothing.
#pragma once

#include <string>
#include <vector>

namespace velantor {

struct ProgramHelp {
  std::string name;                       // the program, as rosrun names it
  std::string arguments;                  // its own command line after the name; "" for none
  std::string summary;                    // what it does, one sentence
  std::vector<std::string> launch_files;  // the package's launch files that start it; none: rosrun
};

// The launch files that start the cell's nodes (recorder, follower, relay).
std::vector<std::string> cellNodeLaunchFiles();

// "usage: <name> <arguments> [name:=value ...]": the ROS remappings every program takes.
std::string usageLine(const ProgramHelp& help);

// The whole answer: the usage line, what the program does, how it is started (the launch files,
// or rosrun with a master) and where the README is.
std::string helpText(const ProgramHelp& help);

// True when the command line holds -h or --help; the answer is then on stdout and the program
// ends with status 0.
bool answerHelp(int argc, const char* const* argv, const ProgramHelp& help);

}  // namespace velantor
