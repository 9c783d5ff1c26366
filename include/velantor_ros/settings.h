// The one reader of settings from the parameter server. Every read names its policy: what an
// absent setting, and one whose value is of another type than its destination, do to the start.
//
//   kRequired        no default. The read logs nothing; require() refuses the setting after the
//                    reads, in the order the node checks them: "Missing parameter: [...]" when it
//                    is absent, "Invalid parameter: [...] must be a number, not a string; ..." for
//                    a number of another type, "Invalid parameter: [...] = 0; it must be ..." for
//                    a value its rule refuses.
//   kOptional        the destination holds the default. Absent: it stays, in silence. Of another
//                    type: it stays, with a WARN naming the type given and the default
//                    ("Parameter [...] is a string, not a number: the default 10 is used"). A
//                    value the rule refuses: ERROR "Parameter [...] must be ..., got 0".
//   kOptionalStrict  the destination holds the default and stays when the setting is absent. A
//                    value of another type, or one the rule refuses, is refused: ERROR
//                    "Invalid parameter: [...] = 0; it must be ... (or be left out for 10)".
//
// A refusal is an ERROR and makes ok() false; the node then ends before its loop. Integer
// settings take a floating-point value rounded, number settings an integer (as roscpp reads them).
#pragma once

#include <string>
#include <vector>

namespace ros {
class NodeHandle;
}

namespace velantor {

enum class Policy { kRequired, kOptional, kOptionalStrict };

// What a value must be to be used, as a refusal says it ("a positive number", "at least 1").
class Rule {
 public:
  // Any value of the destination's type.
  static Rule any() { return Rule(Kind::kAny, 0, 0, ""); }
  // A finite number above 0.
  static Rule positive() { return Rule(Kind::kPositive, 0, 0, "a positive number"); }
  static Rule atLeast(double lo);
  // A number from lo to hi, both included.
  static Rule range(double lo, double hi);
  // A text that is not empty; what says what it names ("a name", "a broker address ...").
  static Rule nonEmpty(const std::string& what = "a name") { return Rule(Kind::kNonEmpty, 0, 0, what); }

  bool accepts(double value) const;
  bool accepts(const std::string& value) const;
  // Empty for any(): the destination's type says it then.
  const std::string& what() const { return what_; }

 private:
  enum class Kind { kAny, kPositive, kAtLeast, kRange, kNonEmpty };
  Rule(Kind kind, double lo, double hi, std::string what);

  Kind kind_;
  double lo_, hi_;
  std::string what_;
};

class SettingsReader {
 public:
  // What one read found under a name.
  struct Found {
    enum class State { kAbsent, kRead, kOtherType };
    std::string name;
    State state = State::kAbsent;
    std::string given;  // the type the value had, when it was of another type ("a string")
    bool read() const { return state == State::kRead; }
  };

  // Names are resolved as nh resolves them (a relative name in its namespace).
  explicit SettingsReader(const ros::NodeHandle& nh) : nh_(nh) {}

  // Reads name into dest by policy; dest changes only when the value is read and, for the
  // optional policies, accepted by rule. rule applies to the optional policies: a required
  // setting's rule is given to require().
  Found read(const std::string& name, int& dest, Policy policy, const Rule& rule = Rule::any());
  Found read(const std::string& name, double& dest, Policy policy, const Rule& rule = Rule::any());
  Found read(const std::string& name, bool& dest, Policy policy, const Rule& rule = Rule::any());
  Found read(const std::string& name, std::string& dest, Policy policy, const Rule& rule = Rule::any());
  Found read(const std::string& name, std::vector<std::string>& dest, Policy policy, const Rule& rule = Rule::any());
  Found read(const std::string& name, std::vector<double>& dest, Policy policy, const Rule& rule = Rule::any());

  // The prefix of the shared keys: an optional text, empty when absent.
  std::string prefix(const std::string& name);

  // A required number read under one or more names (later ones replace earlier ones): the last
  // that is present decides. None present: "Missing parameter: [first] (or [second]); it has no
  // default, set it to <rule>". Of another type: "Invalid parameter: [name] must be a number,
  // not a string; set it to <rule>". Not what the rule says: "Invalid parameter: [name] =
  // <value>; it must be <rule>".
  void require(const std::vector<Found>& names, double value, const Rule& rule);
  void require(const Found& found, double value, const Rule& rule) { require(std::vector<Found>{found}, value, rule); }
  // A required text: refused as missing when it is absent, of another type or empty.
  void require(const Found& found, const std::string& value, const Rule& rule = Rule::nonEmpty());

  bool ok() const { return errors_.empty(); }
  const std::vector<std::string>& errors() const { return errors_; }

 private:
  template <typename T>
  Found readAs(const std::string& name, T& dest, Policy policy, const Rule& rule);
  void refuse(const std::string& line);

  const ros::NodeHandle& nh_;
  std::vector<std::string> errors_;
};

}  // namespace velantor
