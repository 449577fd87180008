#include "http/origin.h"

#include <boost/asio/ip/address.hpp>

namespace gridmill::http {

namespace {

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool isDigits(std::string_view text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

// A host name or IPv4 address: letters, digits, dots, dashes and underscores.
bool isPlainName(std::string_view name) {
  if (name.empty()) return false;
  for (const char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '.' || c == '-' || c == '_';
    if (!ok) return false;
  }
  return true;
}

}  // namespace

std::optional<HostPort> parseHostPort(std::string_view text) {
  HostPort out;
  std::string_view rest;
  if (!text.empty() && text.front() == '[') {
    const size_t close = text.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    boost::system::error_code ec;
    const auto address =
        boost::asio::ip::make_address_v6(std::string(text.substr(1, close - 1)), ec);
    if (ec) return std::nullopt;
    out.name = address.to_string();
    rest = text.substr(close + 1);
  } else {
    const size_t colon = text.find(':');
    if (!isPlainName(text.substr(0, colon))) return std::nullopt;
    out.name = lower(text.substr(0, colon));
    rest = colon == std::string_view::npos ? std::string_view() : text.substr(colon);
  }
  if (!rest.empty()) {
    if (rest.front() != ':' || !isDigits(rest.substr(1))) return std::nullopt;
    out.port = std::string(rest.substr(1));
  }
  return out;
}

bool isLoopbackName(std::string_view name) {
  const std::string n = lower(name);
  if (n == "localhost" || n == "localhost.") return true;
  boost::system::error_code ec;
  const auto address = boost::asio::ip::make_address(n, ec);
  if (ec) return false;
  if (address.is_v6() && address.to_v6().is_v4_mapped()) {
    return boost::asio::ip::make_address_v4(boost::asio::ip::v4_mapped, address.to_v6())
        .is_loopback();
  }
  return address.is_loopback();
}

std::optional<std::string> normalOrigin(std::string_view origin) {
  const size_t sep = origin.find("://");
  if (sep == std::string_view::npos) return std::nullopt;
  const std::string scheme = lower(origin.substr(0, sep));
  if (scheme != "http" && scheme != "https") return std::nullopt;
  std::string_view authority = origin.substr(sep + 3);
  if (!authority.empty() && authority.back() == '/') authority.remove_suffix(1);
  auto hostPort = parseHostPort(authority);
  if (!hostPort) return std::nullopt;
  const bool defaultPort = hostPort->port.empty() || (scheme == "http" && hostPort->port == "80") ||
                           (scheme == "https" && hostPort->port == "443");
  const bool v6 = hostPort->name.find(':') != std::string::npos;
  std::string out = scheme + "://" + (v6 ? "[" + hostPort->name + "]" : hostPort->name);
  if (!defaultPort) out += ":" + hostPort->port;
  return out;
}

std::optional<std::string> requestOrigin(std::string_view host, bool tls) {
  return normalOrigin(std::string(tls ? "https://" : "http://") + std::string(host));
}

}  // namespace gridmill::http
