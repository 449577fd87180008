#include "http/router.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "http/path.h"

namespace gridmill::http {
namespace {

// The route table of the server, each handler answering with its name and parameters.
Router makeRouter() {
  Router router;
  auto reply = [](std::string name) {
    return [name](Request& request, Response& response) {
      std::string body = name;
      for (const char* key : {"table", "id", "sheet", "*"}) {
        if (!request.param(key).empty())
          body += " " + std::string(key) + "=" + std::string(request.param(key));
      }
      response.write(body);
    };
  };
  router.get("/health", reply("health"));
  router.get("/api/tables", reply("tables"));
  router.group("/api/{table}", [&](Router& r) {
    r.get("/", reply("list"));
    r.post("/", reply("create"));
    r.get("/{id}", reply("get"));
    r.put("/{id}", reply("update"));
    r.del("/{id}", reply("delete"));
  });
  router.post("/graphql", reply("graphql"));
  router.get("/swagger", reply("swagger"));
  router.get("/swagger/*", reply("swagger-rest"));
  router.post("/api/sql", reply("sql"));
  router.group("/api/ddl", [&](Router& r) {
    r.post("/sheets", reply("create-sheet"));
    r.del("/sheets/{sheet}", reply("drop-sheet"));
    r.post("/tables", reply("create-table"));
    r.del("/tables/{table}", reply("drop-table"));
  });
  return router;
}

struct Served {
  int status;
  std::string body;
  std::vector<std::string> allow;
};

Served serve(const Router& router, const std::string& method, const std::string& target) {
  Request request;
  request.method = method;
  request.setTarget(target);
  Response response;
  router.handler()(request, response);
  Served served{response.wireStatus(), response.body(), {}};
  for (const auto& [name, value] : response.headers()) {
    if (name == "Allow") served.allow.push_back(value);
  }
  std::sort(served.allow.begin(), served.allow.end());
  return served;
}

TEST(Router, MatchesTheRouteTable) {
  const Router router = makeRouter();
  const struct {
    const char* method;
    const char* target;
    int status;
    const char* body;
  } cases[] = {
      {"GET", "/health", 200, "health"},
      {"GET", "/api/tables", 200, "tables"},
      {"GET", "/api/people", 200, "list table=people"},
      {"GET", "/api/people/", 200, "list table=people"},
      {"POST", "/api/people", 200, "create table=people"},
      {"GET", "/api/people/7", 200, "get table=people id=7"},
      {"PUT", "/api/people/7", 200, "update table=people id=7"},
      {"DELETE", "/api/people/7", 200, "delete table=people id=7"},
      {"GET", "/api/people/7/x", 404, "404 page not found\n"},
      // a literal falls back to the parameter when it has no route for the method
      {"POST", "/api/tables", 200, "create table=tables"},
      {"GET", "/api/tables/", 200, "list table=tables"},
      {"GET", "/api/tables/3", 200, "get table=tables id=3"},
      {"POST", "/api/sql", 200, "sql"},
      {"GET", "/api/sql", 200, "list table=sql"},
      // everything under /api/ddl belongs to the schema-change group
      {"POST", "/api/ddl/sheets", 200, "create-sheet"},
      {"DELETE", "/api/ddl/sheets/Orders", 200, "drop-sheet sheet=Orders"},
      {"DELETE", "/api/ddl/tables/t", 200, "drop-table table=t"},
      {"GET", "/api/ddl", 404, "404 page not found\n"},
      {"GET", "/api/ddl/x", 404, "404 page not found\n"},
      {"DELETE", "/api/ddl/sheets/", 404, "404 page not found\n"},
      // decoded paths, unless the escaping is not the standard one
      {"GET", "/api/my%20table/1", 200, "get table=my table id=1"},
      {"GET", "/api/caf%C3%A9", 200, "list table=caf\xC3\xA9"},
      // an encoded slash never splits a segment; the parameters of a path as sent are decoded
      {"GET", "/api/a%2Fb", 200, "list table=a/b"},
      {"GET", "/api/a%26b/x%2Cy", 200, "get table=a&b id=x,y"},
      {"DELETE", "/api/a%2Bb%3B%3D%40%24/1", 200, "delete table=a+b;=@$ id=1"},
      {"GET", "/api/a%2F%20b/%2F", 200, "get table=a/ b id=/"},
      {"GET", "/api/a%2541%2F", 200, "list table=a%41/"},
      {"DELETE", "/api/ddl/sheets/a%26b", 200, "drop-sheet sheet=a&b"},
      {"GET", "/swagger/a%2Fb", 200, "swagger-rest *=a/b"},
      {"GET", "/api/people?x=1", 200, "list table=people"},
      {"GET", "/swagger", 200, "swagger"},
      {"GET", "/swagger/", 200, "swagger-rest"},
      {"GET", "/swagger/index.html", 200, "swagger-rest *=index.html"},
      {"GET", "/nothing", 404, "404 page not found\n"},
      {"GET", "", 404, "404 page not found\n"},
  };
  for (const auto& c : cases) {
    const Served served = serve(router, c.method, c.target);
    EXPECT_EQ(served.status, c.status) << c.method << " " << c.target;
    EXPECT_EQ(served.body, c.body) << c.method << " " << c.target;
  }
}

TEST(Router, AnswersMethodNotAllowedWithAllow) {
  const Router router = makeRouter();
  const struct {
    const char* method;
    const char* target;
    std::vector<std::string> allow;
  } cases[] = {
      {"DELETE", "/health", {"GET"}},
      {"HEAD", "/health", {"GET"}},
      {"GET", "/graphql", {"POST"}},
      {"PATCH", "/api/people", {"GET", "POST"}},
      {"POST", "/api/people/7", {"DELETE", "GET", "PUT"}},
      {"GET", "/api/ddl/sheets", {"POST"}},
      {"BREW", "/health", {}},
      {"BREW", "/nothing", {}},
  };
  for (const auto& c : cases) {
    const Served served = serve(router, c.method, c.target);
    EXPECT_EQ(served.status, 405) << c.method << " " << c.target;
    EXPECT_EQ(served.body, "");
    EXPECT_EQ(served.allow, c.allow) << c.method << " " << c.target;
  }
}

TEST(Router, NotFoundIsPlainText) {
  const Router router = makeRouter();
  Request request;
  request.method = "GET";
  request.path = "/missing";
  Response response;
  router.handler()(request, response);
  EXPECT_EQ(response.header("Content-Type"), "text/plain; charset=utf-8");
  EXPECT_EQ(response.header("X-Content-Type-Options"), "nosniff");
}

TEST(Router, RunsMiddlewareOutermostFirst) {
  Router router;
  std::string order;
  auto mark = [&order](char c) {
    return [&order, c](Handler next) -> Handler {
      return [&order, c, next](Request& request, Response& response) {
        order += c;
        next(request, response);
      };
    };
  };
  router.use(mark('a'));
  router.use(mark('b'));
  router.get("/", [&order](Request&, Response&) { order += 'h'; });
  Request request;
  request.method = "GET";
  request.path = "/missing";  // not-found replies pass the whole chain too
  Response response;
  router.handler()(request, response);
  EXPECT_EQ(order, "ab");
  EXPECT_THROW(router.use(mark('c')), std::logic_error);
}

TEST(Router, TellsTheRoutesThatAnswerAtOnce) {
  Router router;
  const Handler noop = [](Request&, Response&) {};
  router.get("/health", noop, Pace::AtOnce);
  router.post("/health", noop);
  router.get("/files/*", noop, Pace::AtOnce);
  router.get("/{table}", noop);
  router.group("/api", [&](Router& r) { r.get("/quick", noop, Pace::AtOnce); });
  const struct {
    const char* method;
    const char* path;
    bool atOnce;
  } cases[] = {
      {"GET", "/health", true},     {"POST", "/health", false}, {"HEAD", "/health", false},
      {"GET", "/files/a/b", true},  {"GET", "/people", false},  {"GET", "/missing/x", false},
      {"GET", "/api/quick", false},  // groups may route through their own middleware
      {"BREW", "/health", false},
  };
  for (const auto& c : cases) {
    Request request;
    request.method = c.method;
    request.path = c.path;
    EXPECT_EQ(router.answersAtOnce(request), c.atOnce) << c.method << " " << c.path;
  }
}

TEST(RoutingPath, DecodesUnlessTheEscapingIsUnusual) {
  const struct {
    const char* target;
    std::optional<std::string> want;
    bool asSent;
  } cases[] = {
      {"/a%20b", "/a b", false},
      {"/a+b", "/a+b", false},
      {"/a%2Bb", "/a%2Bb", true},
      {"/caf%c3%a9", "/caf%c3%a9", true},
      {"/it's", "/it's", true},
      {"", "/", false},
      {"?q=1", "/", false},
      {"http://example.com/x?y", "/x", false},
      {"/bad%zz", std::nullopt, false},
      {"/cut%2", std::nullopt, false},
  };
  for (const auto& c : cases) {
    const auto routing = routingPath(c.target);
    EXPECT_EQ(routing ? std::optional(routing->path) : std::nullopt, c.want) << c.target;
    if (routing) {
      EXPECT_EQ(routing->asSent, c.asSent) << c.target;
    }
  }
}

}  // namespace
}  // namespace gridmill::http
