#include "http/server.h"

#include <fmt/format.h>
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>
#include <vector>

#include "http/body_budget.h"
#include "http/panic_report.h"
#include "http/request_parser.h"
#include "http/worker_pool.h"
#include "os/log_file.h"
#include "os/thread_priority.h"

namespace gridmill::http {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
using Tcp = asio::ip::tcp;

namespace {

struct HostPort {
  std::string host;
  std::string port;
};

// Splits "host:port" at its last colon; an IPv6 host must stand in brackets.
Result<HostPort> splitHostPort(const std::string& address) {
  const size_t colon = address.rfind(':');
  if (colon == std::string::npos) return fail("address " + address + ": missing port in address");
  std::string host = address.substr(0, colon);
  if (!host.empty() && host.front() == '[') {
    if (host.back() != ']') return fail("address " + address + ": missing ']' in address");
    host = host.substr(1, host.size() - 2);
  } else if (host.find(':') != std::string::npos) {
    return fail("address " + address + ": too many colons in address");
  }
  return HostPort{host, address.substr(colon + 1)};
}

Result<Tcp::endpoint> resolveListenAddress(const std::string& address) {
  auto parts = splitHostPort(address);
  if (!parts) return fail(parts.error());
  const std::string& portText = parts->port;
  int port = -1;
  if (!portText.empty() && portText.size() <= 5 &&
      portText.find_first_not_of("0123456789") == std::string::npos) {
    port = std::stoi(portText);
  }
  if (port < 0 || port > 65535) return fail("address " + portText + ": invalid port");
  const auto portNumber = static_cast<unsigned short>(port);
  if (parts->host.empty()) return Tcp::endpoint(Tcp::v6(), portNumber);
  boost::system::error_code ec;
  const auto literal = asio::ip::make_address(parts->host, ec);
  if (!ec) return Tcp::endpoint(literal, portNumber);
  asio::io_context ioc;
  Tcp::resolver resolver(ioc);
  const auto results = resolver.resolve(parts->host, portText, ec);
  if (ec || results.empty()) {
    return fail("lookup " + parts->host + ": " + (ec ? ec.message() : "no such host"));
  }
  for (const auto& entry : results) {
    if (entry.endpoint().address().is_v4()) return entry.endpoint();
  }
  return results.begin()->endpoint();
}

// The Date header ("Tue, 15 Dec 2026 15:48:44 GMT"), formatted once a second.
std::string httpDate() {
  using namespace std::chrono;
  static constexpr std::string_view kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr std::string_view kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  thread_local sys_seconds cachedSecond{};
  thread_local std::string cached;
  const auto now = floor<seconds>(system_clock::now());
  if (now != cachedSecond) {
    const auto day = floor<days>(now);
    const year_month_day date(day);
    const hh_mm_ss time(now - day);
    cached =
        fmt::format("{}, {:02} {} {:04} {:02}:{:02}:{:02} GMT", kDays[weekday(day).c_encoding()],
                    static_cast<unsigned>(date.day()),
                    kMonths[static_cast<unsigned>(date.month()) - 1], static_cast<int>(date.year()),
                    time.hours().count(), time.minutes().count(), time.seconds().count());
    cachedSecond = now;
  }
  return cached;
}

std::string peerAddress(const Tcp::socket& socket) {
  boost::system::error_code ec;
  const auto endpoint = socket.remote_endpoint(ec);
  if (ec) return "";
  const auto address = endpoint.address();
  if (address.is_v6()) {
    const auto v6 = address.to_v6();
    if (v6.is_v4_mapped()) {
      return fmt::format("{}:{}", asio::ip::make_address_v4(asio::ip::v4_mapped, v6).to_string(),
                         endpoint.port());
    }
    return fmt::format("[{}]:{}", v6.to_string(), endpoint.port());
  }
  return fmt::format("{}:{}", address.to_string(), endpoint.port());
}

// Runs a network loop until it has no work left. An exception thrown out of a completion handler
// ends only the connection that handler served (its state is released as the exception unwinds
// through the handler); the loop then carries on with the other connections, and the exception
// is reported on standard error.
void runNetworkLoop(asio::io_context& context) {
  os::runPromptlyOnWaking();
  for (;;) {
    try {
      context.run();
      return;
    } catch (...) {
      (void)os::OutputFile::standardError().write("http: a connection ended by an exception\n" +
                                                  panicReport(std::current_exception(), false));
    }
  }
}

using WireResponse = bhttp::response<bhttp::string_body>;

WireResponse toWire(Response& response, unsigned version, bool keepAlive) {
  WireResponse wire;
  wire.version(version);
  wire.result(static_cast<unsigned>(response.wireStatus()));
  for (const auto& [name, value] : response.headers()) {
    if (!beast::iequals(name, "Content-Length")) wire.insert(name, value);
  }
  wire.set(bhttp::field::date, httpDate());
  const int status = response.wireStatus();
  wire.keep_alive(keepAlive);
  // A 1xx, 204 or 304 reply has no body and says nothing of its length (a 204 may not carry
  // Content-Length at all); the end of its head ends it.
  if (status == 204 || status == 304 || status < 200) return wire;
  wire.body() = std::move(response.body());
  wire.prepare_payload();
  return wire;
}

}  // namespace

class Session;

class Server::Impl : public std::enable_shared_from_this<Server::Impl> {
 public:
  Impl(ServerOptions options, Handler handler, AtOnce atOnce)
      : options(std::move(options)),
        handler(std::move(handler)),
        atOnce(std::move(atOnce)),
        contexts(makeContexts(this->options.ioThreads)),
        acceptor(*contexts.front()),
        pool(this->options.maxHandlerThreads) {
    for (auto& context : contexts) keepRunning.push_back(asio::make_work_guard(*context));
  }

