// Strict typing of panel payload members.
#include <functional>
#include <string>

#include <gtest/gtest.h>
#include <velantor_ros/payload.h>

using velantor::json;

TEST(Payload, ParseObjectRefusesTextThatIsNotAnObject) {
  EXPECT_NO_THROW(velantor::parseObject(R"({"command":"QUIT"})"));
  // The number, the string and null are valid JSON but not objects, and "{} {}" is an object with
  // more text after it. All must throw the same exception family as a syntax error, so one catch
  // of json::exception covers both.
  for (const char* bad : {"", "not json", "[1,2]", "5", "\"QUIT\"", "null", "{\"a\":", "{} {}"})
    EXPECT_THROW(velantor::parseObject(bad), json::exception) << bad;
}

TEST(Payload, MemberReadsAreStrict) {
  const json o = json::parse(R"({"s":"t","b":true,"n":1.5,"i":3,"z":0,"o":{}})");
  EXPECT_EQ(velantor::memberString(o, "s"), "t");
  EXPECT_TRUE(velantor::memberBool(o, "b"));
  EXPECT_DOUBLE_EQ(velantor::memberNumber(o, "n"), 1.5);
  EXPECT_DOUBLE_EQ(velantor::memberNumber(o, "i"), 3);
  // A plain lookup of an absent key gives null instead of throwing, which lets lookups be nested;
  // the typed readers then refuse that null.
  EXPECT_TRUE(velantor::member(o, "missing").is_null());
  EXPECT_THROW(velantor::memberString(o, "missing"), json::exception);
  EXPECT_THROW(velantor::memberString(o, "n"), json::exception);
  EXPECT_THROW(velantor::memberBool(o, "z"), json::exception);  // 0 is not false
  EXPECT_THROW(velantor::memberNumber(o, "s"), json::exception);
  EXPECT_THROW(velantor::memberNumber(o, "b"), json::exception);
  EXPECT_THROW(velantor::member(json::array(), "x"), json::exception);
  // 1e400 is beyond the largest double, about 1.8e308. The parse sits inside the macro, so a throw
  // from the parser satisfies the check as well.
  EXPECT_THROW(velantor::memberNumber(json::parse("{\"x\":1e400}"), "x"), json::exception);
}

// What the operator reads in "Failed to parse command: [...]": a member that is not there is
// called missing, one that is there with the wrong type is named with its type.
TEST(Payload, MissingMembersAreToldApartFromMistypedOnes) {
  const json o = json::parse(R"({"plot":null,"lock":{},"n":"1","params":"start"})");
  struct Case {
    const char* what;
    std::function<void()> read;
    const char* text;
  } cases[] = {
      {"absent boolean", [&] { velantor::memberBool(o, "x"); }, "missing member \"x\""},
      {"absent string", [&] { velantor::memberString(o, "name"); }, "missing member \"name\""},
      {"absent number", [&] { velantor::memberNumber(o.at("lock"), "lx"); }, "missing member \"lx\""},
      {"member of an absent object", [&] { velantor::memberString(velantor::member(o, "metadata"), "name"); },
       "missing member \"name\""},
      {"required member", [&] { velantor::requiredMember(o, "params2"); }, "missing member \"params2\""},
      {"null is there, of the wrong type", [&] { velantor::memberBool(o, "plot"); },
       "\"plot\" must be a boolean, but is null"},
      {"string for a number", [&] { velantor::memberNumber(o, "n"); }, "\"n\" must be a number, but is string"},
      {"member of a string", [&] { velantor::memberString(o.at("params"), "action"); },
       "cannot read member \"action\" of a string"},
  };
  for (const Case& c : cases) {
    try {
      c.read();
      // Reached only when the read returned without throwing; it records the failure and lets the
      // remaining cases run.
      ADD_FAILURE() << c.what << ": no error";
    } catch (const json::exception& e) {
      // The text is searched for, not compared whole, because the library puts its own prefix
      // before the message.
      const std::string what = e.what();
      EXPECT_NE(what.find(c.text), std::string::npos) << c.what << ": " << what;
      // Both sides are booleans: the wording for a wrong type must appear exactly when the case
      // expects it, so a missing member can't also be reported as mistyped.
      EXPECT_EQ(what.find("must be") != std::string::npos, std::string(c.text).find("must be") != std::string::npos)
          << c.what << ": " << what;
    }
  }
  EXPECT_TRUE(velantor::requiredMember(o, "plot").is_null());  // there, whatever its type
}

TEST(Payload, LogFormIsShortAndPrintable) {
  EXPECT_EQ(velantor::payloadForLog("abc"), "abc");
  // The length 4 is given because construction from a bare literal would stop at the zero byte and
  // leave only "a".
  EXPECT_EQ(velantor::payloadForLog(std::string("a\0b\n", 4)), "a\\x00b\\x0a");
  const std::string longText(10000, 'x');
  const std::string shortened = velantor::payloadForLog(longText, 100);
  // The 30 bytes above the limit of 100 leave room for the note that gives the original size.
  EXPECT_LT(shortened.size(), 130u);
  EXPECT_NE(shortened.find("10000 bytes"), std::string::npos);
}

// The DEBUG echo keeps every payload a panel sends whole, escaped, and cuts only text beyond
// 4 KiB, never inside a character.
TEST(Payload, EchoIsWholeUpToFourKibibytes) {
  std::string state = "{\"digital\":{";
  // Stopping 40 bytes early leaves room for the last entry, 13 bytes with a three-digit number,
  // and the two closing braces, so the text stays within the limit.
  for (int k = 0; state.size() < velantor::kEchoBytes - 40; ++k)
    state += (k ? "," : "") + std::string("\"DO") + std::to_string(k) + "\":true";
  state += "}}";
  ASSERT_GT(state.size(), 256u);
  EXPECT_EQ(velantor::payloadForEcho(state), state);
  EXPECT_EQ(velantor::payloadForEcho(std::string(velantor::kEchoBytes, 'a')), std::string(velantor::kEchoBytes, 'a'));
  EXPECT_EQ(velantor::payloadForEcho("a\nb"), "a\\x0ab");

  const std::string over = std::string(velantor::kEchoBytes, 'a') + "b";
  // The count is the size before the cut, 4096 + 1.
  EXPECT_EQ(velantor::payloadForEcho(over), std::string(velantor::kEchoBytes, 'a') + "...(4097 bytes)");
  // A two-byte character across the cut is left out whole.
  const std::string accented = std::string(velantor::kEchoBytes - 1, 'a') + "\xc3\xa9" + "z";
  // The character's two bytes are at offsets 4095 and 4096, so a cut at 4096 would keep half of
  // it. The echo keeps 4095 bytes and reports 4095 + 2 + 1 = 4098.
  EXPECT_EQ(velantor::payloadForEcho(accented),
            std::string(velantor::kEchoBytes - 1, 'a') + "...(" + std::to_string(accented.size()) + " bytes)");
}
