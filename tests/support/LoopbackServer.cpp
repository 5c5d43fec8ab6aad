#include "support/LoopbackServer.h"

#include <httplib.h>

#include <stdexcept>

namespace testing_support {

LoopbackServer::LoopbackServer() : server_(std::make_unique<httplib::Server>()) {
  server_->set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
    ReceivedRequest got{req.method, req.path, req.get_header_value("Content-Type"), req.body};
    Handler handler;
    {
      std::lock_guard lock(mutex_);
      requests_.push_back(got);
      for (const auto& r : routes_) {
        if (r.method == got.method && r.path == got.path) handler = r.handler;
      }
    }
    const Reply reply = handler ? handler(got) : Reply{404, "no route for " + got.method + " " + got.path};
    res.status = reply.status;
    res.set_content(reply.body, reply.contentType.c_str());
    return httplib::Server::HandlerResponse::Handled;
  });
  const int port = server_->bind_to_any_port("127.0.0.1");
  if (port <= 0) throw std::runtime_error("LoopbackServer: could not bind 127.0.0.1");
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

}  // namespace testing_support
