#include "json/reader.h"

#include <cmath>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "json/writer.h"

namespace gridmill::json {
namespace {

// The decoded value in the writer's compact form, or the error message after "error: ".
std::string decoded(std::string_view body) {
  Result<Value> value = decode(body);
  if (!value) return "error: " + value.error().message();
  return encode(*value);
}

double decodedNumber(std::string_view body) {
  Result<Value> value = decode(body);
  EXPECT_TRUE(value.has_value()) << body << ": " << value.error().message();
  if (!value) return std::nan("");
  EXPECT_TRUE(value->isFloat()) << body;
  return value->isFloat() ? value->asFloat() : std::nan("");
}

struct Case {
  std::string body;
  std::string want;  // compact JSON of the decoded value, or "error: " + message
};

TEST(Reader, Values) {
  const Case cases[] = {
      {"null", "null"},
      {"true", "true"},
      {"false", "false"},
      {" \t\r\n 5 ", "5"},
      {R"("")", R"("")"},
      {R"("text")", R"("text")"},
      {"[]", "[]"},
      {"{}", "{}"},
      {" [ 1 , \"a\" , null , true , [ ] , { } ] ", R"([1,"a",null,true,[],{}])"},
      {R"({"b":1,"a":{"y":[2,{"z":false}],"x":null}})",
       R"({"a":{"x":null,"y":[2,{"z":false}]},"b":1})"},
      {" {\n  \"k\" :\t\"v\"\r\n} ", R"({"k":"v"})"},
  };
  for (const Case& c : cases) EXPECT_EQ(decoded(c.body), c.want) << c.body;
}

TEST(Reader, RepeatedMemberLastWins) {
  EXPECT_EQ(decoded(R"({"a":1,"b":2,"a":3})"), R"({"a":3,"b":2})");
  EXPECT_EQ(decoded(R"({"a":{"x":1},"a":null})"), R"({"a":null})");
}

TEST(Reader, OnlyTheFirstValueIsRead) {
  const Case cases[] = {
      {"{}{}", "{}"},      {R"({"a":1} garbage)", R"({"a":1})"},
      {"5 6", "5"},        {"5x", "5"},
      {"01", "0"},         {"-01", "-0"},
      {"truex", "true"},   {"nullnull", "null"},
      {"[1]]", "[1]"},     {R"("a""b")", R"("a")"},
      {"[1] \xff", "[1]"},
  };
  for (const Case& c : cases) EXPECT_EQ(decoded(c.body), c.want) << c.body;
}

TEST(Reader, NumbersAreFloatsReadWithCorrectRounding) {
  struct NumberCase {
    const char* body;
    double want;
  };
  const NumberCase cases[] = {
      {"0", 0.0},
      {"5", 5.0},
      {"-7", -7.0},
      {"1.5", 1.5},
      {"1e3", 1000.0},
      {"1E+3", 1000.0},
      {"-1.25e-2", -0.0125},
      {"0.1", 0.1},
      {"12345678901234567890", 12345678901234567890.0},
      {"123456789012345678901234", 123456789012345678901234.0},
      {"9007199254740993", 9007199254740992.0},  // halfway: rounds to even
      {"83394e-145", 83394e-145},
      {"44.4e45", 44.4e45},
      {"2.2250738585072011e-308", 2.2250738585072011e-308},
      {"1.7976931348623157e308", 1.7976931348623157e308},
      {"3e-324", 5e-324},
      {"1e-400", 0.0},
      {"2e-324", 0.0},
      {"0e99999", 0.0},
      {"0.0001e310", 1e306},
      {"1000e-3", 1.0},
  };
  for (const NumberCase& c : cases) EXPECT_EQ(decodedNumber(c.body), c.want) << c.body;

  EXPECT_TRUE(std::signbit(decodedNumber("-0")));
  EXPECT_TRUE(std::signbit(decodedNumber("-0.0")));
  EXPECT_TRUE(std::signbit(decodedNumber("-1e-400")));  // underflow keeps the sign
  EXPECT_FALSE(std::signbit(decodedNumber("0")));

  // Long texts: from_chars reads every digit.
  EXPECT_EQ(decodedNumber("0." + std::string(400, '0') + "1e400"), 0.1);
  EXPECT_EQ(decodedNumber("1" + std::string(300, '0')), 1e300);
  EXPECT_EQ(decodedNumber("0." + std::string(400, '0') + "1"), 0.0);
}

TEST(Reader, NumbersBeyondTheFloatRangeAreErrors) {
  const Case cases[] = {
      {"1e400", "error: number 1e400 is beyond the range of 64-bit floats at offset 0"},
      {"[-1e400]", "error: number -1e400 is beyond the range of 64-bit floats at offset 1"},
      {"1.8e308", "error: number 1.8e308 is beyond the range of 64-bit floats at offset 0"},
      {"0.001e312", "error: number 0.001e312 is beyond the range of 64-bit floats at offset 0"},
      {"1e99999999999999999999",
       "error: number 1e99999999999999999999 is beyond the range of 64-bit floats at offset 0"},
      {"1" + std::string(400, '0'), "error: number " +
                                        std::string(32, '1').replace(1, 31, 31, '0') +
                                        "... is beyond the range of 64-bit floats at offset 0"},
  };
  for (const Case& c : cases) EXPECT_EQ(decoded(c.body), c.want) << c.body;
}

TEST(Reader, Strings) {
  const Case cases[] = {
      {R"("a\"b\\c\/d")", R"("a\"b\\c/d")"},
      {R"("\b\f\n\r\t")", R"("\b\f\n\r\t")"},
      {R"("\u0041\u00e9\u20AC")", "\"A\u00e9\u20ac\""},
      {R"("\u0000")", R"("\u0000")"},
      {R"("\ud83d\ude00")", "\"\U0001F600\""},    // surrogate pair
      {R"("\uD83D\uDE00")", "\"\U0001F600\""},    // upper-case hex
      {R"("\ud800x")", "\"\uFFFDx\""},            // lone high surrogate
      {R"("\udc00")", "\"\uFFFD\""},              // lone low surrogate
      {R"("\ud800\ud800")", "\"\uFFFD\uFFFD\""},  // two high surrogates
      {R"("\ud800\u0041")", "\"\uFFFDA\""},       // high surrogate, then another escape
      {R"("\ud800\n")", "\"\uFFFD\\n\""},         // high surrogate, then a short escape
      {"\"caf\u00e9 \U0001F600\"", "\"caf\u00e9 \U0001F600\""},
      {"\"\x7f\"", "\"\x7f\""},
      // Invalid UTF-8 inside strings: each offending byte becomes U+FFFD.
      {"\"a\xff"
       "b\"",
       "\"a\uFFFDb\""},
      {"\"\xc3\"", "\"\uFFFD\""},
      {"\"\xe2\x82\"", "\"\uFFFD\uFFFD\""},
      {"\"\xed\xa0\x80\"", "\"\uFFFD\uFFFD\uFFFD\""},
      {"\"\xc0\xaf\"", "\"\uFFFD\uFFFD\""},
      {"{\"\xff\":1}", "{\"\uFFFD\":1}"},
  };
  for (const Case& c : cases) {
    WriteOptions raw;
    raw.htmlSafe = false;
    Result<Value> value = decode(c.body);
    ASSERT_TRUE(value.has_value()) << c.body << ": " << value.error().message();
    EXPECT_EQ(encode(*value, raw), c.want) << c.body;
  }
}

TEST(Reader, Errors) {
  const Case cases[] = {
      {"", "error: EOF"},
      {" \t\r\n ", "error: EOF"},
      {"x", "error: invalid character 'x' looking for beginning of value at offset 0"},
      {"  }", "error: invalid character '}' looking for beginning of value at offset 2"},
      {"+1", "error: invalid character '+' looking for beginning of value at offset 0"},
      {".5", "error: invalid character '.' looking for beginning of value at offset 0"},
      {"NaN", "error: invalid character 'N' looking for beginning of value at offset 0"},
      {"'a'", R"(error: invalid character '\'' looking for beginning of value at offset 0)"},
      {"\x01", R"(error: invalid character '\x01' looking for beginning of value at offset 0)"},
      {"\xff", R"(error: invalid character '\xff' looking for beginning of value at offset 0)"},
      {"\xc3\xa9", "error: invalid character '\u00e9' looking for beginning of value at offset 0"},
      {"\xef\xbb\xbf{}",
       R"(error: invalid character '\ufeff' looking for beginning of value at offset 0)"},
      {"[\u2028]",
       R"(error: invalid character '\u2028' looking for beginning of value at offset 1)"},
      {"\U0001F600",
       "error: invalid character '\U0001F600' looking for beginning of value at offset 0"},
      {"\xef\xbf\xbd",
       "error: invalid character '\uFFFD' looking for beginning of value at offset 0"},
      {R"({"a":})", "error: invalid character '}' looking for beginning of value at offset 5"},
      {"[1,]", "error: invalid character ']' looking for beginning of value at offset 3"},
      {R"({"a":1,})",
       "error: invalid character '}' looking for beginning of object key string at offset 7"},
      {"{a:1}",
       "error: invalid character 'a' looking for beginning of object key string at offset 1"},
      {R"({"a" 1})", "error: invalid character '1' after object key at offset 5"},
      {R"({"a":1 "b":2})", "error: invalid character '\"' after object key:value pair at offset 7"},
      {"[1 2]", "error: invalid character '2' after array element at offset 3"},
      {"[1}", "error: invalid character '}' after array element at offset 2"},
      {"[", "error: unexpected EOF looking for beginning of value at offset 1"},
      {"[1", "error: unexpected EOF after array element at offset 2"},
      {"[1,", "error: unexpected EOF looking for beginning of value at offset 3"},
      {"{", "error: unexpected EOF looking for beginning of object key string at offset 1"},
      {R"({"a")", "error: unexpected EOF after object key at offset 4"},
      {R"({"a":)", "error: unexpected EOF looking for beginning of value at offset 5"},
      {R"({"a":1)", "error: unexpected EOF after object key:value pair at offset 6"},
      {R"("abc)", "error: unexpected EOF in string literal at offset 4"},
      {"\"a\nb\"", R"(error: invalid character '\n' in string literal at offset 2)"},
      {"\"a\tb\"", R"(error: invalid character '\t' in string literal at offset 2)"},
      {R"("\x")", "error: invalid character 'x' in string escape code at offset 2"},
      {R"("\)", "error: unexpected EOF in string escape code at offset 2"},
      {R"("\u12g4")",
       "error: invalid character 'g' in \\u hexadecimal character escape at offset 5"},
      {R"("\u12)", "error: unexpected EOF in \\u hexadecimal character escape at offset 5"},
      {"tru", "error: unexpected EOF in literal true (expecting 'e') at offset 3"},
      {"trUe", "error: invalid character 'U' in literal true (expecting 'u') at offset 2"},
      {"fals!", "error: invalid character '!' in literal false (expecting 'e') at offset 4"},
      {"nul", "error: unexpected EOF in literal null (expecting 'l') at offset 3"},
      {"-", "error: unexpected EOF in numeric literal at offset 1"},
      {"-a", "error: invalid character 'a' in numeric literal at offset 1"},
      {"1.", "error: unexpected EOF after decimal point in numeric literal at offset 2"},
      {"1.e5", "error: invalid character 'e' after decimal point in numeric literal at offset 2"},
      {"1e", "error: unexpected EOF in exponent of numeric literal at offset 2"},
      {"1e+", "error: unexpected EOF in exponent of numeric literal at offset 3"},
      {"1e+x", "error: invalid character 'x' in exponent of numeric literal at offset 3"},
  };
  for (const Case& c : cases) EXPECT_EQ(decoded(c.body), c.want) << c.body;
}

TEST(Reader, DepthLimit) {
  auto nestedArrays = [](int depth) {
    return std::string(static_cast<size_t>(depth), '[') +
           std::string(static_cast<size_t>(depth), ']');
  };
  EXPECT_TRUE(decode(nestedArrays(kMaxDepth)).has_value());
  EXPECT_EQ(decoded(nestedArrays(kMaxDepth + 1)),
            "error: nesting deeper than 512 levels of arrays and objects at offset 512");

  std::string objects;
  for (int i = 0; i < kMaxDepth; ++i) objects += R"({"a":)";
  objects += "1" + std::string(static_cast<size_t>(kMaxDepth), '}');
  EXPECT_TRUE(decode(objects).has_value());
  EXPECT_EQ(decoded(R"({"a":)" + objects + "}"),
            "error: nesting deeper than 512 levels of arrays and objects at offset 2560");

  // Thousands (and a million) of levels give the error, never a crash; nor does a truncated one.
  EXPECT_FALSE(decode(std::string(1'000'000, '[')).has_value());
  std::string deepObjects;
  for (int i = 0; i < 100'000; ++i) deepObjects += R"({"a":[)";
  EXPECT_FALSE(decode(deepObjects).has_value());
  EXPECT_EQ(decoded(std::string(300, '[')),
            "error: unexpected EOF looking for beginning of value at offset 300");
}

TEST(Reader, WideAndLongInputs) {
  // Breadth is not depth: a long flat list decodes.
  std::string list = "[";
  for (int i = 0; i < 100'000; ++i) list += i == 0 ? "1" : ",1";
  list += "]";
  Result<Value> value = decode(list);
  ASSERT_TRUE(value.has_value());
  EXPECT_EQ(value->asList().size(), 100'000u);

  const std::string text(1 << 20, 'x');
  Result<Value> longText = decode("\"" + text + "\"");
  ASSERT_TRUE(longText.has_value());
  EXPECT_EQ(longText->asText(), text);
}

TEST(Reader, RoundTripThroughTheWriter) {
  const std::string bodies[] = {
      R"({"id":1,"name":"Ada","score":2.5,"tags":["a","b"],"x":null,"y":true})",
      R"([1e+21,1e-7,-0,0.000001,123456789,"\u003c\u0026\u003e\u2028"])",
  };
  for (const std::string& body : bodies) EXPECT_EQ(decoded(body), body);
}

}  // namespace
}  // namespace gridmill::json
