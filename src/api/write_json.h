// writeJSON is the reply writer that every JSON endpoint shares: Content-Type
// "application/json", the status, and the value as compact JSON followed by a line feed. The whole
// body is encoded before anything is sent, so no reply is cut off half-way.
// Thread-safety: pure functions over the response they are given.
#pragma once

#include <string>
#include <string_view>

#include "core/error.h"
#include "core/value.h"
#include "http/response.h"

namespace gridmill::api {

// A reply without a body (the 204 of a deleted record).
void writeJSON(http::Response& response, int status);
void writeJSON(http::Response& response, int status, const Value& value);
// A reply whose body the caller has already encoded as JSON (without the final line feed).
void writeJSONText(http::Response& response, int status, std::string body);

// The error body {"error": message}.
void writeError(http::Response& response, int status, std::string_view message);

// The status with which the JSON endpoints answer a failure of this kind, where the status is
// ours to choose: invalid input 400, not found 404, conflict 409, a failed write-back 503.
int statusFor(ErrorKind kind);
// The error reply of a failure: its status by kind, and its message, behind "flush failed: "
// for a write-back that could not store the change.
void writeFailure(http::Response& response, const Error& error);

}  // namespace gridmill::api
