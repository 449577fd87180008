// GraphQL over GET: a request read from the query string of GET /graphql (the parameters query,
// operationName and variables, as clients that send their queries as links do), and the check
// that keeps such a request from creating records: an operation that selects a create field
// runs only from a POST body, so no link, image or prefetch can append a record.
// Thread-safety: pure functions.
#pragma once

#include <optional>
#include <string_view>

#include "core/error.h"
#include "graphql/handler.h"

namespace gridmill::graphql {

// Whether the target's query string has a parameter named query (possibly empty).
bool hasQueryParameter(std::string_view target);

// The request the target's query string carries: query, operationName and variables (the JSON
// text of an object, or null), form-decoded ('+' is a blank, %XX an escape). Names are matched
// exactly; a parameter given twice counts the first time; others are ignored. Errors: a malformed
// escape, or variables that are no JSON object or null.
Result<GraphQLRequest> decodeGetRequest(std::string_view target);

// Whether the operation the request would run selects a create field at its root, also through
// fragments and under @skip or @include. A request that does not parse, or whose operation
// cannot be chosen, selects none: it fails before anything runs.
bool selectsCreateField(const GraphQLRequest& request);

}  // namespace gridmill::graphql
