#include "http/path.h"
#include "http/request.h"
#include "http/response.h"
#include "text/text.h"

namespace gridmill::http {

bool HeaderNameLess::operator()(std::string_view a, std::string_view b) const {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
  }
  return a.size() < b.size();
}

bool Request::setTarget(std::string newTarget) {
  target = std::move(newTarget);
  auto routing = routingPath(target);
  if (!routing) return false;
  path = std::move(routing->path);
  pathAsSent = routing->asSent;
  return true;
}

std::string_view Request::header(std::string_view name) const {
  const auto it = headers.find(name);
  return it == headers.end() ? std::string_view() : std::string_view(it->second);
}

std::string_view Request::param(std::string_view name) const {
  for (const auto& [key, value] : params_) {
    if (key == name) return value;
  }
  return {};
}

void Request::setParam(std::string name, std::string value) {
  for (auto& [key, existing] : params_) {
    if (key == name) {
      existing = std::move(value);
      return;
    }
  }
  params_.emplace_back(std::move(name), std::move(value));
}

const std::any* Request::value(const void* key) const {
  const auto it = values_.find(key);
  return it == values_.end() ? nullptr : &it->second;
}

void Response::setHeader(std::string_view name, std::string value) {
  removeHeader(name);
  headers_.emplace_back(std::string(name), std::move(value));
}

void Response::addHeader(std::string name, std::string value) {
  headers_.emplace_back(std::move(name), std::move(value));
}

void Response::removeHeader(std::string_view name) {
  std::erase_if(headers_, [&](const auto& h) { return text::equalsIgnoreCase(h.first, name); });
}

std::string_view Response::header(std::string_view name) const {
  for (const auto& [key, value] : headers_) {
    if (text::equalsIgnoreCase(key, name)) return value;
  }
  return {};
}

void Response::write(std::string_view data) { body_.append(data); }

void plainError(Response& response, int status, std::string_view text) {
  response.removeHeader("Content-Length");
  response.setHeader("Content-Type", "text/plain; charset=utf-8");
  response.setHeader("X-Content-Type-Options", "nosniff");
  response.setStatus(status);
  response.write(text);
  response.write("\n");
}

}  // namespace gridmill::http
