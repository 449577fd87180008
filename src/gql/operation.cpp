#include "gql/operation.h"

#include <set>

namespace gridmill::gql {

namespace {

void addFieldNames(const Document& document, const ast::SelectionSet& set,
                   std::set<std::string_view>& entered, std::vector<std::string_view>& names) {
  for (const ast::Selection& selection : set.selections) {
    switch (selection.kind) {
      case ast::Selection::Kind::Field:
        names.push_back(selection.name);
        break;
      case ast::Selection::Kind::InlineFragment:
        addFieldNames(document, *selection.selectionSet, entered, names);
        break;
      case ast::Selection::Kind::FragmentSpread: {
        const ast::Fragment* fragment = document.findFragment(selection.name);
        if (fragment && entered.insert(fragment->name).second) {
          addFieldNames(document, fragment->selectionSet, entered, names);
        }
        break;
      }
    }
  }
}

}  // namespace

tl::expected<const ast::Operation*, std::string> chooseOperation(const Document& document,
                                                                 std::string_view operationName) {
  const auto& operations = document.operations;
  if (operations.empty()) return tl::unexpected<std::string>("Must provide an operation.");
  if (operationName.empty()) {
    if (operations.size() == 1) return &operations[0];
    return tl::unexpected<std::string>(
        "Must provide operation name if query contains multiple operations.");
  }
  for (const ast::Operation& operation : operations) {
    if (operation.name == operationName) return &operation;
  }
  return tl::unexpected("Unknown operation named \"" + std::string(operationName) + "\".");
}

std::vector<std::string_view> rootFieldNames(const Document& document,
                                             const ast::Operation& operation) {
  std::vector<std::string_view> names;
  std::set<std::string_view> entered;
  addFieldNames(document, operation.selectionSet, entered, names);
  return names;
}

}  // namespace gridmill::gql
