// A String field with a text resolver answers exactly as the same field with a resolver that
// gives its text as a Value: the same response bytes, errors, locations and paths, through both
// executors, wherever the field stands; and so do the text fields of a type that resolves them
// together (TextsResolver).
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "gql/execute.h"
#include "gql/schema.h"

namespace gridmill::gql {
namespace {

// Rows of texts, null where a row holds none for a column; parents are Integer row handles.
using Rows = std::vector<std::vector<std::optional<std::string>>>;

const Rows kRows = {
    {"plain", "with \"quotes\" and \\ and \n", std::nullopt},
    {"<b>&amp;</b>", "", "Grüße, 日本, \xF0\x9F\x98\x80"},
    {"bad \xFF byte", "\x01\x1F control", "last"},
};

// The text of column c of the parent's row, or nothing for null: a parent that is no handle, a
// row past the end and a row without the column.
std::optional<std::string_view> textOf(const Value& parent, size_t c) {
  if (!parent.isInteger() || parent.asInteger() < 0) return std::nullopt;
  const auto row = static_cast<size_t>(parent.asInteger());
  if (row >= kRows.size() || !kRows[row][c]) return std::nullopt;
  return std::string_view(*kRows[row][c]);
}

enum class Way { Values, Texts, Together };

// How often the type's texts resolver of the Together schema has run.
int togetherCalls = 0;

// The text of column c as a text resolver gives it: half the texts come from the scratch, as a
// text form made on the spot would.
std::optional<std::string_view> resolvedText(const Value& parent, size_t c, std::string& scratch) {
  const auto text = textOf(parent, c);
  if (!text || c != 1) return text;
  scratch.assign(*text);
  return std::optional<std::string_view>(scratch);
}

// The schema with the columns a, b, c as String fields and d as a non-null String field (which
// reads column c), each answered by value resolvers, by text resolvers, or by text resolvers and
// the type's texts resolver.
Schema schemaOf(Way way) {
  std::vector<FieldDef> columns;
  const std::vector<std::pair<std::string, TypeRef>> names = {
      {"a", "String"}, {"b", "String"}, {"c", "String"}, {"d", nonNull("String")}};
  for (size_t c = 0; c < names.size(); ++c) {
    const size_t column = std::min<size_t>(c, 2);
    FieldDef& f = columns.emplace_back(names[c].first, names[c].second);
    if (way == Way::Values) {
      f.resolve = [column](const Value& parent, const Object&, void*) -> Result<Value> {
        const auto text = textOf(parent, column);
        return text ? Value(*text) : Value();
      };
    } else {
      f.resolveText = [column](const Value& parent, void*, std::string& scratch) {
        return resolvedText(parent, column, scratch);
      };
    }
  }
  columns.emplace_back("self", "Row",
                       [](const Value& p, const Object&, void*) -> Result<Value> { return p; });
  SchemaDef def;
  ObjectTypeDef& row = def.objects.emplace_back("Row", std::move(columns));
  if (way == Way::Together) {
    row.resolveTexts = [](const Value& parent, void*, std::span<const uint32_t> fields,
                          std::span<std::optional<std::string_view>> texts,
                          std::span<std::string> scratch) {
      ++togetherCalls;
      for (size_t k = 0; k < fields.size(); ++k) {
        EXPECT_FALSE(texts[k]) << "texts are nothing when the resolver is called";
        texts[k] = resolvedText(parent, std::min<size_t>(fields[k], 2), scratch[k]);
      }
    };
  }
  def.objects.emplace_back("Query",
                           std::vector<FieldDef>{
                               {"rows", listOf("Row"),
                                [](const Value&, const Object&, void*) -> Result<Value> {
                                  List handles;
                                  for (int64_t i = 0; i <= static_cast<int64_t>(kRows.size()); ++i)
                                    handles.emplace_back(i);  // the last is past the end
                                  handles.emplace_back("no handle");
                                  return Value(std::move(handles));
                                }},
                               {"row",
                                "Row",
                                {{"at", "Int"}},
                                [](const Value&, const Object& args, void*) -> Result<Value> {
                                  const auto at = args.find("at");
                                  return at == args.end() ? Value() : at->second;
                                }},
                           });
  auto schema = buildSchema(std::move(def));
  EXPECT_TRUE(schema) << schema.error().message();
  return std::move(*schema);
}

std::string runJSON(const Schema& schema, std::string_view query) {
  Request request;
  request.query = query;
  std::string out;
  executeJSON(out, schema, request);
  return out;
}

std::string runValues(const Schema& schema, std::string_view query) {
  Request request;
  request.query = query;
  return encodeResponse(execute(schema, request));
}

TEST(TextResolver, AnswersAsTheValueResolverDoes) {
  const Schema values = schemaOf(Way::Values);
  const Schema texts = schemaOf(Way::Texts);
  const Schema together = schemaOf(Way::Together);
  const char* const queries[] = {
      "{ rows { a b c } }",
      "{ rows { c b a a2: a __typename } }",
      "{ row(at: 1) { ...F self { b ...F } } } fragment F on Row { a c }",
      "{ row(at: 0) { c } past: row(at: 3) { a b } none: row { a } }",
      // d is non-null: a null there nulls its object, and the error names where.
      "{ rows { a d } }",
      "{ row(at: 0) { self { self { d } } } x: row(at: 1) { d } }",
      "{ rows { a @skip(if: true) b @include(if: false) c } }",
      // Texts around an object field, whose own texts resolve in between.
      "{ rows { c self { b a2: a } a ... on Row { b } } }",
      "{ rows { b d self { d } } }",
      "{ rows { self { __typename } } }",
  };
  for (const char* query : queries) {
    const std::string expected = runJSON(values, query);
    EXPECT_EQ(runJSON(texts, query), expected) << query;
    EXPECT_EQ(runValues(texts, query), runValues(values, query)) << query;
    EXPECT_EQ(runValues(values, query), expected) << query;
    const int calls = togetherCalls;
    EXPECT_EQ(runJSON(together, query), expected) << query;
    EXPECT_EQ(runValues(together, query), runValues(values, query)) << query;
    if (std::string_view(query).find("__typename }") == std::string_view::npos) {
      EXPECT_GT(togetherCalls, calls) << "the texts resolver runs for " << query;
    }
  }
}

// A limit on the values of a response stops the request at the same value whichever way the
// texts are resolved.
TEST(TextResolver, ValueLimitStopsAtTheSameValue) {
  const Schema values = schemaOf(Way::Values);
  const Schema together = schemaOf(Way::Together);
  for (size_t limit = 1; limit <= 16; ++limit) {
    ExecuteOptions options;
    options.maxValues = limit;
    Request request;
    request.query = "{ rows { a d b } }";
    std::string expected;
    executeJSON(expected, values, request, options);
    std::string got;
    executeJSON(got, together, request, options);
    EXPECT_EQ(got, expected) << "limit " << limit;
  }
}

TEST(TextResolver, OnlyOnStringFieldsWithoutArguments) {
  const auto text = [](const Value&, void*, std::string&) -> std::optional<std::string_view> {
    return std::nullopt;
  };
  const std::vector<FieldDef> refused = {
      {"n", "Int"},
      {"l", listOf("String")},
      {"s", "String", {{"x", "String"}}},
  };
  for (FieldDef field : refused) {
    field.resolveText = text;
    const std::string name = field.name;
    SchemaDef def;
    def.objects.emplace_back("Query", std::vector<FieldDef>{std::move(field)});
    auto schema = buildSchema(std::move(def));
    ASSERT_FALSE(schema) << name;
    EXPECT_EQ(schema.error().message(), "The text resolver of field \"Query." + name +
                                            "\" needs a String without arguments.");
  }
}

}  // namespace
}  // namespace gridmill::gql
