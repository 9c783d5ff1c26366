// The answer of every program of the package to -h and --help.
#include <cstdio>
#include <cstring>

#include <velantor_ros/program_help.h>

namespace velantor {

std::vector<std::string> cellNodeLaunchFiles() {
  return {"sim_demo.launch", "velantor_nodes.launch", "real_cell.launch"};
}

// Empty arguments add no extra space: a program "demo" gives "usage: demo [name:=value ...]".
std::string usageLine(const ProgramHelp& help) {
  std::string line = "usage: " + help.name;
  if (!help.arguments.empty()) line += " " + help.arguments;
  return line + " [name:=value ...]";
}

// The launch file list decides the advice: an empty one gives a rosrun line with the program's
// arguments, otherwise each file gets its own roslaunch line and the parameters are mentioned.
std::string helpText(const ProgramHelp& help) {
  std::string text = usageLine(help) + "\n" + help.summary + "\n\n";
  text += "A ROS node: it needs a running ROS master";
  if (help.launch_files.empty()) {
    text += ". Start it with\n  rosrun velantor_ros " + help.name;
    if (!help.arguments.empty()) text += " " + help.arguments;
    text += "\n";
  } else {
    text += " and the parameters that these launch files load.\nStart it with one of\n";
    for (const std::string& file : help.launch_files) text += "  roslaunch velantor_ros " + file + "\n";
  }
  text +=
      "name:=value arguments are ROS remappings (__name:=NAME, __ns:=NS, topic:=other_topic).\n"
      "Topics, settings and messages: README.md and the guides in docs/ (settings: docs/configuration.md) of the\n"
      "package, in the folder that `rospack find velantor_ros` prints.\n";
  return text;
}

// True means the help has been printed and the caller should end instead of starting the node.
bool answerHelp(int argc, const char* const* argv, const ProgramHelp& help) {
  // Starts at 1 to pass over the program's name. The option is found at any position but must
  // match exactly, so "-help" is not answered.
  for (int k = 1; k < argc; ++k) {
    if (std::strcmp(argv[k], "-h") == 0 || std::strcmp(argv[k], "--help") == 0) {
      std::fputs(helpText(help).c_str(), stdout);
      return true;
    }
  }
  return false;
}

}  // namespace velantor
