// A resource server on 127.0.0.1 and an ephemeral port that serves a folder (a content build's output) as a
// static file server does, Range requests included, with faults the test injects per file name: error
// statuses, a connection dropped in the middle of a body, a short file, wrong bytes, a body longer than the
// file, a server slower than the client's time-out, a server that ignores or refuses ranges.
#pragma once
#include <atomic>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace httplib {
class Server;
}

namespace testing_support {

enum class Fault {
  None,
  NotFound,             // 404
  ServerError,          // 500
  DropMidBody,          // the whole length announced, half the bytes sent, then the connection closes
  ShortFile,            // a complete answer with only the first half of the file
  WrongBytes,           // the right length, one byte changed
  LongerBody,           // the file and 4 KiB more, without a length announced
  Slow,                 // no answer for SlowSeconds()
  IgnoreRange,          // answers a range request with the whole file (200)
  RangeNotSatisfiable,  // answers a range request with 416
};

struct ResourceRequest {
  std::string path;
  std::string query;  // after the "?", empty when absent
  std::string range;  // the Range header, empty when absent
};

class ResourceServer {
 public:
  // Serves `folder` under `prefix` (e.g. "/res/1"; empty: at the top).
  explicit ResourceServer(std::filesystem::path folder, std::string prefix = {});
  ~ResourceServer();
  ResourceServer(const ResourceServer&) = delete;
  ResourceServer& operator=(const ResourceServer&) = delete;

  // "http://127.0.0.1:<port><prefix>", no slash at the end.
  std::string Root() const { return url_ + prefix_; }
  const std::string& Url() const noexcept { return url_; }
  const std::filesystem::path& Folder() const noexcept { return folder_; }

  // The next `times` requests for `fileName` (all of them when negative) get `fault`.
  void SetFault(const std::string& fileName, Fault fault, int times = -1);
  void SetSlowSeconds(double seconds) { slowSeconds_ = seconds; }

  std::vector<ResourceRequest> Requests() const;
  void ClearRequests();
  // Requests for `fileName`, query strings ignored.
  std::size_t Count(const std::string& fileName) const;
  std::vector<std::string> Ranges(const std::string& fileName) const;

 private:
  struct Injected {
    Fault fault = Fault::None;
    int times = 0;
  };
  Fault Take(const std::string& fileName);

  std::filesystem::path folder_;
  std::string prefix_;
  mutable std::mutex mutex_;  // guards faults_ and requests_: the server's threads and the test's
  std::map<std::string, Injected> faults_;
  std::vector<ResourceRequest> requests_;
  std::atomic<double> slowSeconds_{3};
  std::atomic<bool> stopping_{false};
  std::unique_ptr<httplib::Server> server_;
  std::string url_;
  std::thread thread_;
};

}  // namespace testing_support
