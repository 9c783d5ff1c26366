/*
 * Reads settings from the ROS parameter server into variables whose contents beforehand serve as
 * the defaults, and checks them against a Rule. The read overloads share one template, which
 * leaves the destination alone unless a value of a fitting type was found. A setting without a
 * default takes two steps: a read with Policy::kRequired, which reports nothing itself, then
 * require with the result of that read. Errors from both ways end in refuse, which keeps and logs
 * them.
 */
#include <cmath>
#include <sstream>
#include <utility>

#include <ros/console.h>
#include <ros/node_handle.h>
#include <velantor_ros/settings.h>

namespace velantor {

namespace {

// A value's type as a log line names it.
std::string typeOf(const XmlRpc::XmlRpcValue& v) {
  switch (v.getType()) {
    case XmlRpc::XmlRpcValue::TypeBoolean: return "a boolean";
    case XmlRpc::XmlRpcValue::TypeInt: return "an integer";
    case XmlRpc::XmlRpcValue::TypeDouble: return "a floating-point number";
    case XmlRpc::XmlRpcValue::TypeString: return "a string";
    case XmlRpc::XmlRpcValue::TypeDateTime: return "a date";
    case XmlRpc::XmlRpcValue::TypeBase64: return "binary data";
    case XmlRpc::XmlRpcValue::TypeArray: return "a list";
    case XmlRpc::XmlRpcValue::TypeStruct: return "a dictionary";
    default: return "of no known type";
  }
}

// The type a setting was given; a list of the wrong elements is named by the first that does
// not fit.
std::string listType(XmlRpc::XmlRpcValue v, bool numbers) {
  if (v.getType() != XmlRpc::XmlRpcValue::TypeArray) return typeOf(v);
  for (int i = 0; i < v.size(); ++i) {
    const XmlRpc::XmlRpcValue::Type t = v[i].getType();
    // roscpp reads booleans into a list of numbers as 0 and 1
    const bool fits = numbers ? (t == XmlRpc::XmlRpcValue::TypeInt || t == XmlRpc::XmlRpcValue::TypeDouble ||
                                 t == XmlRpc::XmlRpcValue::TypeBoolean)
                              : t == XmlRpc::XmlRpcValue::TypeString;
    // Stops at the first misfit: for a list of numbers, [1.5, "a"] gives "a list holding a string
    // at index 1".
    if (!fits) return "a list holding " + typeOf(v[i]) + " at index " + std::to_string(i);
  }
  return typeOf(v);
}
// The second argument only selects the overload by its type; its value is not looked at. The two
// list overloads below win over this template for their vector types.
template <typename T>
std::string givenType(const XmlRpc::XmlRpcValue& v, const T&) {
  return typeOf(v);
}
std::string givenType(const XmlRpc::XmlRpcValue& v, const std::vector<double>&) { return listType(v, true); }
std::string givenType(const XmlRpc::XmlRpcValue& v, const std::vector<std::string>&) { return listType(v, false); }

// What a setting of the destination's type must be, as a log line says it.
const char* wanted(const int&) { return "an integer"; }
const char* wanted(const double&) { return "a number"; }
const char* wanted(const bool&) { return "true or false"; }
const char* wanted(const std::string&) { return "a string"; }
const char* wanted(const std::vector<std::string>&) { return "a list of strings"; }
const char* wanted(const std::vector<double>&) { return "a list of numbers"; }

// A value as a log line shows it.
std::string shown(double v) {
  // The stream's default format keeps bounds short: 1.0 shows as "1", where std::to_string would
  // give "1.000000". It rounds to six significant digits, so a value very close to a bound can
  // look equal to it.
  std::ostringstream out;
  out << v;
  return out.str();
}
std::string shown(int v) { return std::to_string(v); }
// The empty string gets its own word because "[]" is how an empty list is shown.
std::string shown(const std::string& v) { return v.empty() ? "(none)" : "[" + v + "]"; }
std::string shown(bool v) { return v ? "true" : "false"; }
template <typename T>
std::string shown(const std::vector<T>& v) {
  std::ostringstream out;
  out << "[";
  for (std::size_t i = 0; i < v.size(); ++i) out << (i ? ", " : "") << v[i];
  out << "]";
  return out.str();
}

bool accepted(const Rule& rule, int v) { return rule.accepts(static_cast<double>(v)); }
bool accepted(const Rule& rule, double v) { return rule.accepts(v); }
bool accepted(const Rule& rule, const std::string& v) { return rule.accepts(v); }
// Booleans and lists pass whatever rule comes with them. A bool matches this template exactly, so
// it is not promoted to the int overload.
template <typename T>
bool accepted(const Rule&, const T&) {
  return true;
}

}  // namespace

Rule::Rule(Kind kind, double lo, double hi, std::string what) : kind_(kind), lo_(lo), hi_(hi), what_(std::move(what)) {}

// The upper bound is a filler that accepts does not look at for this kind. The text is built to
// follow "must be": atLeast(1) reads "at least 1".
Rule Rule::atLeast(double lo) { return Rule(Kind::kAtLeast, lo, 0, "at least " + shown(lo)); }

Rule Rule::range(double lo, double hi) {
  return Rule(Kind::kRange, lo, hi, "a number from " + shown(lo) + " to " + shown(hi));
}

// Both ends of a range belong to it. NaN fails the three numeric kinds, since its comparisons are
// false; infinity is ruled out by kPositive but passes kAtLeast. A kind that does not concern
// numbers accepts any number.
bool Rule::accepts(double value) const {
  switch (kind_) {
    case Kind::kPositive: return std::isfinite(value) && value > 0;
    case Kind::kAtLeast: return value >= lo_;
    case Kind::kRange: return value >= lo_ && value <= hi_;
    default: return true;
  }
}

bool Rule::accepts(const std::string& value) const { return kind_ != Kind::kNonEmpty || !value.empty(); }

void SettingsReader::refuse(const std::string& line) {
  errors_.push_back(line);
  // The line goes through "%s" because it can contain a parameter's value, and a percent sign in
  // it must not be taken as a format.
  ROS_ERROR("%s", line.c_str());
}

// The policy decides what a bad value leads to. A wrong type is a warning under kOptional, an
// error under kOptionalStrict and silent under kRequired; a broken rule is an error under both
// optional policies. In all these cases dest keeps its default.
template <typename T>
SettingsReader::Found SettingsReader::readAs(const std::string& name, T& dest, Policy policy, const Rule& rule) {
  Found found;
  found.name = name;
  XmlRpc::XmlRpcValue given;
  // The typed getParam below returns false both for an absent name and for a wrong type; fetching
  // the raw value first tells the two apart and supplies the type for the message.
  if (!nh_.getParam(name, given)) return found;
  T value = dest;  // getParam may change a list it then refuses
  if (!nh_.getParam(name, value)) {
    found.state = Found::State::kOtherType;
    found.given = givenType(given, dest);
    const std::string what = rule.what().empty() ? wanted(dest) : rule.what();
    if (policy == Policy::kOptional)
      ROS_WARN("Parameter [%s] is %s, not %s: the default %s is used", nh_.resolveName(name).c_str(),
               found.given.c_str(), wanted(dest), shown(dest).c_str());
    else if (policy == Policy::kOptionalStrict)
      refuse("Invalid parameter: [" + name + "]; it must be " + what + " (or be left out for " + shown(dest) + ")");
    return found;
  }
  // Set before the rule is checked, so a value that breaks the rule still counts as present for
  // the caller.
  found.state = Found::State::kRead;
  // With a default of 5 and atLeast(1), a given 0 is refused and dest stays 5. Under kRequired the
  // 0 is stored, and require has to refuse it.
  if (policy != Policy::kRequired && !accepted(rule, value)) {
    if (policy == Policy::kOptional)
      refuse("Parameter [" + name + "] must be " + rule.what() + ", got " + shown(value));
    else
      refuse("Invalid parameter: [" + name + "] = " + shown(value) + "; it must be " + rule.what() +
             " (or be left out for " + shown(dest) + ")");
    return found;
  }
  dest = value;
  return found;
}

// The template's body is in this source file only, so callers elsewhere reach it through these
// overloads, one for each supported type.
SettingsReader::Found SettingsReader::read(const std::string& name, int& dest, Policy policy, const Rule& rule) {
  return readAs(name, dest, policy, rule);
}
SettingsReader::Found SettingsReader::read(const std::string& name, double& dest, Policy policy, const Rule& rule) {
  return readAs(name, dest, policy, rule);
}
SettingsReader::Found SettingsReader::read(const std::string& name, bool& dest, Policy policy, const Rule& rule) {
  return readAs(name, dest, policy, rule);
}
SettingsReader::Found SettingsReader::read(const std::string& name, std::string& dest, Policy policy,
                                           const Rule& rule) {
  return readAs(name, dest, policy, rule);
}
SettingsReader::Found SettingsReader::read(const std::string& name, std::vector<std::string>& dest, Policy policy,
                                           const Rule& rule) {
  return readAs(name, dest, policy, rule);
}
SettingsReader::Found SettingsReader::read(const std::string& name, std::vector<double>& dest, Policy policy,
                                           const Rule& rule) {
  return readAs(name, dest, policy, rule);
}

// Empty when the parameter is absent or not a string. No separator is added, so a caller that puts
// the result straight in front of a name needs the slash to be in the parameter.
std::string SettingsReader::prefix(const std::string& name) {
  std::string prefix;
  read(name, prefix, Policy::kOptional);
  return prefix;
}

// Names must not be empty and must stand in the order they were read into value, since a later
// read overwrites an earlier one. If the first gave 3 and the second holds a string, the second is
// refused although value is still 3.
void SettingsReader::require(const std::vector<Found>& names, double value, const Rule& rule) {
  // The last name present is the one the value came from (or the one that failed to give it).
  const Found* decisive = nullptr;
  for (const Found& f : names)
    if (f.state != Found::State::kAbsent) decisive = &f;
  std::ostringstream line;
  if (!decisive) {
    line << "Missing parameter: [" << names.front().name << "]";
    for (std::size_t i = 1; i < names.size(); ++i) line << " (or [" << names[i].name << "])";
    line << "; it has no default, set it to " << rule.what();
  } else if (decisive->state == Found::State::kOtherType) {
    line << "Invalid parameter: [" << decisive->name << "] must be a number, not " << decisive->given << "; set it to "
         << rule.what();
  } else if (!rule.accepts(value)) {
    line << "Invalid parameter: [" << decisive->name << "] = " << value << "; it must be " << rule.what();
  } else {
    return;
  }
  refuse(line.str());
}

void SettingsReader::require(const Found& found, const std::string& value, const Rule& rule) {
  // An absent name, a wrong type and a value the rule rejects, such as an empty string under
  // kNonEmpty, all get the same message.
  if (found.read() && rule.accepts(value)) return;
  refuse("Missing parameter: [" + found.name + "]; it has no default, set it to " + rule.what());
}

}  // namespace velantor