  void accept();
  // Accepts again after a pause, when accepting failed for want of descriptors or memory.
  void acceptLater();
  static constexpr auto kAcceptPause = std::chrono::milliseconds(50);
  void add(Session* session, const std::shared_ptr<Session>& shared);
  void remove(Session* session);
  std::vector<std::shared_ptr<Session>> live();

  // One event loop per network thread, each connection on one of them for its whole life: its
  // handlers never run on two threads at once, so they need no strand and no loop is shared.
  static std::vector<std::unique_ptr<asio::io_context>> makeContexts(int threads) {
    std::vector<std::unique_ptr<asio::io_context>> out;
    for (int i = 0; i < std::max(threads, 1); ++i)
      out.push_back(std::make_unique<asio::io_context>(1));
    return out;
  }
  asio::io_context& nextContext() { return *contexts[nextIndex++ % contexts.size()]; }

  ServerOptions options;
  Handler handler;
  AtOnce atOnce;
  std::vector<std::unique_ptr<asio::io_context>> contexts;
  // Keeps every loop running until the server stops accepting (a loop without connections has
  // nothing else to wait for); reset on the acceptor's thread.
  std::vector<asio::executor_work_guard<asio::io_context::executor_type>> keepRunning;
  size_t nextIndex = 0;  // used on the acceptor's thread only
  Tcp::acceptor acceptor;
  asio::steady_timer acceptPause{acceptor.get_executor()};
  WorkerPool pool;
  BodyBudget bodyBudget{options.bodyBudget};
  std::atomic<bool> stopping{false};
  std::atomic<int> port{0};

  std::mutex mu;
  std::condition_variable drained;
  std::unordered_map<Session*, std::weak_ptr<Session>> sessions;
};

class Session : public std::enable_shared_from_this<Session> {
 public:
  Session(std::shared_ptr<Server::Impl> server, asio::io_context& context, Tcp::socket socket)
      : server_(std::move(server)),
        work_(asio::make_work_guard(context)),
        stream_(std::move(socket)) {
    peer_ = peerAddress(stream_.socket());
  }
  ~Session() { server_->remove(this); }

  void start() {
    asio::dispatch(stream_.get_executor(), [self = shared_from_this()] { self->awaitRequest(); });
  }

  // Runs on the session's event loop.
  void beginShutdown() {
    stopping_ = true;
    if (idle_) stream_.socket().close();
  }
  void forceClose() { stream_.socket().close(); }
  auto executor() { return stream_.get_executor(); }

