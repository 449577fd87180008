// Query strings: the query and the path of a target in either form, pairs split as sent (empty
// pairs left out, a pair without '=' kept), and form decoding.
#include "http/query_string.h"

#include <gtest/gtest.h>

#include <string>

namespace gridmill::http {
namespace {

TEST(QueryString, QueryAndPathOfATarget) {
  const struct {
    const char* target;
    const char* query;
    const char* path;
  } cases[] = {
      {"/api/t", "", "/api/t"},
      {"/api/t?", "", "/api/t"},
      {"/api/t?a=1&b", "a=1&b", "/api/t"},
      {"/api/t?a=?&b", "a=?&b", "/api/t"},
      {"/a%20b?x", "x", "/a%20b"},
      {"http://host:1/api/t?x=1", "x=1", "/api/t"},
      {"http://host:1?x=1", "x=1", "/"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(queryString(c.target), c.query) << c.target;
    EXPECT_EQ(targetPath(c.target), c.path) << c.target;
  }
}

TEST(QueryString, SplitsPairsAsSent) {
  std::string out;
  for (const QueryPair& pair : splitQuery("a=1&&b&c=&=d&e=f=g&")) {
    out += "[" + std::string(pair.text) + "|" + std::string(pair.name) + "|" +
           std::string(pair.value) + (pair.hasValue ? "|=" : "") + "]";
  }
  EXPECT_EQ(out, "[a=1|a|1|=][b|b|][c=|c||=][=d||d|=][e=f=g|e|f=g|=]");
}

TEST(QueryString, FormDecodes) {
  EXPECT_EQ(formDecode("a+b%2Bc%C3%A9").value(), "a b+cé");
  EXPECT_EQ(formDecode("").value(), "");
  for (const char* malformed : {"%", "%4", "%zz", "a%g1"}) {
    const auto decoded = formDecode(malformed);
    ASSERT_FALSE(decoded) << malformed;
    EXPECT_EQ(decoded.error().message(), "malformed escape in the query string");
  }
}

}  // namespace
}  // namespace gridmill::http
