// The schema built from the tables: the root fields, the object types and their arguments, and the
// builder's messages that stop the start-up for names GraphQL cannot take.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../excel/test_workbook.h"
#include "graphql/handler.h"

namespace gridmill::graphql {
namespace {

using excel::testing::TestWorkbook;

struct FieldShape {
  std::string name;
  std::string type;
  std::vector<std::string> args;  // "name: Type"
};

std::vector<FieldShape> shapeOf(const gql::Type& type) {
  std::vector<FieldShape> out;
  for (const gql::Field& f : type.fields) {
    FieldShape shape{f.name, f.type->toString(), {}};
    for (const gql::InputValue& a : f.args) {
      shape.args.push_back(a.name + ": " + a.type->toString());
      EXPECT_FALSE(a.defaultValue.has_value()) << a.name;
    }
    EXPECT_TRUE(f.description.empty()) << f.name;
    out.push_back(std::move(shape));
  }
  return out;
}

bool operator==(const FieldShape& a, const FieldShape& b) {
  return a.name == b.name && a.type == b.type && a.args == b.args;
}

void PrintTo(const FieldShape& f, std::ostream* os) {
  *os << f.name << ": " << f.type << " (";
  for (const auto& a : f.args) *os << a << ", ";
  *os << ")";
}

TEST(GraphQLSchema, RootFieldsAndObjectTypesFollowTheTables) {
  TestWorkbook book({{"people", {{"id", "name", "email"}, {"1", "Ada"}}},
                     {"pairs", {{"k", "v", "v"}, {"1", "left", "right"}}}});
  const auto log = logger::newLogger(true, false, "");
  auto handler = newHandler(book.engine(), *log);
  ASSERT_TRUE(handler) << handler.error().message();
  const gql::Schema& schema = handler->schema();

  EXPECT_EQ(schema.mutationType(), nullptr);
  EXPECT_EQ(schema.subscriptionType(), nullptr);
  ASSERT_NE(schema.queryType(), nullptr);
  EXPECT_EQ(schema.queryType()->name, "Query");
  const std::vector<FieldShape> root = {
      {"tables", "[String]", {}},
      {"get_pairs", "pairs", {"id: String"}},
      {"list_pairs", "[pairs]", {}},
      {"create_pairs", "pairs", {"k: String", "v: String"}},
      {"get_people", "people", {"id: String"}},
      {"list_people", "[people]", {}},
      {"create_people", "people", {"id: String", "name: String", "email: String"}},
  };
  EXPECT_EQ(shapeOf(*schema.queryType()), root);

  const gql::Type* people = schema.findType("people");
  ASSERT_NE(people, nullptr);
  EXPECT_EQ(shapeOf(*people),
            (std::vector<FieldShape>{
                {"id", "String", {}}, {"name", "String", {}}, {"email", "String", {}}}));
  // A repeated header text is one field.
  const gql::Type* pairs = schema.findType("pairs");
  ASSERT_NE(pairs, nullptr);
  EXPECT_EQ(shapeOf(*pairs), (std::vector<FieldShape>{{"k", "String", {}}, {"v", "String", {}}}));
}

TEST(GraphQLSchema, InputArgsAreOneStringPerDistinctColumn) {
  const excel::Table table("t", {"a", "b", "a", ""});
  const auto args = buildInputArgs(table);
  std::vector<std::string> names;
  for (const gql::ArgumentDef& a : args) {
    names.push_back(a.name);
    EXPECT_EQ(a.type.kind(), gql::TypeRef::Kind::Named);
    EXPECT_EQ(a.type.name(), "String");
    EXPECT_FALSE(a.defaultValue.has_value());
  }
  EXPECT_EQ(names, (std::vector<std::string>{"a", "b", ""}));
}

std::string nameRule(const std::string& name) {
  return "Names must match /^[_a-zA-Z][_a-zA-Z0-9]*$/ but \"" + name + "\" does not.";
}

TEST(GraphQLSchema, BadTablesStopTheBuildWithTheBuildersMessage) {
  struct Case {
    std::string table;
    std::vector<std::string> columns;
    std::vector<std::string> messages;  // any one of them
  };
  const std::vector<Case> cases = {
      {"Sheet 1",
       {"id"},
       {nameRule("Sheet 1"), nameRule("get_Sheet 1"), nameRule("list_Sheet 1"),
        nameRule("create_Sheet 1")}},
      {"bad-name", {"id"}, {nameRule("bad-name"), nameRule("get_bad-name")}},
      {"9lives", {"id"}, {nameRule("9lives")}},
      {"staff", {"id", "First Name"}, {nameRule("First Name")}},
      {"staff", {"id", "", "note"}, {nameRule("")}},
      {"staff", {"2nd"}, {nameRule("2nd")}},
      {"staff",
       {},
       {"staff fields must be an object with field names as keys or a function which return such "
        "an object."}},
  };
  std::vector<Case> all = cases;
  // A table named like a type the schema already holds.
  for (const std::string builtIn : {"Query", "String", "Boolean", "__Type", "__Schema"}) {
    all.push_back({builtIn,
                   {"id"},
                   {"Schema must contain unique named types but contains multiple types named \"" +
                    builtIn + "\"."}});
  }
  const auto log = logger::newLogger(true, false, "");
  for (const Case& c : all) {
    TestWorkbook book({{"good", {{"id"}, {"1"}}}});
    ASSERT_TRUE(book.engine().createSheet(c.table));
    ASSERT_TRUE(book.engine().createTable(c.table, c.columns, {}));
    auto handler = newHandler(book.engine(), *log);
    ASSERT_FALSE(handler) << c.table;
    EXPECT_THAT(handler.error().message(), ::testing::AnyOfArray(c.messages)) << c.table;
  }
}

TEST(GraphQLSchema, NamesGraphQLTakesBuild) {
  // Underscores, digits after the first character, a name like a scalar the schema does not hold,
  // and a single leading underscore all pass.
  TestWorkbook book({{"_t9", {{"_id", "a1", "B_2"}, {"1"}}}, {"Int", {{"x"}, {"1"}}}});
  const auto log = logger::newLogger(true, false, "");
  auto handler = newHandler(book.engine(), *log);
  ASSERT_TRUE(handler) << handler.error().message();
  EXPECT_NE(handler->schema().findType("_t9"), nullptr);
}

}  // namespace
}  // namespace gridmill::graphql
