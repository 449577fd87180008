#include "http/server.h"

#include <gtest/gtest.h>

#include <boost/asio.hpp>

#include <atomic>
#include <future>
#include <mutex>
#include <set>
#include <thread>

namespace gridmill::http {
namespace {

using namespace std::chrono_literals;
namespace asio = boost::asio;
using Tcp = asio::ip::tcp;

// A server on a free loopback port, running on its own thread until the test ends.
class RunningServer {
 public:
  RunningServer(Handler handler, ServerOptions options = {}, AtOnce atOnce = {}) {
    options.address = "127.0.0.1:0";
    server_ = std::make_unique<Server>(options, std::move(handler), std::move(atOnce));
    listener_ = std::thread([this] { result_ = server_->listenAndServe(); });
    while (server_->boundPort() == 0) std::this_thread::sleep_for(1ms);
  }
  ~RunningServer() { stop(5s); }
  Status stop(std::chrono::milliseconds deadline) {
    if (!listener_.joinable()) return {};
    auto status = server_->shutdown(deadline);
    listener_.join();
    return status;
  }
  int port() const { return server_->boundPort(); }

 private:
  std::unique_ptr<Server> server_;
  std::thread listener_;
  Status result_;
};

class Client {
 public:
  explicit Client(int port) : socket_(ioc_) {
    socket_.connect(Tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
  }
  void send(std::string_view raw) { asio::write(socket_, asio::buffer(raw)); }
  // False once the connection is gone.
  bool trySend(std::string_view raw) {
    boost::system::error_code ec;
    asio::write(socket_, asio::buffer(raw), ec);
    return !ec;
  }
  // Reads one response: head and a body of Content-Length bytes.
  std::string receive() {
    boost::system::error_code ec;
    asio::read_until(socket_, buffer_, "\r\n\r\n", ec);
    if (ec) return "";
    std::string data(asio::buffers_begin(buffer_.data()), asio::buffers_end(buffer_.data()));
    const size_t headEnd = data.find("\r\n\r\n") + 4;
    size_t length = 0;
    if (const size_t at = data.find("Content-Length: "); at != std::string::npos && at < headEnd) {
      length = std::stoul(data.substr(at + 16));
    }
    while (data.size() < headEnd + length) {
      asio::read(socket_, buffer_, asio::transfer_at_least(1), ec);
      if (ec) break;
      data.assign(asio::buffers_begin(buffer_.data()), asio::buffers_end(buffer_.data()));
    }
    buffer_.consume(headEnd + length);
    return data.substr(0, headEnd + length);
  }
  bool closedByPeer() {
    char byte;
    boost::system::error_code ec;
    socket_.read_some(asio::buffer(&byte, 1), ec);
    return ec == asio::error::eof || ec == asio::error::connection_reset;
  }

 private:
  asio::io_context ioc_;
  Tcp::socket socket_;
  asio::streambuf buffer_;
};

Handler echoPath() {
  return [](Request& request, Response& response) {
    response.setHeader("Content-Type", "text/plain");
    response.write(request.method + " " + request.path + " " + request.body);
  };
}

TEST(Server, KeepsConnectionsAliveAndAnswersInOrder) {
  RunningServer server(echoPath());
  Client client(server.port());
  client.send(
      "GET /a%20b HTTP/1.1\r\nHost: x\r\n\r\nPOST /p HTTP/1.1\r\nHost: x\r\nContent-Length: "
      "3\r\n\r\nabc");
  const std::string first = client.receive();
  EXPECT_EQ(first.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << first;
  EXPECT_NE(first.find("\r\n\r\nGET /a b "), std::string::npos) << first;
  const std::string second = client.receive();
  EXPECT_NE(second.find("\r\n\r\nPOST /p abc"), std::string::npos) << second;
}

TEST(Server, AnswersAtOnceOnTheNetworkThreadWhileWorkersWait) {
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::mutex mu;
  std::set<std::thread::id> quickThreads;
  RunningServer server(
      [&, released](Request& request, Response& response) {
        if (request.path == "/slow") released.wait();
        if (request.path == "/quick") {
          std::lock_guard lock(mu);
          quickThreads.insert(std::this_thread::get_id());
        }
        response.write("done " + request.path);
      },
      {}, [](const Request& request) { return request.path == "/quick"; });
  Client slow(server.port());
  slow.send("GET /slow HTTP/1.1\r\nHost: x\r\n\r\n");
  // Answers in order on one connection, whichever thread ran them.
  Client client(server.port());
  client.send(
      "GET /quick HTTP/1.1\r\nHost: x\r\n\r\nGET /other HTTP/1.1\r\nHost: x\r\n\r\n"
      "GET /quick HTTP/1.1\r\nHost: x\r\n\r\n");
  for (const char* path : {"/quick", "/other", "/quick"}) {
    EXPECT_NE(client.receive().find(std::string("done ") + path), std::string::npos) << path;
  }
  for (int i = 0; i < 20; ++i) {
    Client quick(server.port());
    quick.send("GET /quick HTTP/1.1\r\nHost: x\r\n\r\n");
    EXPECT_NE(quick.receive().find("done /quick"), std::string::npos);
  }
  // Only the network threads ran them, never one of the workers started for each request.
  EXPECT_LE(quickThreads.size(), size_t(ServerOptions{}.ioThreads));
  release.set_value();
  EXPECT_NE(slow.receive().find("done /slow"), std::string::npos);
}

TEST(Server, RefusesMalformedAndOversizedRequests) {
  ServerOptions options;
  options.bodyLimit = 10;
  options.headerLimit = 1024;
  RunningServer server(echoPath(), options);
  const struct {
    std::string raw;
    const char* status;
  } cases[] = {
      {"NONSENSE\r\n\r\n", "HTTP/1.1 400 "},
      {"GET /x HTTP/1.1\r\nHost: x\r\nContent-Length: 11\r\n\r\n01234567890", "HTTP/1.1 413 "},
      {"GET /x HTTP/1.1\r\nHost: x\r\nX-Big: " + std::string(2000, 'a') + "\r\n\r\n",
       "HTTP/1.1 431 "},
      {"GET /bad%zz HTTP/1.1\r\nHost: x\r\n\r\n", "HTTP/1.1 400 "},
  };
  for (const auto& c : cases) {
    Client client(server.port());
    client.send(c.raw);
    const std::string reply = client.receive();
    EXPECT_EQ(reply.rfind(c.status, 0), 0u) << reply;
    EXPECT_TRUE(client.closedByPeer());
  }
  // The server is still serving.
  Client client(server.port());
  client.send("GET /ok HTTP/1.1\r\nHost: x\r\n\r\n");
  EXPECT_EQ(client.receive().rfind("HTTP/1.1 200 ", 0), 0u);
}

// A field's name or value is stored by the parser with its length in 16 bits; one too long for
// that, well within the header limit, in the head or in a chunked body's trailer, is refused
// with 431 like an oversized head, as is a trailer beyond the header limit; the server keeps
// serving.
TEST(Server, RefusesAFieldTooLongForTheParserWithoutFalling) {
  RunningServer server(echoPath());
  const std::string value65535(65535, 'b'), value70000(70000, 'b');
  const std::string cases[] = {
      "GET /x HTTP/1.1\r\nHost: x\r\nX-Big: " + value65535 + "\r\n\r\n",
      "GET /x HTTP/1.1\r\nHost: x\r\nX-Big: " + value70000 + "\r\n\r\n",
      "GET /x HTTP/1.1\r\nHost: x\r\nX-" + value70000 + ": 1\r\n\r\n",
      "POST /x HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n"
      "3\r\nabc\r\n0\r\nX-Trailer: " +
          value70000 + "\r\n\r\n",
      // A trailer of many fields is held to the header limit as well.
      "POST /x HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n" +
          [] {
            std::string fields;
            for (int i = 0; i < 40; ++i)
              fields += "X-T" + std::to_string(i) + ": " + std::string(60000, 't') + "\r\n";
            return fields;
          }() +
          "\r\n",
  };
  for (const auto& raw : cases) {
    Client client(server.port());
    client.trySend(raw);  // the answer may come, and the connection close, before all is sent
    const std::string reply = client.receive();
    EXPECT_EQ(reply.rfind("HTTP/1.1 431 ", 0), 0u) << reply.substr(0, 80);
    EXPECT_TRUE(client.closedByPeer());
  }
  // Just within what the parser stores: answered.
  Client client(server.port());
  client.send("GET /ok HTTP/1.1\r\nHost: x\r\nX-Big: " + std::string(65533, 'b') + "\r\n\r\n");
  EXPECT_EQ(client.receive().rfind("HTTP/1.1 200 ", 0), 0u);
}

// A body whose length the head does not settle is refused before it is read, and the connection
// closes, so that its bytes are never taken for a further request.
TEST(Server, RefusesTransferCodingsItCannotFrame) {
  std::mutex mu;
  std::vector<std::string> served;
  RunningServer server([&](Request& request, Response& response) {
    std::lock_guard lock(mu);
    served.push_back(request.path);
    response.write("done");
  });
  const std::string hidden = "GET /hidden HTTP/1.1\r\nHost: x\r\n\r\n";
  const struct {
    std::string codings;
    const char* version;
    const char* status;
  } cases[] = {
      {"gzip", "HTTP/1.1", "HTTP/1.1 400 "},
      {"identity", "HTTP/1.1", "HTTP/1.1 400 "},
      {"chunked, gzip", "HTTP/1.1", "HTTP/1.1 400 "},
      {"xchunked", "HTTP/1.1", "HTTP/1.1 400 "},
      {"chunked, chunked", "HTTP/1.1", "HTTP/1.1 400 "},
      {"", "HTTP/1.1", "HTTP/1.1 400 "},
      {"chunked", "HTTP/1.0", "HTTP/1.1 400 "},
      {"gzip, chunked", "HTTP/1.1", "HTTP/1.1 501 "},
  };
  for (const auto& c : cases) {
    Client client(server.port());
    client.send(std::string("POST /visible ") + c.version +
                "\r\nHost: x\r\nTransfer-Encoding: " + c.codings + "\r\n\r\n" + hidden);
    const std::string reply = client.receive();
    EXPECT_EQ(reply.rfind(c.status, 0), 0u) << c.codings << ": " << reply;
    EXPECT_TRUE(client.closedByPeer()) << c.codings;
  }
  {
    std::lock_guard lock(mu);
    EXPECT_TRUE(served.empty()) << served.front();
  }
  // The one framing the server reads stays as it was.
  Client client(server.port());
  client.send(
      "POST /chunked HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: Chunked\r\n\r\n"
      "3\r\nabc\r\n0\r\n\r\n");
  EXPECT_NE(client.receive().find("done"), std::string::npos);
}

// The bodies of requests in flight share one budget, held from the moment a body's length is
// known until its handler has answered; a request that does not fit is answered 503 with
// Retry-After before its body (or the rest of it) is read.
TEST(Server, RefusesBodiesBeyondTheSharedBudgetUntilOthersAreAnswered) {
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::promise<void> entered;
  ServerOptions options;
  options.bodyLimit = 80;
  options.bodyBudget = 100;
  RunningServer server(
      [&entered, released](Request& request, Response& response) {
        if (request.path == "/hold") {
          entered.set_value();
          released.wait();
        }
        response.write("done " + request.path);
      },
      options);
  Client holding(server.port());
  holding.send("POST /hold HTTP/1.1\r\nHost: x\r\nContent-Length: 60\r\n\r\n" +
               std::string(60, 'h'));
  entered.get_future().wait();
  const std::string refused[] = {
      "POST /p HTTP/1.1\r\nHost: x\r\nContent-Length: 50\r\n\r\n" + std::string(50, 'b'),
      "POST /p HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n"
      "1e\r\n" +
          std::string(30, 'c') + "\r\n14\r\n" + std::string(20, 'c') + "\r\n0\r\n\r\n",
  };
  for (const auto& raw : refused) {
    Client client(server.port());
    client.trySend(raw);
    const std::string reply = client.receive();
    EXPECT_EQ(reply.rfind("HTTP/1.1 503 ", 0), 0u) << reply;
    EXPECT_NE(reply.find("Retry-After: 1\r\n"), std::string::npos) << reply;
    EXPECT_TRUE(client.closedByPeer());
  }
  // What fits beside the held body is served.
  Client small(server.port());
  small.send("POST /small HTTP/1.1\r\nHost: x\r\nContent-Length: 40\r\n\r\n" +
             std::string(40, 's'));
  EXPECT_NE(small.receive().find("done /small"), std::string::npos);
  release.set_value();
  EXPECT_NE(holding.receive().find("done /hold"), std::string::npos);
  // Every refused and answered body gave its bytes back.
  for (int i = 0; i < 2; ++i) {
    Client client(server.port());
    client.send(refused[i]);
    EXPECT_EQ(client.receive().rfind("HTTP/1.1 200 ", 0), 0u);
  }
}

TEST(Server, AnswersNoContentWithoutALength) {
  RunningServer server([](Request& request, Response& response) {
    response.setHeader("Content-Type", "application/json");
    response.setStatus(request.path == "/gone" ? 204 : 200);
  });
  Client client(server.port());
  client.send("DELETE /gone HTTP/1.1\r\nHost: x\r\n\r\nGET /next HTTP/1.1\r\nHost: x\r\n\r\n");
  const std::string reply = client.receive();
  EXPECT_EQ(reply.rfind("HTTP/1.1 204 ", 0), 0u) << reply;
  EXPECT_EQ(reply.find("Content-Length"), std::string::npos) << reply;
  EXPECT_NE(reply.find("Content-Type: application/json\r\n"), std::string::npos) << reply;
  // The connection stays usable: the next reply follows the head at once.
  const std::string next = client.receive();
  EXPECT_EQ(next.rfind("HTTP/1.1 200 ", 0), 0u) << next;
  EXPECT_NE(next.find("Content-Length: 0\r\n"), std::string::npos) << next;
}

TEST(Server, ServesOtherRequestsWhileAHandlerBlocks) {
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  RunningServer server([released](Request& request, Response& response) {
    if (request.path == "/slow") released.wait();
    response.write("done " + request.path);
  });
  Client slow(server.port());
  slow.send("GET /slow HTTP/1.1\r\nHost: x\r\n\r\n");
  for (int i = 0; i < 3; ++i) {
    Client quick(server.port());
    quick.send("GET /health HTTP/1.1\r\nHost: x\r\n\r\n");
    EXPECT_NE(quick.receive().find("done /health"), std::string::npos);
  }
  release.set_value();
  EXPECT_NE(slow.receive().find("done /slow"), std::string::npos);
}

// A client that trickles its request a byte at a time holds its connection no longer than the read
// timeout, which covers the whole request (head and body), however steadily the bytes come; other
// clients are answered meanwhile.
TEST(Server, CutsOffATricklingClientAtTheReadTimeoutWhileAnsweringOthers) {
  ServerOptions options;
  options.readTimeout = 1s;
  RunningServer server(echoPath(), options);
  const struct {
    const char* what;
    std::string head;      // sent at once
    std::string trickled;  // sent a byte every 100 ms
  } cases[] = {
      {"head", "", "GET /slow HTTP/1.1\r\nHost: x\r\nX-Pad: " + std::string(300, 'a') + "\r\n\r\n"},
      {"body", "POST /slow HTTP/1.1\r\nHost: x\r\nContent-Length: 300\r\n\r\n",
       std::string(300, 'b')},
  };
  for (const auto& c : cases) {
    std::atomic<bool> trickling{true};
    std::atomic<int> answeredMeanwhile{0};
    std::thread others([&] {
      while (trickling) {
        Client quick(server.port());
        quick.send("GET /quick HTTP/1.1\r\nHost: x\r\n\r\n");
        const std::string reply = quick.receive();
        EXPECT_NE(reply.find("GET /quick"), std::string::npos) << reply;
        if (trickling) ++answeredMeanwhile;
        std::this_thread::sleep_for(50ms);
      }
    });
    const auto started = std::chrono::steady_clock::now();
    Client slow(server.port());
    slow.send(c.head);
    size_t sent = 0;
    while (sent < c.trickled.size() && slow.trySend(c.trickled.substr(sent, 1))) {
      ++sent;
      std::this_thread::sleep_for(100ms);
    }
    const auto held = std::chrono::steady_clock::now() - started;
    trickling = false;
    others.join();
    EXPECT_LT(sent, c.trickled.size()) << c.what << ": the whole request got through";
    EXPECT_LT(held, options.readTimeout + 5s) << c.what;
    EXPECT_GT(answeredMeanwhile, 0) << c.what;
  }
}

TEST(Server, ShutsDownGracefully) {
  std::promise<void> entered;
  RunningServer server([&entered](Request& request, Response& response) {
    if (request.path == "/slow") {
      entered.set_value();
      std::this_thread::sleep_for(300ms);
    }
    response.write("done");
  });
  Client idle(server.port());
  idle.send("GET /x HTTP/1.1\r\nHost: x\r\n\r\n");
  idle.receive();
  Client busy(server.port());
  busy.send("GET /slow HTTP/1.1\r\nHost: x\r\n\r\n");
  entered.get_future().wait();
  std::thread stopper([&server] { EXPECT_TRUE(server.stop(5s).has_value()); });
  const std::string reply = busy.receive();
  EXPECT_NE(reply.find("Connection: close"), std::string::npos) << reply;
  EXPECT_NE(reply.find("done"), std::string::npos);
  EXPECT_TRUE(idle.closedByPeer());
  stopper.join();
}

TEST(Server, ShutdownDeadlinePasses) {
  std::promise<void> entered;
  RunningServer server([&entered](Request&, Response& response) {
    entered.set_value();
    std::this_thread::sleep_for(1s);
    response.write("late");
  });
  Client busy(server.port());
  busy.send("GET /slow HTTP/1.1\r\nHost: x\r\n\r\n");
  entered.get_future().wait();
  const Status status = server.stop(100ms);
  ASSERT_FALSE(status.has_value());
  EXPECT_EQ(status.error().message(), "context deadline exceeded");
}

TEST(Server, ReportsAnAddressItCannotBind) {
  const struct {
    const char* address;
    const char* contains;
  } cases[] = {
      {"::1:3000", "too many colons"},
      {"127.0.0.1:99999", "invalid port"},
      {"127.0.0.1", "missing port"},
  };
  for (const auto& c : cases) {
    ServerOptions options;
    options.address = c.address;
    Server server(options, echoPath());
    const Status status = server.listenAndServe();
    ASSERT_FALSE(status.has_value()) << c.address;
    EXPECT_NE(status.error().message().find(c.contains), std::string::npos)
        << status.error().message();
  }
}

}  // namespace
}  // namespace gridmill::http
