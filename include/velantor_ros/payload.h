// Reading the panel's JSON payloads (commands, coordinates, aux states) with the strict
// typing rules the nodes share: text must be a string, flags booleans, numbers numbers.
// Every failure is a nlohmann::json::exception, so one catch at a callback's boundary
// handles them all. A member that is not there is reported as missing ("missing member
// \"plot\""), one of the wrong kind by its type ("\"plot\" must be a boolean, but is null").
#pragma once

#include <cstddef>
#include <string>

#include <nlohmann/json.hpp>

namespace velantor {

using json = nlohmann::json;

// Parses a whole payload; throws parse_error for text that is not JSON and type_error when
// the text is JSON but not an object.
json parseObject(const std::string& text);

// The member key of obj, or null when absent; throws when obj is null (a missing member
// itself: out_of_range) or not an object (type_error).
const json& member(const json& obj, const std::string& key);

// The member key of obj, of any type; throws out_of_range when it is not there.
const json& requiredMember(const json& obj, const std::string& key);

// Typed member reads: a member that is not there (or whose object is not there) throws
// out_of_range, one of another type throws type_error.
std::string memberString(const json& obj, const std::string& key);
bool memberBool(const json& obj, const std::string& key);
// JSON numbers only (no strings, no booleans), and finite.
double memberNumber(const json& obj, const std::string& key);

// The payload shortened for a log line: about max_len bytes at most, control characters escaped.
std::string payloadForLog(const std::string& text, std::size_t max_len = 256);

// Payloads up to this many bytes are echoed whole in the readers' DEBUG lines ("Received
// ...: [%s]"): a state message with many outputs stays readable; only text far beyond what
// a panel sends is cut.
constexpr std::size_t kEchoBytes = 4096;

// The payload for its DEBUG echo: control characters escaped, cut after kEchoBytes bytes of
// the payload with its full size noted.
std::string payloadForEcho(const std::string& text);

}  // namespace velantor
