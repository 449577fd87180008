#include "http/browser_guard.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace gridmill::http {
namespace {

struct Reply {
  int status;
  std::string body;
  Response response;
  bool handled;
};

// A router with GET and POST on /api/{table}, behind the two guards.
Reply serve(const HostPolicy& hosts, const OriginPolicy& origins, std::string method,
            std::string host, std::vector<std::pair<std::string, std::string>> headers,
            std::vector<std::string>* refusals = nullptr) {
  bool handled = false;
  Router router;
  const RefusalLog log = [refusals](std::string_view message, const Request& request) {
    if (refusals)
      refusals->push_back(std::string(message) + " " + std::string(request.header("Origin")));
  };
  router.use(hostCheckMiddleware(hosts, log));
  router.use(crossOriginMiddleware(origins, log));
  const Handler ok = [&handled](Request&, Response& response) {
    handled = true;
    response.write("ok");
  };
  router.group("/api/{table}", [&](Router& g) {
    g.get("/", ok);
    g.post("/", ok);
  });
  Request request;
  request.method = std::move(method);
  request.host = std::move(host);
  request.setTarget("/api/people");
  for (auto& [name, value] : headers) request.headers.emplace(name, value);
  Response response;
  router.handler()(request, response);
  return {response.wireStatus(), response.body(), response, handled};
}

TEST(HostCheck, AcceptsLoopbackNamesAndTheListedOnes) {
  const HostPolicy loopback = makeHostPolicy("localhost", "");
  EXPECT_TRUE(loopback.checked);
  EXPECT_TRUE(makeHostPolicy("127.0.0.1", "").checked);
  EXPECT_TRUE(makeHostPolicy("::1", "").checked);
  EXPECT_FALSE(makeHostPolicy("", "").checked);
  EXPECT_FALSE(makeHostPolicy("0.0.0.0", "").checked);
  EXPECT_TRUE(makeHostPolicy("0.0.0.0", "Proxy.Test").checked);
  const HostPolicy withProxy = makeHostPolicy("localhost", "Proxy.Test, other.test:8080");
  const struct {
    const HostPolicy& policy;
    const char* host;
    int status;
  } cases[] = {
      {loopback, "localhost:3000", 200},
      {loopback, "LOCALHOST", 200},
      {loopback, "127.0.0.1:3000", 200},
      {loopback, "127.9.8.7", 200},
      {loopback, "[::1]:3000", 200},
      {loopback, "", 200},
      {loopback, "attacker.example", 403},
      {loopback, "attacker.example:3000", 403},
      {loopback, "localhost.evil.test", 403},
      {loopback, "128.0.0.1", 403},
      {loopback, "[::2]", 403},
      {loopback, "local host", 403},
      {withProxy, "proxy.test:443", 200},
      {withProxy, "other.test", 200},
      {withProxy, "attacker.example", 403},
  };
  for (const auto& c : cases) {
    const Reply reply = serve(c.policy, {}, "GET", c.host, {});
    EXPECT_EQ(reply.status, c.status) << c.host;
    EXPECT_EQ(reply.handled, c.status == 200) << c.host;
    if (c.status == 403) {
      EXPECT_EQ(reply.body, R"({"error":"forbidden: host not allowed"})");
    }
  }
  EXPECT_EQ(serve(makeHostPolicy("", ""), {}, "GET", "attacker.example", {}).status, 200);
}

TEST(CrossOrigin, RefusesWritesFromPagesOfOtherOrigins) {
  const OriginPolicy none;
  const OriginPolicy allowed = makeOriginPolicy("http://app.test:8080, http://Other.test/").value();
  const struct {
    const OriginPolicy& policy;
    const char* method;
    std::vector<std::pair<std::string, std::string>> headers;
    int status;
  } cases[] = {
      {none, "POST", {}, 200},
      {none, "POST", {{"Origin", "http://localhost:3000"}}, 200},
      {none, "POST", {{"Origin", "HTTP://LOCALHOST:3000"}}, 200},
      {none, "POST", {{"Origin", "http://localhost:3000"}, {"Sec-Fetch-Site", "same-origin"}}, 200},
      {none, "POST", {{"Origin", "http://localhost:4000"}}, 403},
      {none, "POST", {{"Origin", "https://localhost:3000"}}, 403},
      {none, "POST", {{"Origin", "http://127.0.0.1:3000"}}, 403},
      {none, "POST", {{"Origin", "null"}}, 403},
      {none, "POST", {{"Sec-Fetch-Site", "cross-site"}}, 403},
      {none, "PUT", {{"Origin", "http://evil.test"}}, 403},
      {none, "DELETE", {{"Origin", "http://evil.test"}}, 403},
      {none, "GET", {{"Origin", "http://evil.test"}}, 200},
      {none, "GET", {{"Sec-Fetch-Site", "cross-site"}}, 200},
      {allowed, "POST", {{"Origin", "http://app.test:8080"}}, 200},
      {allowed, "POST", {{"Origin", "http://other.test"}, {"Sec-Fetch-Site", "cross-site"}}, 200},
      {allowed, "POST", {{"Origin", "http://app.test"}}, 403},
  };
  for (const auto& c : cases) {
    std::vector<std::string> refusals;
    const Reply reply = serve({}, c.policy, c.method, "localhost:3000", c.headers, &refusals);
    const std::string what =
        std::string(c.method) + " " + (c.headers.empty() ? "" : c.headers.front().second);
    EXPECT_EQ(reply.status, c.status) << what;
    EXPECT_EQ(reply.handled, c.status == 200) << what;
    EXPECT_EQ(refusals.size(), c.status == 403 ? 1u : 0u) << what;
    if (c.status == 403) {
      EXPECT_EQ(reply.body, R"({"error":"forbidden: cross-site request"})");
      EXPECT_EQ(reply.response.header("Content-Type"), "application/json");
    }
  }
  EXPECT_FALSE(makeOriginPolicy("http://a.test, ftp://b.test").has_value());
  EXPECT_FALSE(makeOriginPolicy("http://a.test/path").has_value());
}

TEST(CrossOrigin, AnswersPreflightsAndMarksRepliesForAllowedOrigins) {
  const OriginPolicy allowed = makeOriginPolicy("http://app.test:8080").value();
  const Reply preflight = serve({}, allowed, "OPTIONS", "localhost:3000",
                                {{"Origin", "http://app.test:8080"},
                                 {"Access-Control-Request-Method", "POST"},
                                 {"Access-Control-Request-Headers", "Content-Type, X-Other"}});
  EXPECT_EQ(preflight.status, 204);
  EXPECT_FALSE(preflight.handled);
  EXPECT_EQ(preflight.response.header("Access-Control-Allow-Origin"), "http://app.test:8080");
  EXPECT_EQ(preflight.response.header("Vary"), "Origin");
  EXPECT_EQ(preflight.response.header("Access-Control-Allow-Methods"), "GET, POST");
  EXPECT_EQ(preflight.response.header("Access-Control-Allow-Headers"), "content-type");
  EXPECT_EQ(preflight.response.header("Access-Control-Max-Age"), "600");

  const Reply real =
      serve({}, allowed, "POST", "localhost:3000", {{"Origin", "http://app.test:8080"}});
  EXPECT_EQ(real.status, 200);
  EXPECT_EQ(real.response.header("Access-Control-Allow-Origin"), "http://app.test:8080");
  EXPECT_EQ(real.response.header("Vary"), "Origin");
  EXPECT_NE(real.response.header("Access-Control-Expose-Headers"), "");

  // Another origin's preflight is refused, and its reads carry no permission.
  EXPECT_EQ(serve({}, allowed, "OPTIONS", "localhost:3000",
                  {{"Origin", "http://evil.test"}, {"Access-Control-Request-Method", "POST"}})
                .status,
            403);
  const Reply read = serve({}, allowed, "GET", "localhost:3000", {{"Origin", "http://evil.test"}});
  EXPECT_EQ(read.response.header("Access-Control-Allow-Origin"), "");

  // Without the setting nothing changes: OPTIONS is the router's 405, no CORS header is sent.
  const Reply plain =
      serve({}, {}, "OPTIONS", "localhost:3000", {{"Access-Control-Request-Method", "POST"}});
  EXPECT_EQ(plain.status, 405);
  const Reply bare = serve({}, {}, "GET", "localhost:3000", {{"Origin", "http://app.test:8080"}});
  for (const auto& [name, value] : bare.response.headers()) {
    EXPECT_EQ(name.rfind("Access-Control-", 0), std::string::npos) << name;
    EXPECT_NE(name, "Vary");
  }
  // Any origin with "*", each answered with its own name.
  const OriginPolicy any = makeOriginPolicy("*").value();
  EXPECT_EQ(serve({}, any, "POST", "localhost:3000", {{"Origin", "http://x.test"}})
                .response.header("Access-Control-Allow-Origin"),
            "http://x.test");
}

}  // namespace
}  // namespace gridmill::http
