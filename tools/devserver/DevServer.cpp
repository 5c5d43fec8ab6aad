#include "tools/devserver/DevServer.h"

#include <httplib.h>
#include <sys/socket.h>

#include <nlohmann/json.hpp>

namespace tools {

struct DevServer::Impl {
  httplib::Server server;
  int listening = -1;
};

namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string Decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '+') {
      out += ' ';
    } else if (c == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 && HexValue(text[i + 2]) >= 0) {
      out += static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
      i += 2;
    } else {
      out += c;  // a stray '%' stays as it came
    }
  }
  return out;
}

}  // namespace

std::vector<std::pair<std::string, std::string>> ParseForm(const std::string& body) {
  std::vector<std::pair<std::string, std::string>> fields;
  std::size_t start = 0;
  while (start <= body.size()) {
    std::size_t end = body.find('&', start);
    if (end == std::string::npos) end = body.size();
    std::string_view part(body.data() + start, end - start);
    if (!part.empty()) {
      auto eq = part.find('=');
      if (eq == std::string_view::npos) fields.emplace_back(Decode(part), "");
      else fields.emplace_back(Decode(part.substr(0, eq)), Decode(part.substr(eq + 1)));
    }
    start = end + 1;
  }
  return fields;
}

std::string FormLine(const ReceivedForm& form) {
  nlohmann::ordered_json line;
  line["status"] = form.status;
  line["fields"] = nlohmann::json::array();
  for (auto& [k, v] : form.fields) line["fields"].push_back({k, v});
  line["body"] = form.body;
  // Replace invalid UTF-8 rather than throw: the body comes from outside.
  return line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

DevServer::DevServer(DevServerConfig config) : config_(std::move(config)), impl_(std::make_unique<Impl>()) {}

DevServer::~DevServer() { Stop(); }

std::string DevServer::Address() const { return "http://127.0.0.1:" + std::to_string(port_); }

std::string DevServer::ResourceUrl() const { return Address() + config_.resourcePrefix; }

void DevServer::SetUrl(std::string url) {
  std::lock_guard lock(mutex_);
  config_.url = std::move(url);
}

std::vector<std::string> DevServer::Requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

std::string DevServer::ReplyBody() const {
  std::lock_guard lock(mutex_);
  if (config_.replyBody) return *config_.replyBody;
  nlohmann::ordered_json reply;
  if (!config_.omitUrl) reply["url"] = config_.url ? *config_.url : ResourceUrl();
  reply["update"] = config_.update;
  reply["cdn_version"] = config_.cdnVersion;
  reply["state"] = config_.state;
  return reply.dump();
}

std::vector<ReceivedForm> DevServer::Forms() const {
  std::lock_guard lock(mutex_);
  return forms_;
}

bool DevServer::Start(std::string* error) {
  auto& server = impl_->server;
  // Headers and body leave in separate writes: with Nagle on, the body of every reply after the first on a
  // kept-alive connection waits for the client's delayed ACK (40 ms on Linux).
  server.set_tcp_nodelay(true);
  // A client keeps its idle connections open, each holding a server thread until its keep-alive time ends:
  // enough threads for a download's parallel connections beside the ones left idle.
  server.new_task_queue = [] { return new httplib::ThreadPool(64); };
  server.set_socket_options([impl = impl_.get()](int fd) {
    impl->listening = fd;
    // Address reuse only: the library's default also shares the port (SO_REUSEPORT), so a second server on
    // the same port would listen too and take half the requests without a word.
    int yes = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
  });
  server.Post("/check_version", [this](const httplib::Request& req, httplib::Response& res) {
    ReceivedForm form;
    form.body = req.body;
    form.fields = ParseForm(req.body);
    {
      std::lock_guard lock(mutex_);
      form.status = checks_++ < config_.failChecks ? 500 : 200;
      forms_.push_back(form);
    }
    if (form.status == 200) res.set_content(ReplyBody(), "application/json");
    else res.set_content("check server unavailable", "text/plain");
    res.status = form.status;
    if (listener_) listener_(form);
  });
  for (auto& [prefix, folder] : {std::pair{config_.resourcePrefix, config_.resourceFolder},
                                  std::pair{std::string("/web"), config_.webFolder}}) {
    if (!folder.empty() && !server.set_mount_point(prefix, folder.string())) {
      if (error) *error = "cannot serve " + folder.string() + ": not a folder";
      return false;
    }
  }
  server.set_logger([this](const httplib::Request& req, const httplib::Response& res) {
    {
      std::lock_guard lock(mutex_);
      requests_.push_back(req.method + " " + req.path + " " + std::to_string(res.status));
    }
    if (requestListener_) requestListener_(req.method, req.path, res.status);
  });
  int port = config_.port == 0 ? server.bind_to_any_port("127.0.0.1") : (server.bind_to_port("127.0.0.1", config_.port) ? config_.port : -1);
  if (port <= 0) {
    if (error) *error = "cannot listen on 127.0.0.1:" + std::to_string(config_.port);
    return false;
  }
  // The library listens with a backlog of 5: a burst of new connections beyond it loses a handshake, which
  // is sent again only a second later.
  ::listen(impl_->listening, SOMAXCONN);
  port_ = static_cast<std::uint16_t>(port);
  thread_ = std::thread([this] { impl_->server.listen_after_bind(); });
  return true;
}

void DevServer::Stop() {
  if (!thread_.joinable()) return;
  impl_->server.stop();
  thread_.join();
}

}  // namespace tools
