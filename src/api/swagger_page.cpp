#include "api/swagger_page.h"

namespace gridmill::api {

// The swagger-ui-dist version and the integrity hashes of its two files are pinned together:
// scripts/compute_sri.mjs recomputes the hashes from the npm package of the version named here
// (installed by tests/browser/package.json) and checks or rewrites them.
const std::string_view kSwaggerPageTemplate = R"page(<!DOCTYPE html>
<html lang="en">
<head>
  <meta charset="utf-8" />
  <meta name="viewport" content="width=device-width, initial-scale=1" />
  <title>gridmill - Swagger UI</title>
  <link rel="stylesheet" href="https://cdn.jsdelivr.net/npm/swagger-ui-dist@5.36.0/swagger-ui.css" integrity="sha384-z/AtSaOHGn5MJ5auAHXUypohywlIWLBZo1jeGmhdpVIbCnFhxAH92cwdV41oyINc" crossorigin="anonymous" />
</head>
<body>
  <div id="swagger-ui"></div>
  <script src="https://cdn.jsdelivr.net/npm/swagger-ui-dist@5.36.0/swagger-ui-bundle.js" integrity="sha384-fUpRgC19yPykTqzdrUbdAg8NTiu16NEKf9U12J+IJWCg8/1mEI8f2+PEIz60Wyd+" crossorigin="anonymous"></script>
  <script>
    const spec = JSON.parse('{{SPEC}}');
    // "Try it out" sends its requests to the server this page came from, on whatever host and
    // port the browser reached it.
    spec.servers = [{ url: window.location.origin, description: 'This server' }];
    window.ui = SwaggerUIBundle({
      spec: spec,
      dom_id: '#swagger-ui',
    });
  </script>
</body>
</html>
)page";

namespace {

constexpr std::string_view kPlaceholder = "{{SPEC}}";

}  // namespace

std::string singleQuotedScriptString(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  for (const char c : text) {
    if (c == '\\' || c == '\'' || c == '"') out += '\\';
    out += c;
  }
  return out;
}

std::string swaggerPage(std::string_view compactJSON) {
  const std::string_view page = kSwaggerPageTemplate;
  const size_t at = page.find(kPlaceholder);
  std::string out;
  out.reserve(page.size() + compactJSON.size() + compactJSON.size() / 4);
  out.append(page.substr(0, at));
  out += singleQuotedScriptString(compactJSON);
  out.append(page.substr(at + kPlaceholder.size()));
  return out;
}

}  // namespace gridmill::api
