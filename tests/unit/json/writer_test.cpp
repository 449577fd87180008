#include "json/writer.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <random>
#include <string>

#include <gtest/gtest.h>

namespace gridmill::json {
namespace {

struct Case {
  const char* name;
  Value value;
  std::string want;
};

std::string compact(const Value& v) { return encode(v); }

TEST(Writer, Scalars) {
  const Case cases[] = {
      {"null", Value(), "null"},
      {"true", Value(true), "true"},
      {"false", Value(false), "false"},
      {"zero", Value(0), "0"},
      {"negative", Value(-7), "-7"},
      {"int64 max", Value(std::numeric_limits<int64_t>::max()), "9223372036854775807"},
      {"int64 min", Value(std::numeric_limits<int64_t>::min()), "-9223372036854775808"},
      {"empty text", Value(""), "\"\""},
      {"text", Value("Ada Lovelace"), "\"Ada Lovelace\""},
      {"empty list", Value(List{}), "[]"},
      {"empty object", Value(Object{}), "{}"},
  };
  for (const Case& c : cases) EXPECT_EQ(compact(c.value), c.want) << c.name;
}

TEST(Writer, Floats) {
  const double inf = std::numeric_limits<double>::infinity();
  const Case cases[] = {
      {"integral", Value(30.0), "30"},
      {"fraction", Value(2.5), "2.5"},
      {"tenth", Value(0.1), "0.1"},
      {"negative zero", Value(-0.0), "-0"},
      {"zero", Value(0.0), "0"},
      {"1e-6 plain", Value(1e-6), "0.000001"},
      {"below 1e-6", Value(1e-7), "1e-7"},
      {"1.5e-7", Value(1.5e-7), "1.5e-7"},
      {"below 1e21", Value(1e20), "100000000000000000000"},
      {"long below 1e21", Value(123456789012345678901.0), "123456789012345680000"},
      {"1e21", Value(1e21), "1e+21"},
      {"million", Value(1e6), "1000000"},
      {"largest", Value(1.7976931348623157e308), "1.7976931348623157e+308"},
      {"smallest", Value(5e-324), "5e-324"},
      {"negative exponent form", Value(-2.5e-10), "-2.5e-10"},
      {"shortest", Value(1.0 / 3.0), "0.3333333333333333"},
      {"NaN as text", Value(std::nan("")), "\"NaN\""},
      {"+Inf as text", Value(inf), "\"+Inf\""},
      {"-Inf as text", Value(-inf), "\"-Inf\""},
  };
  for (const Case& c : cases) EXPECT_EQ(compact(c.value), c.want) << c.name;
}

TEST(Writer, NonFiniteInsideRecordKeepsTheBody) {
  Object record{{"id", Value(1)}, {"score", Value(std::nan(""))}};
  EXPECT_EQ(compact(Value(List{Value(record)})), R"([{"id":1,"score":"NaN"}])");
}

TEST(Writer, Escapes) {
  struct StringCase {
    const char* name;
    std::string in;
    bool htmlSafe;
    std::string want;
  };
  const StringCase cases[] = {
      {"quote and backslash", "a\"b\\c", true, R"("a\"b\\c")"},
      {"short escapes", "\n\r\t\b\f", true, R"("\n\r\t\b\f")"},
      {"other controls", std::string("\x00\x01\x1f", 3), true, R"("\u0000\u0001\u001f")"},
      {"escape hex is lower case", "\x1b", true, R"("\u001b")"},
      {"DEL stays", "\x7f", true, "\"\x7f\""},
      {"slash stays", "a/b", true, R"("a/b")"},
      {"html safe", "<a href='x'>&amp;</a>", true,
       R"("\u003ca href='x'\u003e\u0026amp;\u003c/a\u003e")"},
      {"html unsafe for logs", "<a>&", false, R"("<a>&")"},
      {"line separator", "a\u2028b", true, R"("a\u2028b")"},
      {"paragraph separator", "a\u2029b", false, R"("a\u2029b")"},
      {"neighbour of U+2028 stays", "\u2027\u202a", true, "\"\u2027\u202a\""},
      {"two-byte UTF-8", "caf\u00e9", true, "\"caf\u00e9\""},
      {"three-byte UTF-8", "\u20ac5", true, "\"\u20ac5\""},
      {"four-byte UTF-8", "\U0001F600", true, "\"\U0001F600\""},
      {"U+FFFD itself", "\uFFFD", true, "\"\uFFFD\""},
      {"largest code point", "\U0010FFFF", true, "\"\U0010FFFF\""},
  };
  for (const StringCase& c : cases) {
    std::string out;
    appendString(out, c.in, c.htmlSafe);
    EXPECT_EQ(out, c.want) << c.name;
  }
}

TEST(Writer, InvalidUTF8IsReplaced) {
  struct StringCase {
    const char* name;
    std::string in;
    std::string want;
  };
  const StringCase cases[] = {
      {"stray byte", std::string("a\xff") + "b", R"("a\ufffdb")"},
      {"stray continuation", "\x80", R"("\ufffd")"},
      {"cut short at end", "a\xc3", R"("a\ufffd")"},
      {"cut short three-byte", "\xe2\x82", R"("\ufffd\ufffd")"},
      {"cut short before ASCII", "\xe2\x82x", R"("\ufffd\ufffdx")"},
      {"overlong two-byte", "\xc0\x80", R"("\ufffd\ufffd")"},
      {"overlong three-byte", "\xe0\x80\xaf", R"("\ufffd\ufffd\ufffd")"},
      {"surrogate", "\xed\xa0\x80", R"("\ufffd\ufffd\ufffd")"},
      {"beyond U+10FFFF", "\xf4\x90\x80\x80", R"("\ufffd\ufffd\ufffd\ufffd")"},
      {"F5 lead byte", "\xf5\x80\x80\x80", R"("\ufffd\ufffd\ufffd\ufffd")"},
      {"valid after invalid", "\xff\u00e9", "\"\\ufffd\u00e9\""},
  };
  for (const StringCase& c : cases) {
    std::string out;
    appendString(out, c.in);
    EXPECT_EQ(out, c.want) << c.name;
  }
}

// A byte-at-a-time statement of the string rules, against which the fast writer is checked.
std::string referenceString(std::string_view s, bool htmlSafe) {
  std::string out = "\"";
  for (size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    const auto at = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    const auto continuation = [&](size_t k) { return k < s.size() && (at(k) & 0xC0) == 0x80; };
    size_t length = 0;
    if (c < 0x80) {
      length = 1;
    } else if (c >= 0xC2 && c <= 0xDF && continuation(i + 1)) {
      length = 2;
    } else if (c >= 0xE0 && c <= 0xEF && continuation(i + 1) && continuation(i + 2) &&
               !(c == 0xE0 && at(i + 1) < 0xA0) && !(c == 0xED && at(i + 1) >= 0xA0)) {
      length = 3;
    } else if (c >= 0xF0 && c <= 0xF4 && continuation(i + 1) && continuation(i + 2) &&
               continuation(i + 3) && !(c == 0xF0 && at(i + 1) < 0x90) &&
               !(c == 0xF4 && at(i + 1) >= 0x90)) {
      length = 4;
    }
    const std::string_view character = s.substr(i, length);
    if (length == 0) {
      out += "\\ufffd";
      i += 1;
      continue;
    }
    i += length;
    if (character == "\u2028" || character == "\u2029") {
      out += character == "\u2028" ? "\\u2028" : "\\u2029";
    } else if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '\b') {
      out += "\\b";
    } else if (c == '\f') {
      out += "\\f";
    } else if (c < 0x20 || (htmlSafe && (c == '<' || c == '>' || c == '&'))) {
      char escape[7];
      std::snprintf(escape, sizeof escape, "\\u%04x", c);
      out += escape;
    } else {
      out += character;
    }
  }
  return out + "\"";
}

TEST(Writer, StringsAgreeWithTheByteWiseRules) {
  // Random strings of every length up to a few blocks, drawn mostly from plain letters with the
  // bytes that need attention mixed in at random places, so that each lands in every position of
  // a block, of a block's tail and of a short string.
  const std::string alphabet[] = {"a",
                                  "Z",
                                  " ",
                                  "\"",
                                  "\\",
                                  "\n",
                                  "\x01",
                                  "\x1f",
                                  "<",
                                  ">",
                                  "&",
                                  "\x7f",
                                  "\xc3\xa9",
                                  "\xe2\x82\xac",
                                  "\u2028",
                                  "\u2029",
                                  "\xf0\x9f\x98\x80",
                                  "\xff",
                                  "\x80",
                                  "\xe2\x82",
                                  "\xed\xa0\x80"};
  std::mt19937 random(12345);
  for (int round = 0; round < 20000; ++round) {
    const size_t length = random() % 48;
    const bool sparse = round % 2 == 0;
    std::string s;
    while (s.size() < length) {
      const size_t pick =
          sparse && random() % 8 != 0 ? random() % 3 : random() % std::size(alphabet);
      s += alphabet[pick];
    }
    for (const bool htmlSafe : {true, false}) {
      std::string out = "x";
      appendString(out, s, htmlSafe);
      ASSERT_EQ(out, "x" + referenceString(s, htmlSafe)) << testing::PrintToString(s);
    }
  }
}

TEST(Writer, MembersInAscendingByteOrder) {
  Object object;
  object["b"] = Value(1);
  object["a"] = Value(2);
  object["B"] = Value(3);
  object["\u00e9"] = Value(4);
  object[""] = Value(5);
  object["a b"] = Value(6);
  object["Z"] = Value(7);
  EXPECT_EQ(compact(Value(object)), R"({"":5,"B":3,"Z":7,"a":2,"a b":6,"b":1,"é":4})");
}

TEST(Writer, MemberNamesAreEscaped) {
  Object object{{"<k>", Value("v")}};
  EXPECT_EQ(compact(Value(object)), R"({"\u003ck\u003e":"v"})");
  WriteOptions logs;
  logs.htmlSafe = false;
  EXPECT_EQ(encode(Value(object), logs), R"({"<k>":"v"})");
}

TEST(Writer, NestedCompact) {
  Object inner{{"x", Value(List{Value(1), Value(2.5), Value(), Value(true)})}};
  Object outer{{"inner", Value(inner)}, {"list", Value(List{Value(Object{}), Value(List{})})}};
  EXPECT_EQ(compact(Value(outer)), R"({"inner":{"x":[1,2.5,null,true]},"list":[{},[]]})");
}

TEST(Writer, Indented) {
  Object b{{"b", Value()}};
  Object document{
      {"a", Value(List{Value(1), Value(b)})},
      {"c", Value(Object{})},
      {"d", Value(List{})},
      {"e", Value("<&>")},
  };
  WriteOptions options;
  options.indent = 2;
  EXPECT_EQ(encode(Value(document), options),
            "{\n"
            "  \"a\": [\n"
            "    1,\n"
            "    {\n"
            "      \"b\": null\n"
            "    }\n"
            "  ],\n"
            "  \"c\": {},\n"
            "  \"d\": [],\n"
            "  \"e\": \"\\u003c\\u0026\\u003e\"\n"
            "}");
  options.indent = 4;
  EXPECT_EQ(encode(Value(List{Value(1)}), options), "[\n    1\n]");
  EXPECT_EQ(encode(Value(7), options), "7");
  EXPECT_EQ(encode(Value(Object{}), options), "{}");
}

TEST(Writer, AppendsToWhatIsThere) {
  std::string out = "prefix ";
  write(out, Value(List{Value("a")}));
  EXPECT_EQ(out, R"(prefix ["a"])");
}

}  // namespace
}  // namespace gridmill::json

