// The engine's HTTP transfer engine: transfers run on worker threads (libcurl's multi interface), streaming
// callbacks run on the worker as bytes arrive, and every completion is delivered on the main thread in the
// network phase of the frame. The engine owns one (Engine::Http()); WebRequest is the engine-level request
// built on it.
//
// Threads: a transfer's header and data callbacks run on the worker thread that carries it, never two at
// once for one transfer; callbacks of different transfers may run at the same time on different workers,
// so state they share must be synchronised by the caller. Completions run on the main thread only.
// Hot path: a data callback gets a view of libcurl's receive buffer; nothing is allocated or locked per chunk.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace platform::engine {

class Log;

// The head of the final response (after redirects). Views are valid during the callback only.
struct HttpResponseHead {
  long status = 0;                  // HTTP status code
  std::int64_t contentLength = -1;  // -1: not given
  std::string_view contentRange;    // the Content-Range value, empty when absent
  std::string_view reason;          // the status line's reason phrase, may be empty
};

// Reads the head of the final response from the header lines that libcurl hands over one at a time: interim
// responses, redirects being followed, the final response, then trailers. The client's header callback runs
// it; the fields describe the response whose status line came last. Any thread, one reader a transfer.
struct HttpHeadReader {
  long status = 0;  // 0 when the status line has no three-digit code
  std::string reason;
  std::string contentRange;
  std::int64_t contentLength = -1;  // -1 when absent or not a whole decimal number
  bool hasLocation = false;
  bool complete = false;  // the final head was handed on; later lines are trailers

  // One header line, its line break included or not. True when it is the blank line that ends the final
  // response's head (`followsRedirects`: a 3xx with a Location is being followed, so it is not final).
  bool Take(std::string_view line, bool followsRedirects);
  // Views into the reader, valid while it is not given another line.
  HttpResponseHead Head() const noexcept { return {status, contentLength, contentRange, reason}; }
};

// How a transfer ended, delivered on the main thread.
struct HttpCompletion {
  int curlCode = 0;       // libcurl's result code; 0 (CURLE_OK) when the exchange completed
  std::string error;      // libcurl's error text; empty when curlCode is 0
  long status = 0;        // HTTP status of the final response; 0 when none arrived
  std::string reason;     // its reason phrase
  std::uint64_t bytesReceived = 0;  // body bytes handed to the data callback
  bool aborted = false;   // a header or data callback returned false
};

struct HttpTransfer {
  std::string url;  // http or https only; redirects are followed and kept to these schemes
  std::string method = "GET";
  std::vector<std::string> headers;  // whole header lines, e.g. "Range: bytes=100-"
  std::string body;                  // sent when not empty
  double connectTimeout = 0;         // seconds; 0: libcurl's default
  double timeout = 0;                // seconds for the whole transfer; 0: none
  long lowSpeedLimit = 0;            // bytes per second; with lowSpeedTime, aborts a stalled transfer
  long lowSpeedTime = 0;             // seconds
  // Seconds in which not one byte (of head or body) arrives, counted from the start: the transfer fails with
  // CURLE_OPERATION_TIMEDOUT. 0: none. Unlike the low-speed limit, exact to a few milliseconds.
  double stallTimeout = 0;
  long receiveBufferSize = 0;        // bytes; 0: libcurl's default
  long maxRedirects = 10;

  // Worker thread, once, when the final response's headers are in. false (or an exception) aborts.
  std::function<bool(const HttpResponseHead&)> onHeaders;
  // Worker thread, for each run of body bytes, without a copy. false (or an exception) aborts.
  std::function<bool(std::span<const std::byte>)> onData;
  // Main thread, once, unless the transfer was cancelled.
  std::function<void(const HttpCompletion&)> onComplete;
};

// The bounds that every WebRequest starts with; a request may change its own before it is sent.
// - connectTimeout 15 s: a host that does not take the connection.
// - stallTimeout 30 s without a byte: a server that accepts and never answers, or a link gone half-open.
// - maxBodyBytes 1 MiB: the check reply and the version file are a few hundred bytes.
// Each is reported as a failed request, which its caller retries or reports.
struct WebRequestLimits {
  double connectTimeout = 15;
  double stallTimeout = 30;
  std::uint64_t maxBodyBytes = std::uint64_t{1} << 20;
};

class HttpClient {
 public:
  using TransferId = std::uint64_t;

  // `workers`: worker threads, each started at its first transfer; 0 picks one from the machine (at most 4).
  explicit HttpClient(Log& log, unsigned workers = 0);
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // Starts a transfer; a URL that libcurl refuses completes with its error. Any thread. Never 0.
  TransferId Start(HttpTransfer transfer);
  // Stops a transfer. Called off its worker, it returns once the worker has let go of it: no callback of
  // the transfer runs afterwards (completion included, when called on the main thread). Called from the
  // transfer's own callback, the transfer stops when that callback returns. Unknown or finished ids: no-op.
  void Cancel(TransferId id);

  // Main thread: runs the completions that arrived since the last call. The engine calls it every frame.
  void DeliverCompletions();
  // Stops every worker and drops all transfers without completions; later Starts are dropped the same way.
  // The engine calls it when it ends.
  void Shutdown();

  // Transfers started and not yet completed or cancelled (for tests and diagnostics).
  std::size_t ActiveCount() const noexcept { return active_.load(std::memory_order_relaxed); }

  // What a WebRequest made on this engine starts with (tests shorten them). Main thread.
  WebRequestLimits webRequestLimits;

 private:
  struct Transfer;
  struct Worker;
  struct Done {
    TransferId id;
    std::function<void(const HttpCompletion&)> onComplete;
    HttpCompletion result;
  };
  friend struct Worker;

  void Finish(Done done);
  Worker& Pick();
  static constexpr unsigned kWorkerBits = 4;  // ids carry their worker's index in the low bits

  Log& log_;
  std::vector<std::unique_ptr<Worker>> workers_;
  std::atomic<TransferId> nextId_{1};
  std::atomic<std::size_t> active_{0};
  std::mutex doneMutex_;  // guards done_ and stopped_: workers finish, the main thread delivers
  std::vector<Done> done_;
  bool stopped_ = false;
  std::vector<Done> batch_;  // main thread: the completions being delivered, so Cancel can still stop one
  std::thread::id mainThread_;
};

}  // namespace platform::engine
