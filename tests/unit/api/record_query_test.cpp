// The query string of a record list read into a query: which names are parameters (columns,
// operators, controls) and which are ignored, the precedence of an operator ending over a column
// name, the values each parameter takes, and the message of every parameter in error.
#include <gtest/gtest.h>

#include <string>

#include "api/record_query.h"

namespace gridmill::api {
namespace {

// Maps each filter operator back to the ending it takes in the query string, so a parsed filter
// prints in the same words the cases are written in; Greater prints as "gt", matching
// "name__gt=b".
const char* operatorName(FilterOperator op) {
  switch (op) {
    case FilterOperator::Equal:
      return "eq";
    case FilterOperator::NotEqual:
      return "ne";
    case FilterOperator::Greater:
      return "gt";
    case FilterOperator::GreaterOrEqual:
      return "gte";
    case FilterOperator::Less:
      return "lt";
    case FilterOperator::LessOrEqual:
      return "lte";
    case FilterOperator::In:
      return "in";
    case FilterOperator::Contains:
      return "contains";
    case FilterOperator::IsNull:
      return "isnull";
  }
  // Reached only when op holds none of the listed enumerators, so such an operator shows as "?" in
  // the description instead of leaving the function without a return value.
  return "?";
}

// The query in one line: filters, sort keys, window, fields; "plain" when there is none, or the
// error message.
std::string describe(const Result<std::optional<RecordQuery>>& parsed) {
  // A failed parse prints its message after "error: ", which is how each error case matches the
  // exact wording, parameter name included.
  if (!parsed) return "error: " + parsed.error().message();
  // A successful parse with an empty optional means the string held no parameter the table
  // recognizes, so cases such as "foo=1&bar" or "_note=x" expect "plain".
  if (!*parsed) return "plain";
  const RecordQuery& q = **parsed;
  std::string out;
  for (const FilterTerm& f : q.filters) {
    out += f.column + " " + operatorName(f.op) + " ";
    // In prints every item in its own angle brackets, so an empty item between commas shows as
    // "<>", as in "id__in=1,2,,3".
    if (f.op == FilterOperator::In) {
      out += "[";
      for (const std::string& v : f.values) out += "<" + v + ">";
      out += "]";
    } else if (f.op == FilterOperator::IsNull) {
      out += f.wantsNull ? "true" : "false";
    } else {
      out += "<" + f.value + ">";
    }
    out += "; ";
  }
  for (const SortKey& k : q.sort)
    out += std::string("sort ") + (k.descending ? "-" : "+") + k.column + "; ";
  // limit is optional, so "_limit=0" still prints "limit 0"; offset is a plain number printed only
  // when nonzero. With no limit given, "_page=3" expects limit 10 and offset (3 − 1) × 10 = 20.
  if (q.limit) out += "limit " + std::to_string(*q.limit) + "; ";
  // For page and limit both 9223372036854775807, (page − 1) × limit does not fit in 64 bits, and
  // the expected offset is 18446744073709551615, the largest unsigned 64-bit value.
  if (q.offset) out += "offset " + std::to_string(q.offset) + "; ";
  if (q.page) out += "page " + std::to_string(*q.page) + "; ";
  // "_fields=name,id&_fields=name" expects "fields id name": the repeated name appears once and id
  // comes before name.
  if (q.fields) {
    out += "fields";
    for (const std::string& f : *q.fields) out += " " + f;
    out += "; ";
  }
  return out;
}

// A raw query string and the one-line text describe must produce for it.
struct Case {
  const char* query;
  const char* expected;
};

// The table names "name" twice and has columns shaped like controls ("_note"), operator filters
// ("a__gt", "a__zz") and one holding a comma, so the cases can show which reading wins.
TEST(RecordQuery, ReadsTheQueryString) {
  // Columns named like the controls and like operator filters, and one with a comma.
  const excel::Table table("t", {"id", "name", "_note", "a__gt", "a__zz", "a", "x,y", "name"});
  const Case cases[] = {
      {"", "plain"},
      {"foo=1&bar", "plain"},
      {"_=1702&_other=1", "plain"},
      {"%zz=1", "plain"},
      {"nosuch__zz=1", "plain"},
      {"name=Ada", "name eq <Ada>; "},
      {"name=A+d%61", "name eq <A da>; "},
      {"name", "name eq <>; "},
      {"name=&id=7", "name eq <>; id eq <7>; "},
      {"name__ne=x&name__gt=b&name__gte=c&name__lt=d&name__lte=e",
       "name ne <x>; name gt <b>; name gte <c>; name lt <d>; name lte <e>; "},
      {"id__in=1,2,,3", "id in [<1><2><><3>]; "},
      {"id__in=%5B%22a%2Cb%22%2C7%2C2.5%2Ctrue%5D", "id in [<a,b><7><2.5><true>]; "},
      {"name__contains=AD", "name contains <AD>; "},
      {"name__isnull=true&id__isnull=false", "name isnull true; id isnull false; "},
      // an operator ending wins over a column name; __eq reaches every column
      {"a__gt=1", "a gt <1>; "},
      {"a__gt__eq=1", "a__gt eq <1>; "},
      {"a__zz=1", "a__zz eq <1>; "},
      {"_note__eq=x", "_note eq <x>; "},
      {"_note=x", "plain"},
      {"_sort=name,-id&_sort=-_note", "sort +name; sort -id; sort -_note; "},
      {"_fields=name,id&_fields=name", "fields id name; "},
      {"_limit=5&_offset=10", "limit 5; offset 10; "},
      {"_limit=0", "limit 0; "},
      {"_page=3", "limit 10; offset 20; page 3; "},
      {"_page=2&_limit=7", "limit 7; offset 7; page 2; "},
      {"_page=9223372036854775807&_limit=9223372036854775807",
       "limit 9223372036854775807; offset 18446744073709551615; page 9223372036854775807; "},
      {"foo=1&_limit=1", "limit 1; "},
      // errors, each naming its parameter
      {"nosuch__eq=1", R"(error: query parameter "nosuch__eq": no column "nosuch")"},
      {"name__like=a", R"(error: query parameter "name__like": unknown operator "like")"},
      {"_note__like=a", R"(error: query parameter "_note__like": unknown operator "like")"},
      {"_limit=x", R"(error: query parameter "_limit": "x" is not a whole number)"},
      {"_limit=%2B1", R"(error: query parameter "_limit": "+1" is not a whole number)"},
      {"_limit=+1", R"(error: query parameter "_limit": " 1" is not a whole number)"},
      {"_limit=1x", R"(error: query parameter "_limit": "1x" is not a whole number)"},
      {"_limit=-0", "limit 0; "},
      {"_offset=-1", R"(error: query parameter "_offset": must not be negative)"},
      {"_limit=9223372036854775808", R"(error: query parameter "_limit": too large)"},
      {"_page=0", R"(error: query parameter "_page": pages count from 1)"},
      {"_page=1&_page=2", R"(error: query parameter "_page": given twice)"},
      {"_offset=1&_page=2", R"(error: query parameter "_offset": cannot be combined with _page)"},
      {"_sort=x,y", R"(error: query parameter "_sort": no column "x")"},
      {"_sort=-", R"(error: query parameter "_sort": an empty column name)"},
      {"_fields=,id", R"(error: query parameter "_fields": an empty column name)"},
      {"id__isnull=1", R"(error: query parameter "id__isnull": not true or false)"},
      {"id__in=%5B", R"(error: query parameter "id__in": not a JSON array of values)"},
      {"id__in=%7B%7D", "id in [<{}>]; "},
      {"id__in=%5Bnull%5D",
       R"(error: query parameter "id__in": a list item is not a text or a number)"},
      {"id=%4", R"(error: query parameter "id": malformed escape in the query string)"},
  };
  // Every case is parsed against the same table; the query is printed beside a mismatch.
  for (const Case& c : cases) {
    EXPECT_EQ(describe(parseRecordQuery(c.query, table)), c.expected) << c.query;
  }
}

// Beyond the message, a bad parameter must carry the InvalidInput kind.
TEST(RecordQuery, ErrorsAreInvalidInput) {
  const excel::Table table("t", {"id"});
  const auto parsed = parseRecordQuery("_limit=-1", table);
  ASSERT_FALSE(parsed);
  EXPECT_EQ(parsed.error().kind(), ErrorKind::InvalidInput);
}

TEST(RecordQuery, KeepsEveryPairAsSent) {
  const excel::Table table("t", {"id"});
  // The empty pair between "&&" is not kept, while "%41" must stay undecoded and the unknown "y"
  // and the control "_limit" both stay.
  const auto parsed = parseRecordQuery("x=%41&&_limit=1&y", table);
  ASSERT_TRUE(parsed && *parsed);
  std::string pairs;
  // pair.text is copied into a std::string before joining, and each pair is bracketed so that pair
  // boundaries show.
  for (const http::QueryPair& pair : (*parsed)->pairs) pairs += "[" + std::string(pair.text) + "]";
  EXPECT_EQ(pairs, "[x=%41][_limit=1][y]");
}

}  // namespace
}  // namespace gridmill::api
