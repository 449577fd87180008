// The one mapping of failure kinds to the JSON endpoints' statuses and error bodies.
#include <gtest/gtest.h>

#include <string>

#include "api/write_json.h"

namespace gridmill::api {
namespace {

TEST(WriteFailure, EachKindHasItsStatusAndAFailedWriteBackItsPrefix) {
  struct Case {
    ErrorKind kind;
    int status;
    const char* body;
  };
  const Case cases[] = {
      {ErrorKind::InvalidInput, 400, R"({"error":"m"})"},
      {ErrorKind::NotFound, 404, R"({"error":"m"})"},
      {ErrorKind::Conflict, 409, R"({"error":"m"})"},
      {ErrorKind::Storage, 503, R"({"error":"flush failed: m"})"},
      {ErrorKind::Damaged, 503, R"({"error":"m"})"},
      {ErrorKind::Unspecified, 500, R"({"error":"m"})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.kind));
    EXPECT_EQ(statusFor(c.kind), c.status);
    http::Response response;
    writeFailure(response, Error("m", c.kind));
    EXPECT_EQ(response.wireStatus(), c.status);
    EXPECT_EQ(response.header("Content-Type"), "application/json");
    EXPECT_EQ(response.body(), std::string(c.body) + "\n");
  }
  // A kind survives the prefixes of the layers that pass the failure on.
  EXPECT_EQ(Error("m", ErrorKind::Conflict).wrap("p: ").kind(), ErrorKind::Conflict);
}

}  // namespace
}  // namespace gridmill::api
