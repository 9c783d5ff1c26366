// Strict typing of panel payload members.
#include <gtest/gtest.h>
#include <velantor_ros/payload.h>

using velantor::json;

TEST(Payload, ParseObjectRefusesTextThatIsNotAnObject) {
  EXPECT_NO_THROW(velantor::parseObject(R"({"command":"QUIT"})"));
  for (const char* bad : {"", "not json", "[1,2]", "5", "\"QUIT\"", "null", "{\"a\":", "{} {}"})
    EXPECT_THROW(velantor::parseObject(bad), json::exception) << bad;
}

TEST(Payload, MemberReadsAreStrict) {
  const json o = json::parse(R"({"s":"t","b":true,"n":1.5,"i":3,"z":0,"o":{}})");
  EXPECT_EQ(velantor::memberString(o, "s"), "t");
  EXPECT_TRUE(velantor::memberBool(o, "b"));
  EXPECT_DOUBLE_EQ(velantor::memberNumber(o, "n"), 1.5);
  EXPECT_DOUBLE_EQ(velantor::memberNumber(o, "i"), 3);
  EXPECT_TRUE(velantor::member(o, "missing").is_null());
  EXPECT_THROW(velantor::memberString(o, "missing"), json::exception);
  EXPECT_THROW(velantor::memberString(o, "n"), json::exception);
  EXPECT_THROW(velantor::memberBool(o, "z"), json::exception);  // 0 is not false
  EXPECT_THROW(velantor::memberNumber(o, "s"), json::exception);
  EXPECT_THROW(velantor::memberNumber(o, "b"), json::exception);
  EXPECT_THROW(velantor::member(json::array(), "x"), json::exception);
  EXPECT_THROW(velantor::memberNumber(json::parse("{\"x\":1e400}"), "x"), json::exception);
}

TEST(Payload, LogFormIsShortAndPrintable) {
  EXPECT_EQ(velantor::payloadForLog("abc"), "abc");
  EXPECT_EQ(velantor::payloadForLog(std::string("a\0b\n", 4)), "a\\x00b\\x0a");
  const std::string longText(10000, 'x');
  const std::string shortened = velantor::payloadForLog(longText, 100);
  EXPECT_LT(shortened.size(), 130u);
  EXPECT_NE(shortened.find("10000 bytes"), std::string::npos);
}
