/*
 * Tells whether the rosconsole configuration file sets a level for a given logger. The overload
 * taking a name finds the file through the environment and passes it to the one that scans the
 * lines of a stream.
 */
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>

#include <velantor_ros/console_config.h>

namespace velantor {

namespace {

std::string trim(const std::string& s) {
  const auto first = std::find_if_not(s.begin(), s.end(), [](unsigned char c) { return std::isspace(c); });
  // For a string of nothing but spaces, first is the end and last the beginning, hence the
  // comparison below.
  const auto last = std::find_if_not(s.rbegin(), s.rend(), [](unsigned char c) { return std::isspace(c); }).base();
  return first < last ? std::string(first, last) : std::string();
}

std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

// ROSCONSOLE_CONFIG_FILE wins over ROS_ROOT; a variable set to nothing counts as unset.
std::string consoleConfigFile() {
  const char* file = std::getenv("ROSCONSOLE_CONFIG_FILE");
  if (file && *file) return file;
  const char* root = std::getenv("ROS_ROOT");
  if (root && *root) return std::string(root) + "/config/rosconsole.config";
  return "";
}

bool consoleConfigSetsLevel(std::istream& config, const std::string& name) {
  const std::string key = "log4j.logger." + name;
  std::string line;
  bool sets = false;
  while (std::getline(config, line)) {
    line = trim(line);
    if (line.empty() || line[0] == '#' || line[0] == '!') continue;
    const size_t sep = line.find_first_of("=:");
    if (sep == std::string::npos || trim(line.substr(0, sep)) != key) continue;
    // The level comes first, before any appender names; a later entry replaces an earlier one.
    const std::string value = line.substr(sep + 1);
    const std::string level = upper(trim(value.substr(0, value.find(','))));
    // With "DEBUG, console" the level is DEBUG and sets becomes true; a later "INHERITED" for the
    // same logger turns it back to false.
    sets = !level.empty() && level != "INHERITED" && level != "NULL";
  }
  return sets;
}

bool consoleConfigSetsLevel(const std::string& name) {
  const std::string file = consoleConfigFile();
  if (file.empty()) return false;
  std::ifstream in(file);
  // A file that cannot be opened counts as setting no level.
  return in && consoleConfigSetsLevel(in, name);
}

}  // namespace velantor
