// An HTTP server on 127.0.0.1 and an ephemeral port, for tests that talk to a real server: answers by method
// and path from handlers the test sets (any time, any thread), records every request it received, and stops
// when it goes.
#pragma once
#include <atomic>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace httplib {
class Server;
}

namespace testing_support {

struct ReceivedRequest {
  std::string method;
  std::string path;
  std::string contentType;
  std::string body;
  std::string range;  // the Range header, empty when absent
};

struct Reply {
  int status = 200;
  std::string body;
  std::string contentType = "text/plain";
  // Extra response headers. A 206 reply carries the whole content: the server cuts the requested range.
  std::vector<std::pair<std::string, std::string>> headers;
  // The body sent again and again, chunked, until the client stops reading (or 1 GiB has gone).
  bool endless = false;
};

class LoopbackServer {
 public:
  using Handler = std::function<Reply(const ReceivedRequest&)>;

  LoopbackServer();
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  // "http://127.0.0.1:<port>", no slash at the end.
  const std::string& Url() const noexcept { return url_; }

  // Answers `method` `path` with `handler` (replacing an earlier one); other requests get a 404.
  void On(const std::string& method, const std::string& path, Handler handler);
  // Answers with the same reply every time.
  void On(const std::string& method, const std::string& path, Reply reply);

  // Every request received so far, in order of arrival.
  std::vector<ReceivedRequest> Requests() const;
  std::size_t Count(const std::string& path) const;

 private:
  struct Route {
    std::string method;
    std::string path;
    Handler handler;
  };

  mutable std::mutex mutex_;  // guards routes_ and requests_: the server's threads and the test's
  std::vector<Route> routes_;
  std::vector<ReceivedRequest> requests_;
  std::unique_ptr<httplib::Server> server_;
  std::string url_;
  std::thread thread_;
};

// Holds a handler until the test lets it go, so a slow server needs no sleep and stops promptly. A handler
// waits on a copy of `opened`, so that the gate may go while it still waits.
struct Gate {
  std::promise<void> open;
  std::shared_future<void> opened = open.get_future().share();
  std::atomic<bool> released{false};
  ~Gate() { Release(); }
  void Release() {
    if (!released.exchange(true)) open.set_value();
  }
};

// A loopback port that nothing listens on (bound once, then closed).
int UnusedLoopbackPort();

}  // namespace testing_support
