// Server serves HTTP/1.1 on one address with the read, write and idle timeouts, hands each
// request to the router's chain on a worker thread (or runs it on the network thread when it
// answers at once), and shuts down gracefully with a deadline.
// Thread-safety: listenAndServe() runs on the listener thread; shutdown() on another thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "core/error.h"
#include "http/router.h"

namespace gridmill::http {

struct ServerOptions {
  std::string address;  // "host:port"; an empty host listens on every interface
  // The whole request, headers and body, once its first byte has arrived.
  std::chrono::milliseconds readTimeout = std::chrono::seconds(15);
  // Sending the response.
  std::chrono::milliseconds writeTimeout = std::chrono::seconds(15);
  // Waiting for the next request on a kept-alive connection.
  std::chrono::milliseconds idleTimeout = std::chrono::seconds(60);
  // Request line and headers together; beyond it the answer is 431.
  size_t headerLimit = 1 << 20;
  // The request body; beyond it the answer is 413. Large enough for bulk imports of records.
  size_t bodyLimit = 64u << 20;
  // What the bodies of all requests in flight may hold together, from the moment their length is
  // known until their handlers have answered; beyond it a request is answered 503 with
  // Retry-After. Room for four bodies at the limit.
  size_t bodyBudget = 4 * bodyLimit;
  int ioThreads = 2;
  size_t maxHandlerThreads = 512;
};

// Tells the requests whose whole chain answers at once (see Router::answersAtOnce).
using AtOnce = std::function<bool(const Request&)>;

class Server {
 public:
  Server(ServerOptions options, Handler handler, AtOnce atOnce = {});
  ~Server();

  // Binds the address and serves until shutdown() has finished; then returns success. A bad
  // address or a failed bind or accept is returned as the error.
  Status listenAndServe();

  // Stops accepting, closes idle connections and waits until running requests have answered.
  // When the deadline passes first, the remaining connections are closed and the error is
  // "context deadline exceeded".
  Status shutdown(std::chrono::milliseconds deadline);

  // The port actually bound (useful with port 0); 0 before binding.
  int boundPort() const;

  class Impl;  // the connections' shared state, defined beside the connection code

 private:
  std::shared_ptr<Impl> impl_;
};

}  // namespace gridmill::http
