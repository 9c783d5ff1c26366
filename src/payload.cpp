#include <algorithm>
#include <cmath>
#include <cstdio>

#include <velantor_ros/payload.h>

namespace velantor {

namespace {
[[noreturn]] void typeError(const std::string& what) {
  // The library's own exception type, so one catch at the callback boundary covers it.
  throw json::type_error::create(302, what, nullptr);
}

// A member that is not there at all, told apart from one of the wrong type: the library's own
// kind of error for a key that is not found.
[[noreturn]] void missingMember(const std::string& key) {
  throw json::out_of_range::create(403, "missing member \"" + key + "\"", nullptr);
}

// The member key of obj for a typed read: absent, or obj absent (read as null), is a missing
// member; obj of another kind cannot hold members.
const json& requiredValue(const json& obj, const std::string& key) {
  if (obj.is_null()) missingMember(key);
  if (!obj.is_object()) typeError("cannot read member \"" + key + "\" of a " + obj.type_name());
  auto it = obj.find(key);
  if (it == obj.end()) missingMember(key);
  return *it;
}

// Nesting far beyond any payload of the panel. The library parses and copies nested values
// recursively, so a payload of a few hundred kilobytes of brackets would overflow the stack
// and end the node; such text is refused before it is parsed.
constexpr int kMaxDepth = 64;

void checkDepth(const std::string& text) {
  int depth = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\')
        ++i;
      else if (c == '"')
        in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > kMaxDepth)
        throw json::parse_error::create(101, i + 1,
                                        "payload nested deeper than " + std::to_string(kMaxDepth) + " levels", nullptr);
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
}

const json& nullJson() {
  static const json kNull;
  return kNull;
}
}  // namespace

json parseObject(const std::string& text) {
  checkDepth(text);
  json j = json::parse(text);
  if (!j.is_object()) typeError(std::string("payload must be a JSON object, but is ") + j.type_name());
  return j;
}

const json& member(const json& obj, const std::string& key) {
  if (obj.is_null()) missingMember(key);
  if (!obj.is_object()) typeError("cannot read member \"" + key + "\" of a " + obj.type_name());
  auto it = obj.find(key);
  return it == obj.end() ? nullJson() : *it;
}

const json& requiredMember(const json& obj, const std::string& key) { return requiredValue(obj, key); }

std::string memberString(const json& obj, const std::string& key) {
  const json& v = requiredValue(obj, key);
  if (!v.is_string()) typeError("\"" + key + "\" must be a string, but is " + v.type_name());
  return v.get<std::string>();
}

bool memberBool(const json& obj, const std::string& key) {
  const json& v = requiredValue(obj, key);
  if (!v.is_boolean()) typeError("\"" + key + "\" must be a boolean, but is " + v.type_name());
  return v.get<bool>();
}

double memberNumber(const json& obj, const std::string& key) {
  const json& v = requiredValue(obj, key);
  if (!v.is_number()) typeError("\"" + key + "\" must be a number, but is " + v.type_name());
  const double d = v.get<double>();
  if (!std::isfinite(d)) typeError("\"" + key + "\" must be a finite number");
  return d;
}

namespace {

// Appends text[0, n) with control characters escaped.
void appendEscaped(std::string& out, const std::string& text, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c == 0x7f) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02x", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
}

// A cut at n moved back to the start of a UTF-8 sequence, so that a shortened text does not end
// in half a character.
std::size_t cutAtCharacter(const std::string& text, std::size_t n) {
  std::size_t back = 0;
  while (n > 0 && back < 3 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) {
    --n;
    ++back;
  }
  return n;
}

}  // namespace

std::string payloadForLog(const std::string& text, std::size_t max_len) {
  // How many bytes of text fit into max_len once escaped.
  std::size_t n = 0;
  for (std::size_t len = 0; n < text.size() && len < max_len; ++n) {
    const unsigned char c = static_cast<unsigned char>(text[n]);
    len += (c < 0x20 || c == 0x7f) ? 4 : 1;
  }
  if (n < text.size()) n = cutAtCharacter(text, n);
  std::string out;
  out.reserve(std::min(text.size(), max_len) + 16);
  appendEscaped(out, text, n);
  if (n < text.size()) out += "...(" + std::to_string(text.size()) + " bytes)";
  return out;
}

std::string payloadForEcho(const std::string& text) {
  std::size_t n = text.size();
  if (n > kEchoBytes) n = cutAtCharacter(text, kEchoBytes);
  std::string out;
  out.reserve(n + 32);
  appendEscaped(out, text, n);
  if (n < text.size()) out += "...(" + std::to_string(text.size()) + " bytes)";
  return out;
}

}  // namespace velantor
