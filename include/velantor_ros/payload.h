// Reading the panel's JSON payloads (commands, coordinates, aux states) with the strict
// typing rules the nodes share: text must be a string, flags booleans, numbers numbers.
// Every failure is a nlohmann::json::exception, so one catch at a callback's boundary
// handles them all.
#pragma once

#include <cstddef>
#include <string>

#include <nlohmann/json.hpp>

namespace velantor {

using json = nlohmann::json;

// Parses a whole payload; throws parse_error for text that is not JSON and type_error when
// the text is JSON but not an object.
json parseObject(const std::string& text);

// The member key of obj, or null when absent; throws type_error when obj is not an object.
const json& member(const json& obj, const std::string& key);

// Typed member reads; a missing member reads as null and fails like a mistyped one.
std::string memberString(const json& obj, const std::string& key);
bool memberBool(const json& obj, const std::string& key);
// JSON numbers only (no strings, no booleans), and finite.
double memberNumber(const json& obj, const std::string& key);

// The payload shortened for a log line: at most maxLen bytes, control characters escaped.
std::string payloadForLog(const std::string& text, std::size_t maxLen = 256);

}  // namespace velantor
