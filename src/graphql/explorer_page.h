// The explorer page served on GET /graphql in debug mode: a constant HTML page that runs the
// GraphiQL web application against POST /graphql. It loads pinned releases of GraphiQL and of the
// React and ReactDOM browser builds it needs from a public package CDN, every file checked by its
// Subresource Integrity hash.
// Thread-safety: constant data.
#pragma once

#include <string_view>

namespace gridmill::graphql {

// The page, without a final line feed.
extern const std::string_view kExplorerPage;

}  // namespace gridmill::graphql
