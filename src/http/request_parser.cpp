#include "http/request_parser.h"

#include <boost/beast/core/string.hpp>
#include <boost/beast/http/rfc7230.hpp>

#include <cstdint>
#include <limits>

namespace gridmill::http {

namespace bhttp = boost::beast::http;

namespace {

// Beast keeps a field's name and value lengths, each plus two bytes, in 16 bits.
constexpr size_t kLongestFieldPart = std::numeric_limits<std::uint16_t>::max() - 2;

}  // namespace

RequestParser::RequestParser(size_t headerLimit, size_t bodyLimit, BodyBudget& budget)
    : hold_(budget) {
  header_limit(static_cast<std::uint32_t>(headerLimit));
  body_limit(bodyLimit);
}

int RequestParser::framingRefusal() const {
  const auto& head = get();
  bool present = false;
  size_t codings = 0;
  bool lastIsChunked = false;
  for (const auto& field : head) {
    if (field.name() != bhttp::field::transfer_encoding) continue;
    present = true;
    for (const auto coding : bhttp::token_list(field.value())) {
      ++codings;
      lastIsChunked = boost::beast::iequals(coding, "chunked");
    }
  }
  if (!present) return 0;
  if (head.version() < 11 || !lastIsChunked || !chunked()) return 400;
  return codings > 1 ? 501 : 0;
}

bool RequestParser::holdDeclaredBody() {
  const auto length = content_length();
  overBudget_ = length && !hold_.add(static_cast<size_t>(*length));
  return !overBudget_;
}

void RequestParser::on_chunk_header_impl(std::uint64_t size, boost::beast::string_view,
                                         boost::beast::error_code& ec) {
  if (!hold_.add(static_cast<size_t>(size))) {
    overBudget_ = true;
    ec = bhttp::error::body_limit;
  }
}

void RequestParser::on_field_impl(bhttp::field name, boost::beast::string_view nameText,
                                  boost::beast::string_view value, boost::beast::error_code& ec) {
  if (nameText.size() > kLongestFieldPart || value.size() > kLongestFieldPart) {
    ec = bhttp::error::header_limit;
    return;
  }
  get().insert(name, nameText, value);
}

}  // namespace gridmill::http
