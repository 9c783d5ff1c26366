// Malformed payloads of the three kinds the panel sends, shared by the unit tables and by the
// probes that feed them to the running programs. Every payload here must be dropped by a reader
// that parses it: none may end a node, change a stored target or the auxiliary states, or (for
// commands) switch a mode on, except that a REALTIME start whose lock object cannot be read has
// switched real-time following on in both nodes.
#pragma once

#include <string>
#include <vector>

namespace velantor::test::badinput {

// One row of a table. The label is for people reading the table, while only the text is sent to a
// program, byte for byte and with no wrapping or escaping added.
struct Payload {
  const char* what;
  // An owned string, because several rows are built at run time; the label can stay a bare pointer
  // since the tables fill it from string literals, which outlive every copy of a row.
  std::string text;
};

// Reserving the full length first means the appends do not reallocate, which matters at the sizes
// used here. With n = 0 the result is empty.
inline std::string repeat(const std::string& s, size_t n) {
  std::string out;
  out.reserve(s.size() * n);
  for (size_t i = 0; i < n; ++i) out += s;
  return out;
}

// Deep enough that a recursive parser or copy runs out of stack.
inline std::string deepArray(size_t depth) { return repeat("[", depth) + repeat("]", depth); }
// A depth of 2 gives {"a":{"a":1}}: well-formed JSON closed at every level, so this text tests
// depth and not broken syntax.
inline std::string deepObject(size_t depth) { return repeat("{\"a\":", depth) + "1" + repeat("}", depth); }
// At this depth deepArray yields 400,000 characters and deepObject 1,200,001, five per opening,
// one per closing brace and the single 1 in the middle.
const size_t kDeep = 200000;
// 1,048,576 characters, used for strings that are long without being nested.
const size_t kLong = 1 << 20;

// Text that is not a JSON object at all, for any kind.
inline std::vector<Payload> notAnObject() {
  // Two sorts of rows are mixed here: text that is valid JSON but has another type at the top,
  // such as 42 or [], and text that a strict parser refuses, such as {}{} or a NaN literal. A
  // reader needs both a parse check and a type check to drop them all.
  return {
      {"empty", ""},
      {"blank", "   \n\t "},
      {"plain text", "hello panel"},
      {"truncated object", "{\"command\":\"QUIT\""},
      {"array", "[]"},
      {"array of objects", "[{\"command\":\"QUIT\"}]"},
      {"string", "\"QUIT\""},
      {"number", "42"},
      {"null", "null"},
      {"boolean", "true"},
      {"trailing text", "{\"type\":\"cartesian\"} x"},
      {"two objects", "{}{}"},
      {"NaN literal", "{\"a\":NaN}"},
      {"invalid utf-8", "{\"a\":\"\xff\xfe\"}"},
      {"raw newline in a string", "{\"a\":\"li\nne\"}"},
      {"single quotes", "{'a':1}"},
      {"comment", "{/* c */}"},
      {"deep array", deepArray(kDeep)},
      {"deep object", deepObject(kDeep)},
      {"unterminated long string", "{\"a\":\"" + std::string(kLong, 'A')},
  };
}

// The shared rows come first, then the table's own. The probes wait for exactly one ERROR line per
// row of the joined table when they feed it to a node that reads that kind, so a row that is
// accepted silently, or answered twice, fails the count.
inline std::vector<Payload> withNotAnObject(std::vector<Payload> own) {
  std::vector<Payload> all = notAnObject();
  all.insert(all.end(), own.begin(), own.end());
  return all;
}

// The argument is pasted in as raw JSON, so lockWith("1") gives a number and the quotes of a
// string must be part of the argument. Only lx is varied because getLockInfo reads it first and
// stores flag by flag: a bad lrz would come after five flags had already been overwritten.
inline std::string lockWith(const std::string& lx) {
  return R"({"command":"REALTIME","params":{"action":"start","lock":{"lx":)" + lx +
         R"(,"ly":false,"lz":false,"lrx":false,"lry":false,"lrz":false}}})";
}

// Commands that both readers refuse as a whole. A failing lock object fails on its first member,
// so no lock flag changes either.
inline std::vector<Payload> commands() {
  // Many rows carry QUIT in a wrong place or type, so a reader that accepts one gives itself away
  // by ending. In the duplicate row the later 7 has to win over the earlier QUIT for the command
  // to be refused.
  return withNotAnObject({
      {"empty object", "{}"},
      {"command null", R"({"command":null})"},
      {"command number", R"({"command":1})"},
      {"command boolean", R"({"command":true})"},
      {"command array", R"({"command":["QUIT"]})"},
      {"command object", R"({"command":{"QUIT":true}})"},
      {"command name in other case", R"({"Command":"QUIT"})"},
      {"command 1e400", R"({"command":1e400})"},
      {"duplicate command, last one bad", R"({"command":"QUIT","command":7})"},
      {"REALTIME without params", R"({"command":"REALTIME"})"},
      {"REALTIME params null", R"({"command":"REALTIME","params":null})"},
      {"REALTIME params string", R"({"command":"REALTIME","params":"start"})"},
      {"REALTIME params array", R"({"command":"REALTIME","params":["start"]})"},
      {"REALTIME without action", R"({"command":"REALTIME","params":{}})"},
      {"REALTIME action number", R"({"command":"REALTIME","params":{"action":1}})"},
      {"REALTIME action array", R"({"command":"REALTIME","params":{"action":["start"]}})"},
      {"REALTIME start without lock", R"({"command":"REALTIME","params":{"action":"start"}})"},
      {"lock null", R"({"command":"REALTIME","params":{"action":"start","lock":null}})"},
      {"lock array", R"({"command":"REALTIME","params":{"action":"start","lock":[true]}})"},
      {"lock empty", R"({"command":"REALTIME","params":{"action":"start","lock":{}}})"},
      {"lock as number", lockWith("1")},
      {"lock as string", lockWith("\"true\"")},
      {"lock Infinity", lockWith("Infinity")},
      {"lock deeply nested", lockWith(deepArray(kDeep))},
  });
}

// Both arguments are raw JSON text. The second continues the value object, so it must start with a
// comma and leave the closing braces to this function. Pasting also lets x bring in further
// members: 0.9,"x":"bad" produces an object with x twice.
inline std::string cartesianWith(const std::string& x,
                                 const std::string& rest = R"(,"y":0.9,"z":0.9,"rx":0,"ry":0,"rz":0)") {
  return R"({"type":"cartesian","mode":"pos","value":{"x":)" + x + rest + "}}";
}

// Coordinates that must be dropped at their failing read; none of their values may be stored.
inline std::vector<Payload> coordinates() {
  // The good numbers are 0.9, away from the targets the probes set (0.4, -0.5, 0.3 for the
  // follower), so a value that slips through moves the output visibly. The rows without rz or J6
  // fail at the last read of their conversion, after the other five members were read, and so
  // check that a partly filled result is not used.
  return withNotAnObject({
      {"empty object", "{}"},
      {"no mode", R"({"type":"cartesian"})"},
      {"no type", R"({"mode":"pos"})"},
      {"type number", R"({"type":1,"mode":"pos"})"},
      {"type null", R"({"type":null,"mode":"pos"})"},
      {"type array", R"({"type":["cartesian"],"mode":"pos"})"},
      {"mode boolean", R"({"type":"cartesian","mode":true})"},
      {"mode object", R"({"type":"cartesian","mode":{"pos":1}})"},
      {"type long unterminated", "{\"type\":\"" + std::string(kLong, 'c')},
      {"pos without value", R"({"type":"cartesian","mode":"pos"})"},
      {"value null", R"({"type":"cartesian","mode":"pos","value":null})"},
      {"value array", R"({"type":"cartesian","mode":"pos","value":[0.9,0.9,0.9,0,0,0]})"},
      {"value string", R"({"type":"cartesian","mode":"pos","value":"0.9,0.9,0.9"})"},
      {"rz missing", cartesianWith("0.9", R"(,"y":0.9,"z":0.9,"rx":0,"ry":0)")},
      {"x missing", R"({"type":"cartesian","mode":"pos","value":{"y":0.9,"z":0.9,"rx":0,"ry":0,"rz":0}})"},
      {"x string", cartesianWith("\"0.9\"")},
      {"x boolean", cartesianWith("true")},
      {"x null", cartesianWith("null")},
      {"x array", cartesianWith("[0.9]")},
      {"x object", cartesianWith("{\"v\":0.9}")},
      {"x 1e400", cartesianWith("1e400")},
      {"x -1e400", cartesianWith("-1e400")},
      {"x NaN", cartesianWith("NaN")},
      {"x Infinity", cartesianWith("Infinity")},
      {"x deeply nested", cartesianWith(deepArray(kDeep))},
      {"duplicate x, last one bad", cartesianWith("0.9,\"x\":\"bad\"")},
      {"duplicate value, last one null",
       R"({"type":"cartesian","mode":"pos","value":{"x":0.9,"y":0.9,"z":0.9,"rx":0,"ry":0,"rz":0},"value":null})"},
      {"joint J6 missing", R"({"type":"joint","mode":"pos","value":{"J1":1,"J2":1,"J3":1,"J4":1,"J5":1}})"},
      {"joint J1 string", R"({"type":"joint","mode":"pos","value":{"J1":"1","J2":1,"J3":1,"J4":1,"J5":1,"J6":1}})"},
      {"joint value array", R"({"type":"joint","mode":"pos","value":[1,1,1,1,1,1]})"},
  });
}

// Auxiliary states that must be dropped whole: neither list may change.
inline std::vector<Payload> states() {
  // The mixed rows pair one good list with one bad one, in both directions, so a reader that
  // stores the first list before checking the second is caught. The recorder holds DO1 true and
  // AO1 300 when these arrive; taking DO1 false from such a row would turn the expected ",1,300"
  // ending of its data line into ",0,300".
  return withNotAnObject({
      {"digital array", R"({"digital":[true]})"},
      {"digital boolean", R"({"digital":true})"},
      {"digital string", R"({"digital":"DO1"})"},
      {"digital number", R"({"digital":1})"},
      {"analog array", R"({"analog":[300]})"},
      {"analog string", R"({"analog":"300"})"},
      {"digital value number", R"({"digital":{"DO1":1}})"},
      {"digital value string", R"({"digital":{"DO1":"true"}})"},
      {"digital value null", R"({"digital":{"DO1":null}})"},
      {"digital value object", R"({"digital":{"DO1":{}}})"},
      {"digital value array", R"({"digital":{"DO1":[true]}})"},
      {"analog value string", R"({"analog":{"AO1":"300"}})"},
      {"analog value null", R"({"analog":{"AO1":null}})"},
      {"analog value array", R"({"analog":{"AO1":[300]}})"},
      {"analog value object", R"({"analog":{"AO1":{}}})"},
      {"analog NaN", R"({"analog":{"AO1":NaN}})"},
      {"analog 1e400", R"({"analog":{"AO1":1e400}})"},
      {"good digital, bad analog", R"({"digital":{"DO1":false,"DO2":true},"analog":{"AO1":"1"}})"},
      {"good analog, bad digital", R"({"digital":{"DO1":0},"analog":{"AO1":1}})"},
      {"duplicate digital, last one bad", R"({"digital":{"DO1":false},"digital":5})"},
      {"duplicate channel, last one bad", R"({"analog":{"AO1":1,"AO1":"x"}})"},
      {"digital value deeply nested", "{\"digital\":{\"DO1\":" + deepArray(kDeep) + "}}"},
      {"long channel name, bad value", "{\"digital\":{\"" + std::string(kLong, 'D') + "\":1}}"},
  });
}

}  // namespace velantor::test::badinput
