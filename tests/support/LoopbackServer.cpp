#include "support/LoopbackServer.h"

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace testing_support {

LoopbackServer::LoopbackServer() : server_(std::make_unique<httplib::Server>()) {
  // Clients keep idle connections open, each holding a server thread: enough threads for parallel clients.
  server_->new_task_queue = [] { return new httplib::ThreadPool(64); };
  int listening = -1;
  server_->set_socket_options([&listening](int fd) {
    listening = fd;
    int yes = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
  // Catch-all routes rather than a pre-routing handler: only routed requests have their body read.
  auto answer = [this](const httplib::Request& req, httplib::Response& res) {
    ReceivedRequest got{req.method, req.path, req.get_header_value("Content-Type"), req.body,
                        req.get_header_value("Range")};
    Handler handler;
    {
      std::lock_guard lock(mutex_);
      requests_.push_back(got);
      for (const auto& r : routes_) {
        if (r.method == got.method && r.path == got.path) handler = r.handler;
      }
    }
    const Reply reply = handler ? handler(got) : Reply{404, "no route for " + got.method + " " + got.path};
    // What the handler did (to the test's own variables) comes before the test's next look at this server:
    // the reply reaches the test through a socket, which orders nothing for the thread checker.
    { std::lock_guard lock(mutex_); }
    res.status = reply.status;
    for (const auto& [name, value] : reply.headers) res.set_header(name.c_str(), value);
    if (!reply.endless || reply.body.empty()) {
      res.set_content(reply.body, reply.contentType.c_str());
      return;
    }
    res.set_chunked_content_provider(reply.contentType, [body = reply.body](std::size_t sent, httplib::DataSink& sink) {
      return sent < (std::size_t{1} << 30) && sink.write(body.data(), body.size());
    });
  };
  server_->Get(".*", answer);
  server_->Post(".*", answer);
  server_->Put(".*", answer);
  server_->Delete(".*", answer);
  const int port = server_->bind_to_any_port("127.0.0.1");
  if (port <= 0) throw std::runtime_error("LoopbackServer: could not bind 127.0.0.1");
  // The library listens with a backlog of 5; parallel clients beyond it would wait a second for a SYN retry.
  ::listen(listening, SOMAXCONN);
  url_ = "http://127.0.0.1:" + std::to_string(port);
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  // stop() only reaches a server that is running: wait for the loop to start, so that the end never hangs.
  while (!server_->is_running()) std::this_thread::yield();
}

LoopbackServer::~LoopbackServer() {
  server_->stop();
  thread_.join();
}

void LoopbackServer::On(const std::string& method, const std::string& path, Handler handler) {
  std::lock_guard lock(mutex_);
  for (auto& r : routes_) {
    if (r.method == method && r.path == path) {
      r.handler = std::move(handler);
      return;
    }
  }
  routes_.push_back({method, path, std::move(handler)});
}

void LoopbackServer::On(const std::string& method, const std::string& path, Reply reply) {
  On(method, path, [reply](const ReceivedRequest&) { return reply; });
}

std::vector<ReceivedRequest> LoopbackServer::Requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

std::size_t LoopbackServer::Count(const std::string& path) const {
  std::lock_guard lock(mutex_);
  std::size_t n = 0;
  for (const auto& r : requests_) n += r.path == path;
  return n;
}

int UnusedLoopbackPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  int port = -1;
  if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
    port = ntohs(addr.sin_port);
  }
  if (fd >= 0) ::close(fd);
  if (port <= 0) throw std::runtime_error("cannot find a free loopback port");
  return port;
}

}  // namespace testing_support