 private:
  void awaitRequest() {
    if (stopping_) return close();
    if (buffer_.size() > 0) return readHeader();
    idle_ = true;
    stream_.expires_after(server_->options.idleTimeout);
    stream_.async_read_some(buffer_.prepare(4096),
                            [self = shared_from_this()](beast::error_code ec, size_t n) {
                              self->idle_ = false;
                              if (ec) return self->close();
                              self->buffer_.commit(n);
                              self->readHeader();
                            });
  }

  void readHeader() {
    parser_.emplace(server_->options.headerLimit, server_->options.bodyLimit, server_->bodyBudget);
    stream_.expires_after(server_->options.readTimeout);
    bhttp::async_read_header(stream_, buffer_, *parser_,
                             [self = shared_from_this()](beast::error_code ec, size_t) {
                               if (ec) return self->failRead(ec);
                               self->continueIfExpected();
                             });
  }

  // A client that sent "Expect: 100-continue" waits for this before it sends the body.
  void continueIfExpected() {
    if (const int refusal = parser_->framingRefusal(); refusal != 0) {
      return replyAndClose(refusal, refusal == 501 ? "501 Not Implemented: transfer coding"
                                                   : "400 Bad Request: transfer coding");
    }
    if (!parser_->holdDeclaredBody()) return refuseOverBudget();
    const auto& request = parser_->get();
    if (!beast::iequals(request[bhttp::field::expect], "100-continue") || parser_->is_done()) {
      return readBody();
    }
    auto interim = std::make_shared<bhttp::response<bhttp::empty_body>>(bhttp::status::continue_,
                                                                        request.version());
    bhttp::async_write(stream_, *interim,
                       [self = shared_from_this(), interim](beast::error_code ec, size_t) {
                         if (ec) return self->close();
                         self->readBody();
                       });
  }

  void readBody() {
    bhttp::async_read(stream_, buffer_, *parser_,
                      [self = shared_from_this()](beast::error_code ec, size_t) {
                        if (ec) return self->failRead(ec);
                        self->dispatchRequest();
                      });
  }

  void failRead(beast::error_code ec) {
    if (parser_->overBudget()) return refuseOverBudget();
    if (ec == bhttp::error::body_limit) {
      return replyAndClose(413, "413 Request Entity Too Large");
    }
    if (ec == bhttp::error::header_limit || ec == bhttp::error::buffer_overflow) {
      return replyAndClose(431, "431 Request Header Fields Too Large");
    }
    if (ec == bhttp::error::end_of_stream || ec == beast::error::timeout ||
        ec == asio::error::eof || ec == asio::error::operation_aborted ||
        ec == asio::error::connection_reset || !parser_->got_some()) {
      return close();
    }
    replyAndClose(400, "400 Bad Request");
  }

  // Refuses the request before its body is read (or the rest of it), and closes the connection
  // once the client has had time to read the reply (see lingerThenClose).
  void replyAndClose(int status, std::string_view text) {
    Response response;
    plainError(response, status, text);
    replyAndClose(response);
  }
  void replyAndClose(Response& response) {
    response.setHeader("Connection", "close");
    write(std::make_shared<WireResponse>(toWire(response, 11, false)), Ending::Linger);
  }

  void refuseOverBudget() {
    Response response;
    plainError(response, 503, "503 Service Unavailable: too many request bodies in flight");
    response.setHeader("Retry-After", "1");
    replyAndClose(response);
  }

