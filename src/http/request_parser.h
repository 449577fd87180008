// RequestParser reads one request off the wire: Beast's request parser with the server's limits,
// which refuses a header or trailer field that Beast's field store cannot hold (a name or a value
// of 65,534 bytes or more) with the header-limit error, where Beast itself would throw, and which
// takes the bytes of the body from the shared body budget before they are read.
// Thread-safety: one parser per request, used by the one task that serves its connection.
#pragma once

#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>

#include <cstddef>
#include <cstdint>

#include "http/body_budget.h"

namespace gridmill::http {

class RequestParser final
    : public boost::beast::http::request_parser<boost::beast::http::string_body> {
 public:
  // headerLimit bounds the request line and the header fields together, bodyLimit the body.
  RequestParser(size_t headerLimit, size_t bodyLimit, BodyBudget& budget);

  // Once the head is read: the status that refuses a body this server cannot frame safely, or 0.
  // A Transfer-Encoding whose last coding is not chunked (or an HTTP/1.0 request with one) leaves
  // the body's length unknown, so its bytes could be read as a further request: 400. Codings
  // applied before chunked are ones the server cannot undo: 501. The connection closes after
  // either refusal.
  int framingRefusal() const;

  // Once the head is read: takes the declared length of the body from the budget; false when it
  // does not fit. A chunked body takes each chunk's size as the chunk begins, and the read fails
  // when one does not fit (overBudget() then tells why).
  bool holdDeclaredBody();
  bool overBudget() const { return overBudget_; }
  // The bytes this request holds, to be given back once it has been answered.
  BodyBudget::Hold takeHold() { return std::move(hold_); }

 private:
  void on_field_impl(boost::beast::http::field name, boost::beast::string_view nameText,
                     boost::beast::string_view value, boost::beast::error_code& ec) override;
  void on_chunk_header_impl(std::uint64_t size, boost::beast::string_view extensions,
                            boost::beast::error_code& ec) override;

  BodyBudget::Hold hold_;
  bool overBudget_ = false;
};

}  // namespace gridmill::http
