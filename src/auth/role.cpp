#include "auth/role.h"

#include <any>

#include "http/response.h"

namespace gridmill::auth {

namespace {

// The key under which the role is stored with a request; only this file can name it.
const char kRoleKey = 0;

}  // namespace

Role parseRole(std::string_view text) {
  if (text == "admin") return RoleAdmin;
  if (text == "writer") return RoleWriter;
  return RoleReader;
}

http::Middleware Handler::middleware() const {
  const Role role = role_;
  return [role](http::Handler next) -> http::Handler {
    return [role, next](http::Request& request, http::Response& response) {
      request.setValue(&kRoleKey, role);
      next(request, response);
    };
  };
}

Role roleFromContext(const http::Request& request) {
  const std::any* stored = request.value(&kRoleKey);
  if (stored == nullptr) return RoleReader;
  const Role* role = std::any_cast<Role>(stored);
  return role == nullptr ? RoleReader : *role;
}

http::Handler requireWrite(http::Handler next) {
  return [next](http::Request& request, http::Response& response) {
    if (!canWrite(roleFromContext(request))) {
      http::plainError(response, 403, R"({"error":"forbidden: write access required"})");
      return;
    }
    next(request, response);
  };
}

http::Handler requireDDL(http::Handler next) {
  return [next](http::Request& request, http::Response& response) {
    if (!canDDL(roleFromContext(request))) {
      http::plainError(response, 403, R"({"error":"forbidden: admin access required"})");
      return;
    }
    next(request, response);
  };
}

}  // namespace gridmill::auth
