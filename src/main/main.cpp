// The entry: settings and logger, the workbook, the route table, the HTTP server on a listener
// thread, and a graceful shutdown on the first interrupt or termination signal.
#include <fmt/format.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>

#include "auth/role.h"
#include "config/config.h"
#include "excel/engine.h"
#include "http/browser_guard.h"
#include "http/server.h"
#include "logger/logger.h"
#include "main/routes.h"
#include "os/file_system.h"
#include "os/huge_page_heap.h"
#include "os/log_file.h"
#include "os/open_file_limit.h"
#include "os/process_start.h"
#include "os/signals.h"

namespace {

using namespace gridmill;

constexpr auto kShutdownDeadline = std::chrono::seconds(10);

// Ends the process at once from any thread, without running destructors that other threads
// may still depend on; every record was already written with its own system call.
[[noreturn]] void exitNow(int status) { std::_Exit(status); }

void writeStandardError(const std::string& line) {
  (void)os::OutputFile::standardError().write(line);
}

// The first interrupt or termination signal, taken by a thread of its own from the start on.
// Before the server serves, it ends the process at once: nothing has been served or written yet,
// and loading a large workbook must not keep the signal waiting. Once the server serves, it asks
// the entry thread for the graceful shutdown.
class TerminationWatch {
 public:
  explicit TerminationWatch(logger::Logger log) : state_(std::make_shared<State>()) {
    std::thread([state = state_, log = std::move(log)] {
      const int signal = os::waitForTerminationSignal();
      const std::lock_guard lock(state->mu);
      if (!state->serving) {
        log.info("start-up interrupted", {{"signal", signal}});
        exitNow(kInterruptedStatusBase + signal);
      }
      state->signal = signal;
      state->arrived.notify_one();
    }).detach();
  }

  // From now on a signal asks for the graceful shutdown; returns once one has arrived.
  int waitWhileServing() {
    std::unique_lock lock(state_->mu);
    state_->serving = true;
    state_->arrived.wait(lock, [this] { return state_->signal != 0; });
    return state_->signal;
  }

 private:
  // A start-up stopped by a signal ends with 128 plus the signal's number, as a shell reports a
  // program ended by it: 130 for an interrupt, 143 for a termination.
  static constexpr int kInterruptedStatusBase = 128;

  struct State {
    std::mutex mu;
    std::condition_variable arrived;
    bool serving = false;
    int signal = 0;
  };
  // Shared with the detached thread, which outlives this object when start-up fails.
  std::shared_ptr<State> state_;
};

int run(int argc, char** argv) {
  // Before any thread starts, so that only the waiting thread takes the signals.
  os::blockTerminationSignals();
  // Every connection holds a descriptor; the usual soft limit of 1,024 is soon reached.
  os::raiseOpenFileLimit();

  auto cfg = config::load(argc, argv);
  if (!cfg) {
    writeStandardError(fmt::format("config error: {}\n", cfg.error().message()));
    return 1;
  }
  // The one setting checked by the module that uses it; found here, it is a settings error.
  if (auto origins = http::makeOriginPolicy(cfg->allowedOrigins); !origins) {
    writeStandardError(fmt::format("config error: {}\n", origins.error().message()));
    return 1;
  }
  auto log = logger::newLogger(cfg->quiet, cfg->logReads, cfg->logFile);
  if (!log) {
    writeStandardError(fmt::format("logger error: {}\n", log.error().message()));
    return 1;
  }
  log->info("starting gridmill", {{"file", cfg->filePath},
                                  {"host", cfg->host},
                                  {"port", cfg->port},
                                  {"debug", cfg->debug},
                                  {"auth", cfg->authRole}});
  TerminationWatch termination(*log);

  for (const std::string& stale : os::removeStaleTemporaries(os::realFileSystem(), cfg->filePath))
    log->info("removed stale temporary file", {{"file", stale}});
  auto engine = excel::Engine::open(cfg->filePath);
  if (!engine) {
    log->error("failed to open excel file", {{"error", engine.error()}});
    return 1;
  }
  {
    const excel::EngineLock lock(**engine);
    log->info("discovered tables", {{"tables", (*engine)->listTables()}});
  }

  const auth::Handler role = auth::newHandler(auth::parseRole(cfg->authRole));
  const app::Services services{*cfg, *log, **engine, role};
  auto router = app::buildRouter(services);
  if (!router) {
    log->error("failed to create graphql handler", {{"error", router.error()}});
    return 1;
  }

  http::ServerOptions options;
  options.address = fmt::format("{}:{}", cfg->host, cfg->port);
  http::Server server(
      options, router->handler(),
      [&routes = *router](const http::Request& request) { return routes.answersAtOnce(request); });

  std::thread listener([&] {
    log->info("listening", {{"addr", options.address}});
    if (auto served = server.listenAndServe(); !served) {
      log->error("server error", {{"error", served.error()}});
      exitNow(1);
    }
  });

  termination.waitWhileServing();
  log->info("shutting down...");
  if (auto stopped = server.shutdown(kShutdownDeadline); !stopped) {
    log->error("shutdown error", {{"error", stopped.error()}});
    exitNow(1);
  }
  listener.join();
  log->info("stopped");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  os::restartWithHugePageHeap(argv);
  os::prepareStandardStreams();
  os::CommandLine commandLine(argc, argv);
  return run(commandLine.count(), commandLine.values());
}
