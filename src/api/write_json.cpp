#include "api/write_json.h"

#include "json/writer.h"

namespace gridmill::api {

void writeJSON(http::Response& response, int status) {
  response.setHeader("Content-Type", "application/json");
  response.setStatus(status);
}

void writeJSON(http::Response& response, int status, const Value& value) {
  std::string body;
  json::write(body, value);
  writeJSONText(response, status, std::move(body));
}

void writeJSONText(http::Response& response, int status, std::string body) {
  body += '\n';
  writeJSON(response, status);
  response.setBody(std::move(body));
}

void writeError(http::Response& response, int status, std::string_view message) {
  std::string body = "{\"error\":";
  json::appendString(body, message);
  body += '}';
  writeJSONText(response, status, std::move(body));
}

int statusFor(ErrorKind kind) {
  switch (kind) {
    case ErrorKind::InvalidInput:
      return 400;
    case ErrorKind::NotFound:
      return 404;
    case ErrorKind::Conflict:
      return 409;
    case ErrorKind::Storage:
    case ErrorKind::Damaged:
      return 503;
    case ErrorKind::Unspecified:
      break;
  }
  return 500;
}

void writeFailure(http::Response& response, const Error& error) {
  if (error.kind() == ErrorKind::Storage) {
    writeError(response, statusFor(error.kind()), "flush failed: " + error.message());
  } else {
    writeError(response, statusFor(error.kind()), error.message());
  }
}

}  // namespace gridmill::api
