/*
 * Answers GET requests for the files directly inside one folder, from an httplib server on its own
 * thread, and bends an answer when the test has set a fault for that file name. The handler logs
 * the request, takes the fault, settles status and headers from the Range header, and leaves the
 * body to a content provider that reads the open file piece by piece. The log and the faults are
 * shared with the test's thread under one mutex.
 */
#include "support/ResourceServer.h"

#include <fcntl.h>
#include <httplib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>

namespace testing_support {

namespace {

constexpr std::size_t kChunk = 256 * 1024;

// With the prefix "/res/1", "/res/1/a.bin" gives "a.bin", while "/res/1/" and "/res/1/x/a.bin"
// give an empty name, which the handler answers with 404.
std::string FileNameOf(const std::string& path, const std::string& prefix) {
  if (path.compare(0, prefix.size(), prefix) != 0 || path.size() <= prefix.size() + 1) return {};
  std::string name = path.substr(prefix.size() + 1);
  return name.find('/') == std::string::npos && name != ".." ? name : std::string();
}

// Serves [from, to) of the open file in pieces; `stopAt` (absolute offset) ends the connection early.
void Provide(httplib::Response& res, std::shared_ptr<int> fd, std::size_t from, std::size_t length,
             std::size_t stopAt, bool corrupt) {
  // The client is told `length`, so a `stopAt` below from + length makes the body end short of
  // what was announced. `offset` counts from the start of the body, `at` from the start of the
  // file.
  res.set_content_provider(
      length, "application/octet-stream",
      [fd, from, stopAt, corrupt](std::size_t offset, std::size_t want, httplib::DataSink& sink) {
        std::size_t at = from + offset;
        if (at >= stopAt) return false;
        thread_local std::vector<char> buffer(kChunk);
        // A piece may be smaller than asked for; the library calls again with the offset moved on
        // by what was written.
        std::size_t n = std::min({want, kChunk, stopAt - at});
        ssize_t got = ::pread(*fd, buffer.data(), n, static_cast<off_t>(at));
        if (got <= 0) return false;
        // Only the first byte of the body changes, and XOR with a nonzero value cannot leave it as
        // it was.
        if (corrupt && at == from) buffer[0] = static_cast<char>(buffer[0] ^ 0x5a);
        return sink.write(buffer.data(), static_cast<std::size_t>(got));
      },
      [fd](bool) {});
}

}  // namespace

ResourceServer::ResourceServer(std::filesystem::path folder, std::string prefix)
    : folder_(std::move(folder)), prefix_(std::move(prefix)), server_(std::make_unique<httplib::Server>()) {
  // A slow answer sleeps on its thread too, so the pool is large enough for other requests to go
  // on meanwhile.
  server_->new_task_queue = [] { return new httplib::ThreadPool(64); };
  // Idle kept-alive connections hold a server thread each; the end waits for them.
  server_->set_keep_alive_timeout(1);
  int listening = -1;
  // The callback runs while the port is bound below, inside this constructor, so the reference to
  // the local stays valid.
  server_->set_socket_options([&listening](int fd) {
    listening = fd;
    int yes = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
  server_->Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
    std::string range = req.get_header_value("Range");
    {
      // The lock ends with this block, because Take locks the same non-recursive mutex.
      std::lock_guard lock(mutex_);
      auto q = req.target.find('?');
      requests_.push_back({req.path, q == std::string::npos ? std::string() : req.target.substr(q + 1), range});
    }
    // Ranges are answered here, faults included; the library must not cut the answer again.
    const_cast<httplib::Request&>(req).ranges.clear();
    std::string name = FileNameOf(req.path, prefix_);
    // Uses up one of the fault's times even when the file turns out to be missing.
    Fault fault = Take(name);
    auto path = folder_ / name;
    std::error_code ec;
    if (name.empty() || !std::filesystem::is_regular_file(path, ec) || fault == Fault::NotFound) {
      res.status = 404;
      res.set_content("not found", "text/plain");
      return;
    }
    if (fault == Fault::ServerError) {
      res.status = 500;
      res.set_content("internal error", "text/plain");
      return;
    }
    if (fault == Fault::Slow) {
      auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(slowSeconds_.load());
      // Sleeps in short steps so that the destructor is not held up for the whole delay;
      // afterwards the request gets its normal answer.
      while (!stopping_ && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // The content provider shares this descriptor, so it stays open after the handler returns and
    // closes with the last holder.
    auto fd = std::shared_ptr<int>(new int(::open(path.c_str(), O_RDONLY | O_CLOEXEC)), [](int* p) {
      if (*p >= 0) ::close(*p);
      delete p;
    });
    std::size_t size = std::filesystem::file_size(path, ec);
    std::size_t from = 0;
    if (!range.empty() && fault != Fault::IgnoreRange) {
      // Only the start of the range is read, and the answer runs to the end of the file: for 1000
      // bytes, "bytes=400-" sets from to 400 and announces "bytes 400-999/1000". A start at or
      // past the size gets 416, so an empty file refuses every start.
      if (fault == Fault::RangeNotSatisfiable || range.rfind("bytes=", 0) != 0 ||
          (from = std::stoull(range.substr(6))) >= size) {
        res.status = 416;
        res.set_header("Content-Range", "bytes */" + std::to_string(size));
        return;
      }
      res.status = 206;
      res.set_header("Content-Range",
                     "bytes " + std::to_string(from) + "-" + std::to_string(size - 1) + "/" + std::to_string(size));
    } else {
      res.status = 200;
    }
    // With 1000 bytes and from at 400, DropMidBody announces 600 and stops at offset 700, after
    // 300; ShortFile announces 300 and sends them all, so the transfer itself looks complete.
    switch (fault) {
      case Fault::DropMidBody:
        return Provide(res, fd, from, size - from, from + (size - from) / 2, false);
      case Fault::ShortFile:
        return Provide(res, fd, from, (size - from) / 2, size, false);
      case Fault::WrongBytes:
        return Provide(res, fd, from, size - from, size, true);
      case Fault::LongerBody:
        res.set_chunked_content_provider("application/octet-stream", [fd, from, size](std::size_t offset,
                                                                                     httplib::DataSink& sink) {
          // The 'x' filler remains only in the last 4096 bytes, after the file's own.
          std::vector<char> bytes(size - from + 4096, 'x');
          if (size > from) ::pread(*fd, bytes.data(), size - from, static_cast<off_t>(from));
          if (offset == 0) sink.write(bytes.data(), bytes.size());
          sink.done();
          return true;
        });
        return;
      default:
        // IgnoreRange arrives here with from still 0, which makes it the whole file.
        return Provide(res, fd, from, size - from, size, false);
    }
  });
  const int port = server_->bind_to_any_port("127.0.0.1");
  if (port <= 0) throw std::runtime_error("ResourceServer: could not bind 127.0.0.1");
  ::listen(listening, SOMAXCONN);
  url_ = "http://127.0.0.1:" + std::to_string(port);
  // The port is already bound, so url_ is valid before the thread starts. The wait below keeps a
  // server that is destroyed at once from being stopped before its loop runs.
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  while (!server_->is_running()) std::this_thread::yield();
}

ResourceServer::~ResourceServer() {
  // Set before the stop, so that slow handlers leave their wait and the join can finish.
  stopping_ = true;
  server_->stop();
  thread_.join();
}

void ResourceServer::SetFault(const std::string& fileName, Fault fault, int times) {
  std::lock_guard lock(mutex_);
  // Replaces an earlier fault for the name together with its remaining count.
  faults_[fileName] = {fault, times};
}

Fault ResourceServer::Take(const std::string& fileName) {
  std::lock_guard lock(mutex_);
  auto it = faults_.find(fileName);
  if (it == faults_.end() || it->second.times == 0) return Fault::None;
  // With times at 2, two requests get the fault and the third finds 0 and gets None; a negative
  // count is not lowered, so it lasts.
  if (it->second.times > 0) --it->second.times;
  return it->second.fault;
}

std::vector<ResourceRequest> ResourceServer::Requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

void ResourceServer::ClearRequests() {
  std::lock_guard lock(mutex_);
  requests_.clear();
}

std::size_t ResourceServer::Count(const std::string& fileName) const {
  std::lock_guard lock(mutex_);
  std::size_t n = 0;
  // Requests that were answered with an error count too, since logging comes before the answer.
  for (auto& r : requests_) n += FileNameOf(r.path, prefix_) == fileName;
  return n;
}

// One entry for each request in order of arrival, an empty string where no Range header was sent.
std::vector<std::string> ResourceServer::Ranges(const std::string& fileName) const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  for (auto& r : requests_)
    if (FileNameOf(r.path, prefix_) == fileName) out.push_back(r.range);
  return out;
}

}  // namespace testing_support