  void dispatchRequest() {
    stream_.expires_never();
    auto message = parser_->release();
    auto request = std::make_shared<Request>();
    if (!request->setTarget(std::string(message.target()))) {
      return replyAndClose(400, "400 Bad Request: invalid URI");
    }
    request->method = std::string(message.method_string());
    request->version = message.version() == 10 ? "HTTP/1.0" : "HTTP/1.1";
    request->host = std::string(message[bhttp::field::host]);
    request->remoteAddr = peer_;
    for (const auto& field : message) {
      request->headers.emplace(std::string(field.name_string()), std::string(field.value()));
    }
    request->body = std::move(message.body());
    // The body's bytes stay taken from the budget until the handler has answered.
    auto hold = std::make_shared<BodyBudget::Hold>(parser_->takeHold());
    const unsigned version = message.version();
    const bool keepAlive = message.keep_alive();
    // A request that never waits is answered here: a hand-off to a worker and back would cost
    // more than the answer itself.
    if (server_->atOnce && server_->atOnce(*request)) {
      auto wire = std::make_shared<WireResponse>(answer(*request, version, keepAlive));
      if (stopping_) wire->keep_alive(false);
      return write(wire);
    }
    server_->pool.post([self = shared_from_this(), request, hold, version, keepAlive] {
      auto wire = std::make_shared<WireResponse>(self->answer(*request, version, keepAlive));
      request->body = std::string();
      hold->release();
      asio::post(self->stream_.get_executor(), [self, wire] {
        if (self->stopping_) wire->keep_alive(false);
        self->write(wire);
      });
    });
  }

  // The handler's reply for the wire; whatever it throws becomes a 500.
  WireResponse answer(Request& request, unsigned version, bool keepAlive) {
    try {
      Response response;
      server_->handler(request, response);
      return toWire(response, version, keepAlive);
    } catch (...) {
      Response failed;
      failed.setStatus(500);
      return toWire(failed, version, keepAlive);
    }
  }

  // How a connection ends after a reply with "Connection: close": at once, or after lingering.
  enum class Ending { Close, Linger };

  void write(std::shared_ptr<WireResponse> wire, Ending ending = Ending::Close) {
    stream_.expires_after(server_->options.writeTimeout);
    bhttp::async_write(stream_, *wire,
                       [self = shared_from_this(), wire, ending](beast::error_code ec, size_t) {
                         if (ec) return self->close();
                         if (wire->keep_alive()) return self->awaitRequest();
                         if (ending == Ending::Linger) return self->lingerThenClose();
                         self->close();
                       });
  }

  // After a refusal the client may still be sending the body. Closing a socket with unread bytes
  // resets the connection, and the reset can destroy the reply before the client has read it; so
  // the sending side is closed first, and what still arrives is read and dropped until the client
  // closes or the linger time passes.
  void lingerThenClose() {
    beast::error_code ec;
    stream_.socket().shutdown(Tcp::socket::shutdown_send, ec);
    parser_.reset();  // gives back the body budget now
    buffer_.clear();
    stream_.expires_after(kLinger);
    dropIncoming(std::make_shared<std::array<char, 65536>>());
  }
  void dropIncoming(std::shared_ptr<std::array<char, 65536>> scratch) {
    stream_.async_read_some(asio::buffer(*scratch),
                            [self = shared_from_this(), scratch](beast::error_code ec, size_t) {
                              if (ec) return self->close();
                              self->dropIncoming(scratch);
                            });
  }
  static constexpr auto kLinger = std::chrono::seconds(2);

  void close() {
    beast::error_code ec;
    stream_.socket().shutdown(Tcp::socket::shutdown_send, ec);
    stream_.socket().close(ec);
  }

