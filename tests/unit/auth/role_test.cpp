/*
 * Checks roles and the guards placed in front of write and DDL handlers. parseRole maps role names
 * to roles: a reader cannot write, a writer can write but not run DDL, and an admin can run DDL.
 * The guard tests run each guarded handler through a fresh router, where the role given to
 * newHandler decides what the guards let through. A refusal answers 403, and the inner handler
 * never runs.
 */
#include "auth/role.h"

#include <gtest/gtest.h>

#include "http/response.h"

namespace gridmill::auth {
namespace {

// Names are matched exactly: a name in the wrong case and the empty string both fall back to
// reader rather than failing.
TEST(Role, ParsesAndOrders) {
  EXPECT_EQ(parseRole("admin"), RoleAdmin);
  EXPECT_EQ(parseRole("writer"), RoleWriter);
  EXPECT_EQ(parseRole("reader"), RoleReader);
  EXPECT_EQ(parseRole("Admin"), RoleReader);
  EXPECT_EQ(parseRole(""), RoleReader);
  EXPECT_FALSE(canWrite(RoleReader));
  EXPECT_TRUE(canWrite(RoleWriter));
  EXPECT_FALSE(canDDL(RoleWriter));
  EXPECT_TRUE(canDDL(RoleAdmin));
  EXPECT_TRUE(canRead(RoleReader));
}

struct Outcome {
  int status;
  std::string body;
  bool reached;
};

// Builds a new router per call, and reached is cleared before dispatch. Afterwards, reached tells
// whether this call's guard let the request through to the inner handler.
Outcome call(const http::Handler& guarded, bool& reached, Role role, bool withMiddleware) {
  http::Router router;
  if (withMiddleware) router.use(newHandler(role).middleware());
  router.post("/", guarded);
  http::Request request;
  request.method = "POST";
  request.path = "/";
  request.headers.emplace("Authorization", "Bearer anything");  // changes nothing
  http::Response response;
  reached = false;
  router.handler()(request, response);
  return {response.wireStatus(), response.body(), reached};
}

TEST(Guards, RefuseBelowTheirRole) {
  bool reached = false;
  const http::Handler inner = [&reached](http::Request&, http::Response& r) {
    reached = true;
    r.write("ok");
  };
  const std::string writeRefusal = "{\"error\":\"forbidden: write access required\"}\n";
  const std::string adminRefusal = "{\"error\":\"forbidden: admin access required\"}\n";
  const struct {
    Role role;
    bool withMiddleware;
    bool writeAllowed, ddlAllowed;
  } cases[] = {
      {RoleReader, true, false, false},
      {RoleWriter, true, true, false},
      {RoleAdmin, true, true, true},
      {RoleAdmin, false, false, false},  // no role stored: treated as reader
  };
  for (const auto& c : cases) {
    Outcome write = call(requireWrite(inner), reached, c.role, c.withMiddleware);
    write.reached = reached;
    EXPECT_EQ(write.reached, c.writeAllowed);
    EXPECT_EQ(write.status, c.writeAllowed ? 200 : 403);
    EXPECT_EQ(write.body, c.writeAllowed ? "ok" : writeRefusal);
    Outcome ddl = call(requireDDL(inner), reached, c.role, c.withMiddleware);
    ddl.reached = reached;
    EXPECT_EQ(ddl.reached, c.ddlAllowed);
    EXPECT_EQ(ddl.body, c.ddlAllowed ? "ok" : adminRefusal);
  }
}

// Called directly, without the router, a refusal is plain text with nosniff. The Content-Length
// set beforehand is cleared rather than left stale.
TEST(Guards, RefusalIsPlainText) {
  http::Request request;
  http::Response response;
  response.setHeader("Content-Length", "99");
  requireWrite([](http::Request&, http::Response&) {})(request, response);
  EXPECT_EQ(response.status(), 403);
  EXPECT_EQ(response.header("Content-Type"), "text/plain; charset=utf-8");
  EXPECT_EQ(response.header("X-Content-Type-Options"), "nosniff");
  EXPECT_EQ(response.header("Content-Length"), "");
}

}  // namespace
}  // namespace gridmill::auth
