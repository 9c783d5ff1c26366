// Optional settings from the parameter server that keep a default: a value of another type than
// the setting's is not taken for the default in silence, it is named in a WARN.
//
// Header only: besides the nodes of the shared core, the simulated arm reads its settings this way.
#pragma once

#include <sstream>
#include <string>
#include <vector>

#include <ros/console.h>
#include <ros/node_handle.h>

namespace velantor {
namespace param_detail {

// A value's type as a log line names it.
inline std::string typeOf(const XmlRpc::XmlRpcValue& v) {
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

// What a setting of the destination's type must be, as a log line says it.
inline const char* wanted(const int&) { return "an integer"; }
inline const char* wanted(const double&) { return "a number"; }
inline const char* wanted(const bool&) { return "true or false"; }
inline const char* wanted(const std::string&) { return "a string"; }
inline const char* wanted(const std::vector<std::string>&) { return "a list of strings"; }
inline const char* wanted(const std::vector<double>&) { return "a list of numbers"; }

// A default as a log line shows it.
inline std::string shown(const std::string& v) { return v.empty() ? "(none)" : "[" + v + "]"; }
inline std::string shown(bool v) { return v ? "true" : "false"; }
template <typename T>
std::string shown(const T& v) {
  std::ostringstream out;
  out << v;
  return out.str();
}
template <typename T>
std::string shown(const std::vector<T>& v) {
  std::ostringstream out;
  out << "[";
  for (std::size_t i = 0; i < v.size(); ++i) out << (i ? ", " : "") << v[i];
  out << "]";
  return out.str();
}

// The type a setting was given; a list of the wrong elements is named by the first that does
// not fit.
inline std::string listType(XmlRpc::XmlRpcValue v, bool numbers) {
  if (v.getType() != XmlRpc::XmlRpcValue::TypeArray) return typeOf(v);
  for (int i = 0; i < v.size(); ++i) {
    const XmlRpc::XmlRpcValue::Type t = v[i].getType();
    // roscpp reads booleans into a list of numbers as 0 and 1
    const bool fits = numbers ? (t == XmlRpc::XmlRpcValue::TypeInt || t == XmlRpc::XmlRpcValue::TypeDouble ||
                                 t == XmlRpc::XmlRpcValue::TypeBoolean)
                              : t == XmlRpc::XmlRpcValue::TypeString;
    if (!fits) return "a list holding " + typeOf(v[i]) + " at index " + std::to_string(i);
  }
  return typeOf(v);
}
template <typename T>
std::string givenType(const XmlRpc::XmlRpcValue& v, const T&) {
  return typeOf(v);
}
inline std::string givenType(const XmlRpc::XmlRpcValue& v, const std::vector<double>&) { return listType(v, true); }
inline std::string givenType(const XmlRpc::XmlRpcValue& v, const std::vector<std::string>&) {
  return listType(v, false);
}

}  // namespace param_detail

// Reads the optional setting `name` (resolved as nh resolves it) into dest, as getParam reads it:
// an integer setting takes a floating-point value rounded, a number setting an integer. True when
// it was read. Absent: dest keeps its default, false. Present with a value of another type: dest
// keeps its default, false, and a WARN names the setting, the type it was given and the default
// used ("Parameter [/ns/rate] is a string, not a number: the default 125 is used").
template <typename T>
bool readOptionalParam(const ros::NodeHandle& nh, const std::string& name, T& dest) {
  XmlRpc::XmlRpcValue given;
  if (!nh.getParam(name, given)) return false;
  T value = dest;  // getParam may change a list it then refuses
  if (nh.getParam(name, value)) {
    dest = value;
    return true;
  }
  ROS_WARN("Parameter [%s] is %s, not %s: the default %s is used", nh.resolveName(name).c_str(),
           param_detail::givenType(given, dest).c_str(), param_detail::wanted(dest), param_detail::shown(dest).c_str());
  return false;
}

}  // namespace velantor