  std::shared_ptr<Server::Impl> server_;
  // Keeps the network threads running while a handler works on this connection's request.
  asio::executor_work_guard<asio::io_context::executor_type> work_;
  beast::tcp_stream stream_;
  // Bounded, so that a chunked body's trailer cannot grow without end: the head, and then the
  // piece of the body not yet handed to the parser, fit in it.
  beast::flat_buffer buffer_{server_->options.headerLimit + kBufferSlack};
  static constexpr size_t kBufferSlack = 64 * 1024;
  std::optional<RequestParser> parser_;
  std::string peer_;
  bool idle_ = false;
  bool stopping_ = false;
};

namespace {

// Whether a failed accept concerns only the connection it would have taken (the client gave up
// first, or a signal interrupted the call), so that the next accept may follow at once.
bool onlyThatConnectionFailed(const beast::error_code& ec) {
  return ec == asio::error::connection_aborted || ec == asio::error::connection_reset ||
         ec == asio::error::interrupted || ec == asio::error::try_again ||
         ec == asio::error::would_block;
}

}  // namespace

void Server::Impl::accept() {
  asio::io_context& context = nextContext();
  acceptor.async_accept(
      context, [self = shared_from_this(), &context](beast::error_code ec, Tcp::socket socket) {
        if (ec == asio::error::operation_aborted || !self->acceptor.is_open()) return;
        if (!ec) {
          auto session = std::make_shared<Session>(self, context, std::move(socket));
          self->add(session.get(), session);
          if (self->stopping) {
            asio::post(session->executor(), [session] { session->beginShutdown(); });
          }
          session->start();
        } else if (!onlyThatConnectionFailed(ec)) {
          // Out of descriptors (EMFILE, ENFILE) or memory: the waiting connection stays in the
          // listen queue and the call would fail again at once, so wait for connections to close
          // instead of spinning; the connections being served carry on meanwhile.
          return self->acceptLater();
        }
        self->accept();
      });
}

void Server::Impl::acceptLater() {
  acceptPause.expires_after(kAcceptPause);
  acceptPause.async_wait([self = shared_from_this()](beast::error_code ec) {
    if (ec || !self->acceptor.is_open()) return;
    self->accept();
  });
}

void Server::Impl::add(Session* session, const std::shared_ptr<Session>& shared) {
  std::lock_guard lock(mu);
  sessions.emplace(session, shared);
}

void Server::Impl::remove(Session* session) {
  std::lock_guard lock(mu);
  sessions.erase(session);
  if (sessions.empty()) drained.notify_all();
}

std::vector<std::shared_ptr<Session>> Server::Impl::live() {
  std::lock_guard lock(mu);
  std::vector<std::shared_ptr<Session>> out;
  for (auto& [raw, weak] : sessions) {
    if (auto session = weak.lock()) out.push_back(std::move(session));
  }
  return out;
}

Server::Server(ServerOptions options, Handler handler, AtOnce atOnce)
    : impl_(std::make_shared<Impl>(std::move(options), std::move(handler), std::move(atOnce))) {}

Server::~Server() = default;

int Server::boundPort() const { return impl_->port.load(); }

Status Server::listenAndServe() {
  auto endpoint = resolveListenAddress(impl_->options.address);
  if (!endpoint) return fail(endpoint.error().wrap("listen tcp: "));
  boost::system::error_code ec;
  auto& acceptor = impl_->acceptor;
  acceptor.open(endpoint->protocol(), ec);
  if (!ec && endpoint->address().is_v6()) acceptor.set_option(asio::ip::v6_only(false), ec);
  if (!ec) acceptor.set_option(asio::socket_base::reuse_address(true), ec);
  if (!ec) acceptor.bind(*endpoint, ec);
  if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) {
    return fail(fmt::format("listen tcp {}: {}", impl_->options.address, ec.message()));
  }
  impl_->port = acceptor.local_endpoint().port();
  if (impl_->stopping) return {};
  impl_->accept();
  std::vector<std::thread> threads;
  for (size_t i = 1; i < impl_->contexts.size(); ++i) {
    threads.emplace_back([context = impl_->contexts[i].get()] { runNetworkLoop(*context); });
  }
  runNetworkLoop(*impl_->contexts.front());
  for (auto& thread : threads) thread.join();
  return {};
}

Status Server::shutdown(std::chrono::milliseconds deadline) {
  auto impl = impl_;
  if (impl->stopping.exchange(true)) return {};
  asio::post(impl->acceptor.get_executor(), [impl] {
    boost::system::error_code ec;
    impl->acceptor.close(ec);
    impl->acceptPause.cancel();
    // Each loop now runs until its last connection has closed.
    impl->keepRunning.clear();
  });
  for (auto& session : impl->live()) {
    asio::post(session->executor(), [session] { session->beginShutdown(); });
  }
  std::unique_lock lock(impl->mu);
  if (impl->drained.wait_for(lock, deadline, [&] { return impl->sessions.empty(); })) return {};
  lock.unlock();
  for (auto& session : impl->live()) {
    asio::post(session->executor(), [session] { session->forceClose(); });
  }
  return fail("context deadline exceeded");
}

}  // namespace gridmill::http
