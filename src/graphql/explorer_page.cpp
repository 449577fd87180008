#include "graphql/explorer_page.h"

namespace gridmill::graphql {

// The three packages and the integrity hashes of their four files are pinned together:
// scripts/compute_graphiql_sri.mjs recomputes the hashes from the npm packages of the versions
// named here (installed by tests/browser/package.json) and checks them. GraphiQL 3 is the last
// major release with a browser build; it defines the global GraphiQL (the component, carrying
// createFetcher) and needs React and ReactDOM 16.8 to 18 as globals, loaded before it.
const std::string_view kExplorerPage = R"page(<!DOCTYPE html>
<html>
<head>
  <meta charset="utf-8" />
  <title>GraphiQL</title>
  <style>
    body { margin: 0; height: 100vh; }
    #graphiql { height: 100vh; }
  </style>
  <link rel="stylesheet" href="https://cdn.jsdelivr.net/npm/graphiql@3.9.0/graphiql.min.css" integrity="sha384-QMux00XgRtwRLSYIY3kw2rj1ovk5AuuliAchk+HSQbqdbGFnz9GYuqIlOqxhwCE2" crossorigin="anonymous" />
</head>
<body>
  <div id="graphiql">Loading...</div>
  <script src="https://cdn.jsdelivr.net/npm/react@18.3.1/umd/react.production.min.js" integrity="sha384-DGyLxAyjq0f9SPpVevD6IgztCFlnMF6oW/XQGmfe+IsZ8TqEiDrcHkMLKI6fiB/Z" crossorigin="anonymous"></script>
  <script src="https://cdn.jsdelivr.net/npm/react-dom@18.3.1/umd/react-dom.production.min.js" integrity="sha384-gTGxhz21lVGYNMcdJOyq01Edg0jhn/c22nsx0kyqP0TxaV5WVdsSH1fSDUf5YJj1" crossorigin="anonymous"></script>
  <script src="https://cdn.jsdelivr.net/npm/graphiql@3.9.0/graphiql.min.js" integrity="sha384-8NGfVj4CVlqHajlZj+bPJT4thxPMHMJYn7DWK2CvtopLd02E7qsPHazniBYvVjOO" crossorigin="anonymous"></script>
  <script>
    const graphiql = { GraphiQL: window.GraphiQL, createFetcher: window.GraphiQL.createFetcher };
    const fetcher = graphiql.createFetcher({ url: '/graphql' });
    ReactDOM.render(
      React.createElement(graphiql.GraphiQL, { fetcher: fetcher }),
      document.getElementById('graphiql'),
    );
  </script>
</body>
</html>)page";

}  // namespace gridmill::graphql
