// Role is the access level every client of a running server gets: reader, writer or admin, in
// rising order. Handler attaches the one configured role to every request; requireWrite and
// requireDDL refuse a request whose role is too low before the guarded handler runs. No request
// header, token or cookie is read anywhere.
// Thread-safety: Handler is read-only after start-up and shared by all requests.
#pragma once

#include <string_view>

#include "http/request.h"
#include "http/router.h"

namespace gridmill::auth {

enum class Role : long { RoleReader = 0, RoleWriter = 1, RoleAdmin = 2 };
using enum Role;

// "admin" and "writer" give their roles; any other text gives RoleReader.
Role parseRole(std::string_view text);

inline bool canRead(Role) { return true; }
inline bool canWrite(Role r) { return r > RoleReader; }
inline bool canDDL(Role r) { return r >= RoleAdmin; }

class Handler {
 public:
  explicit Handler(Role role) : role_(role) {}
  // Stores the role with every request and passes it on; it never refuses anything itself.
  http::Middleware middleware() const;

 private:
  Role role_;
};

inline Handler newHandler(Role role) { return Handler(role); }

// The role stored with the request, or RoleReader when none is.
Role roleFromContext(const http::Request& request);

// 403 "{"error":"forbidden: write access required"}" as plain text unless the role may write.
http::Handler requireWrite(http::Handler next);
// 403 "{"error":"forbidden: admin access required"}" as plain text unless the role is admin.
http::Handler requireDDL(http::Handler next);

}  // namespace gridmill::auth