namespace gridmill::json {
namespace {

TEST(Writer, StreamsPiecesLikeTheAppendFunctions) {
  // A record list written piece by piece, as an encoder of column-stored records does, must equal
  // the same list written from Values, whatever the string held before and however long it grows.
  List records;
  std::string out = "prefix:";
  {
    Writer writer(out);
    writer.raw('[');
    for (int i = 0; i < 5000; ++i) {
      if (i > 0) writer.raw(',');
      writer.raw(std::string_view("{\"id\":"));
      writer.integer(i);
      writer.raw(std::string_view(",\"name\":"));
      const std::string name = "<name " + std::to_string(i) + ">\n";
      writer.string(name);
      writer.raw(std::string_view(",\"score\":"));
      writer.number(i == 7 ? std::nan("") : i * 0.25);
      writer.raw(std::string_view(",\"tags\":"));
      writer.value(Value(List{Value("a"), Value()}));
      writer.raw('}');
      records.push_back(Value(Object{{"id", Value(i)},
                                     {"name", Value(name)},
                                     {"score", Value(i == 7 ? std::nan("") : i * 0.25)},
                                     {"tags", Value(List{Value("a"), Value()})}}));
    }
    writer.raw(']');
  }  // the destructor cuts the string back to the text
  EXPECT_EQ(out, "prefix:" + encode(Value(records)));

  std::string pieces;
  Writer writer(pieces, /*htmlSafe=*/false);
  writer.string("<&>");
  writer.finish();
  EXPECT_EQ(pieces, R"("<&>")");
  writer.raw(',');  // writing goes on after finish()
  writer.integer(-42);
  writer.finish();
  EXPECT_EQ(pieces, R"("<&>",-42)");
}

TEST(Writer, CutsBackToAnEarlierSize) {
  // What a writer wrote past a size it told is dropped, also after the string grew meanwhile.
  std::string out = "[";
  Writer writer(out);
  EXPECT_EQ(writer.size(), 1u);
  writer.string("kept");
  const size_t mark = writer.size();
  EXPECT_EQ(mark, 7u);
  for (int i = 0; i < 10000; ++i) writer.string(",dropped");
  writer.cutTo(mark);
  writer.raw(std::string_view(",null]"));
  writer.finish();
  EXPECT_EQ(out, R"(["kept",null])");
}

}  // namespace
}  // namespace gridmill::json
