// The operation of a document that a request runs (GraphQL specification, section 6.1,
// GetOperation), and the fields that operation selects at its root. A server uses the second to
// look at what a request would do before running it, for example to refuse over GET an operation
// that would change data.
// Thread-safety: pure functions over an immutable Document.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "gql/ast.h"

namespace gridmill::gql {

// The operation named operationName, or with an empty name the document's only operation. The
// error is the message of the response: "Must provide an operation.", "Must provide operation
// name if query contains multiple operations." or "Unknown operation named \"NAME\".".
tl::expected<const ast::Operation*, std::string> chooseOperation(const Document& document,
                                                                 std::string_view operationName);

// The names of the fields the operation selects at its root, in document order, through fragment
// spreads and inline fragments whatever their type conditions and directives say: a field that
// @skip or @include would leave out is listed too. A fragment is entered once; a spread of an
// unknown fragment adds nothing.
std::vector<std::string_view> rootFieldNames(const Document& document,
                                             const ast::Operation& operation);

}  // namespace gridmill::gql
