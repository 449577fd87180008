// The Swagger UI page: a constant HTML template that loads the pinned swagger-ui-dist release
// (major version 5) from a public package CDN, each file checked by its Subresource Integrity
// hash, and hands the OpenAPI document to SwaggerUIBundle from a single-quoted script string,
// with its "servers" entry replaced by the page's own origin so that "Try it out" reaches this
// server on whatever host and port the browser used.
// Thread-safety: pure functions over constant data.
#pragma once

#include <string>
#include <string_view>

namespace gridmill::api {

// The page; the placeholder "{{SPEC}}" occurs in it exactly once. It ends with a line feed.
extern const std::string_view kSwaggerPageTemplate;

// The contents of a single-quoted script string whose value is exactly the given text: every
// backslash doubled, a backslash put before every single and double quote.
std::string singleQuotedScriptString(std::string_view text);

// The page for a document given as compact, HTML-safe JSON (so it holds no raw <, >, &, control
// character, U+2028 or U+2029): the first "{{SPEC}}" replaced by the quoted JSON text.
std::string swaggerPage(std::string_view compactJSON);

}  // namespace gridmill::api
