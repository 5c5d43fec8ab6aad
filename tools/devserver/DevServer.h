// A development server for a content team's own machine and for the end-to-end tests: answers the check
// endpoint "/check_version" with a configured reply, records every form it receives, and serves a resource
// folder (version.txt and one folder per resource version) under a path prefix. Loopback only.
#pragma once
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace tools {

struct DevServerConfig {
  // The reply's fields; `url` unset means "this server's resource prefix", an empty one is sent as such.
  std::optional<std::string> url;
  bool omitUrl = false;  // send the reply without the "url" key
  bool update = true;
  int cdnVersion = 0;
  int state = 1;
  // A whole reply body sent as given (a JSON file's text); wins over the fields above.
  std::optional<std::string> replyBody;
  // The first `failChecks` check requests get a 500.
  int failChecks = 0;
  // Served under `resourcePrefix` ("/res/version.txt", "/res/<folder>/<file>"); empty: nothing served.
  std::filesystem::path resourceFolder;
  std::string resourcePrefix = "/res";
  // A web build's own files (its packages, one folder each) under "/web"; empty: not served.
  std::filesystem::path webFolder;
  std::uint16_t port = 0;  // 0: an ephemeral port
};

// One form received on "/check_version": its fields in the order they arrived, and the raw body.
struct ReceivedForm {
  std::vector<std::pair<std::string, std::string>> fields;
  std::string body;
  int status = 200;  // what the server answered
};

class DevServer {
 public:
  explicit DevServer(DevServerConfig config);
  ~DevServer();
  DevServer(const DevServer&) = delete;
  DevServer& operator=(const DevServer&) = delete;

  // Binds 127.0.0.1 and serves on a thread of its own; false (with `error`) when the port cannot be bound.
  bool Start(std::string* error = nullptr);
  void Stop();
  std::uint16_t Port() const noexcept { return port_; }
  // "http://127.0.0.1:<port>".
  std::string Address() const;
  // The url the reply names when none is configured: Address() + resource prefix.
  std::string ResourceUrl() const;
  // Where the web folder is served: Address() + "/web".
  std::string WebUrl() const { return Address() + "/web"; }

  // The reply body the next successful check request gets.
  std::string ReplyBody() const;
  // Replaces the reply's url (the address is known only once the server listens). Any thread.
  void SetUrl(std::string url);
  // Every request so far as "METHOD /path status", oldest first. Any thread.
  std::vector<std::string> Requests() const;
  // Every form received so far, oldest first. Any thread.
  std::vector<ReceivedForm> Forms() const;
  // Called on the server's thread for each form, after it is recorded.
  void OnForm(std::function<void(const ReceivedForm&)> listener) { listener_ = std::move(listener); }
  // Called for every request with method, path and status (a request log).
  void OnRequest(std::function<void(const std::string&, const std::string&, int)> listener) {
    requestListener_ = std::move(listener);
  }

 private:
  struct Impl;
  DevServerConfig config_;
  std::unique_ptr<Impl> impl_;
  std::thread thread_;
  std::uint16_t port_ = 0;
  mutable std::mutex mutex_;
  std::vector<ReceivedForm> forms_;
  std::vector<std::string> requests_;
  int checks_ = 0;
  std::function<void(const ReceivedForm&)> listener_;
  std::function<void(const std::string&, const std::string&, int)> requestListener_;
};

// The fields of a URL-encoded form body, in order ("+" is a blank, %XX a byte).
std::vector<std::pair<std::string, std::string>> ParseForm(const std::string& body);

// A recorded form as one line of JSON: {"status":200,"fields":[["pfid","x"],...],"body":"..."}.
std::string FormLine(const ReceivedForm& form);

}  // namespace tools
