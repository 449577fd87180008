// Choosing the operation of a document, and the fields it selects at its root through fragments.
#include "gql/operation.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gql/parser.h"

namespace gridmill::gql {
namespace {

TEST(ChooseOperation, ByNameOrTheOnlyOne) {
  const struct {
    std::string query;
    std::string name;
    std::string want;  // the chosen operation's name, "<anonymous>", or the error message
  } cases[] = {
      {"{ a }", "", "<anonymous>"},
      {"query A { a }", "", "A"},
      {"query A { a } query B { b }", "B", "B"},
      {"", "", "Must provide an operation."},
      {"fragment F on Query { a }", "", "Must provide an operation."},
      {"query A { a } query B { b }", "",
       "Must provide operation name if query contains multiple operations."},
      {"query A { a }", "C", "Unknown operation named \"C\"."},
  };
  for (const auto& c : cases) {
    const auto document = parse(c.query);
    ASSERT_TRUE(document) << c.query;
    const auto chosen = chooseOperation(*document, c.name);
    const std::string got = !chosen                   ? chosen.error()
                            : (*chosen)->name.empty() ? "<anonymous>"
                                                      : std::string((*chosen)->name);
    EXPECT_EQ(got, c.want) << c.query;
  }
}

TEST(RootFieldNames, ThroughFragmentsWhateverTheirDirectives) {
  const struct {
    std::string query;
    std::vector<std::string_view> want;
  } cases[] = {
      // Names, not aliases; nested selections are no root fields.
      {"{ a x: b { c d } }", {"a", "b"}},
      {"query { ...F e } fragment F on Query { f g { h } }", {"f", "g", "e"}},
      {"{ ... on Query { i } ... @skip(if: true) { j } k @include(if: false) }", {"i", "j", "k"}},
      // A fragment is entered once, also in a cycle (which validation refuses later), and an
      // unknown one adds nothing.
      {"{ ...A ...A ...Missing } fragment A on Query { a ...B } fragment B on Query { b ...A }",
       {"a", "b"}},
      {"mutation { m }", {"m"}},
  };
  for (const auto& c : cases) {
    const auto document = parse(c.query);
    ASSERT_TRUE(document) << c.query;
    EXPECT_EQ(rootFieldNames(*document, document->operations.at(0)), c.want) << c.query;
  }
}

}  // namespace
}  // namespace gridmill::gql
