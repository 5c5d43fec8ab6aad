#include "platform/engine/HttpClient.h"

#include <curl/curl.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <sstream>
#include <unordered_map>

#include "platform/engine/Log.h"

namespace platform::engine {

namespace {

void GlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) {
    s.remove_suffix(1);
  }
  return s;
}

// A callback's failure must not unwind through libcurl: it stops the transfer like a false result.
template <class Fn, class Arg>
bool Call(const Fn& fn, const Arg& arg) noexcept {
  try {
    return fn(arg);
  } catch (...) {
    return false;
  }
}

long Milliseconds(double seconds) { return seconds > 0 ? std::max(1L, static_cast<long>(seconds * 1000.0)) : 0L; }

using SteadyClock = std::chrono::steady_clock;

std::string StallText(double seconds) {
  std::ostringstream text;
  text << "no byte received in " << seconds << " s";
  return text.str();
}

}  // namespace

struct HttpClient::Transfer {
  TransferId id = 0;
  Worker* worker = nullptr;
  CURL* easy = nullptr;
  curl_slist* headers = nullptr;
  HttpTransfer request;
  char error[CURL_ERROR_SIZE] = {};
  HttpHeadReader head;
  bool aborted = false;
  bool cancelled = false;  // worker thread only
  std::uint64_t received = 0;
  SteadyClock::time_point lastByte;  // with a stall time-out: the start, then each header line or body run

  ~Transfer();
  bool DeliverHead();
  static std::size_t OnHeaderLine(char* data, std::size_t size, std::size_t count, void* user);
  static std::size_t OnBody(char* data, std::size_t size, std::size_t count, void* user);
};

struct HttpClient::Worker {
  Worker(HttpClient& o, unsigned i) : owner(o), index(i) {}
  ~Worker() {
    if (multi) curl_multi_cleanup(multi);
  }

  void EnsureStarted();  // with mutex held
  void Run();
  void Remove(Transfer& t);
  int FailStalled();

  HttpClient& owner;
  unsigned index;
  CURLM* multi = nullptr;
  std::thread thread;
  std::atomic<std::size_t> load{0};

  std::mutex mutex;  // guards the fields up to `exited`; the data path never takes it
  std::condition_variable served;
  std::vector<std::unique_ptr<Transfer>> incoming;
  std::vector<TransferId> cancels;
  std::uint64_t cancelTicket = 0;
  std::uint64_t cancelServed = 0;
  bool stopping = false;
  bool exited = false;

  // Worker thread only.
  std::unordered_map<TransferId, std::unique_ptr<Transfer>> running;
  std::vector<TransferId> selfCancelled;
};

HttpClient::Transfer::~Transfer() {
  if (easy) curl_easy_cleanup(easy);
  curl_slist_free_all(headers);
  if (worker) {
    worker->load.fetch_sub(1, std::memory_order_relaxed);
    worker->owner.active_.fetch_sub(1, std::memory_order_relaxed);
  }
}

bool HttpClient::Transfer::DeliverHead() {
  head.complete = true;
  if (!request.onHeaders) return true;
  if (Call(request.onHeaders, head.Head())) return true;
  aborted = true;
  return false;
}

bool HttpHeadReader::Take(std::string_view rawLine, bool followsRedirects) {
  const std::string_view line = Trim(rawLine);
  if (line.starts_with("HTTP/")) {
    *this = HttpHeadReader{};
    auto space = line.find(' ');
    if (space != std::string_view::npos) {
      auto rest = line.substr(space + 1);
      // The code is three digits, 100 to 999, then the reason or nothing.
      const bool code = rest.size() >= 3 && rest[0] != '0' && std::all_of(rest.begin(), rest.begin() + 3, IsDigit) &&
                        (rest.size() == 3 || rest[3] == ' ');
      if (code) std::from_chars(rest.data(), rest.data() + 3, status);
      auto reasonAt = rest.find(' ');
      if (code && reasonAt != std::string_view::npos) reason = Trim(rest.substr(reasonAt + 1));
    }
    return false;
  }
  if (complete) return false;  // trailers
  if (line.empty()) {
    if (status / 100 == 1) return false;  // interim response; the real one follows
    if (status / 100 == 3 && hasLocation && followsRedirects) return false;  // being followed
    return true;
  }
  const auto colon = line.find(':');
  if (colon == std::string_view::npos) return false;
  const auto name = line.substr(0, colon + 1);
  const auto value = Trim(line.substr(colon + 1));
  if (StartsWithNoCase(name, "content-length:")) {
    // Digits only: a sign, a fraction or a word after the number makes it no length.
    std::int64_t n = -1;
    if (!value.empty() && std::all_of(value.begin(), value.end(), IsDigit) &&
        std::from_chars(value.data(), value.data() + value.size(), n).ec == std::errc{})
      contentLength = n;
  } else if (StartsWithNoCase(name, "content-range:")) {
    contentRange = value;
  } else if (StartsWithNoCase(name, "location:")) {
    hasLocation = true;
  }
  return false;
}

// libcurl hands every header line here, for every response of the exchange.
std::size_t HttpClient::Transfer::OnHeaderLine(char* data, std::size_t size, std::size_t count, void* user) {
  auto& t = *static_cast<HttpClient::Transfer*>(user);
  const std::size_t length = size * count;
  if (t.cancelled) return 0;
  if (t.request.stallTimeout > 0) t.lastByte = SteadyClock::now();
  if (!t.head.Take(std::string_view(data, length), t.request.maxRedirects != 0)) return length;
  return t.DeliverHead() ? length : 0;
}

std::size_t HttpClient::Transfer::OnBody(char* data, std::size_t size, std::size_t count, void* user) {
  auto& t = *static_cast<HttpClient::Transfer*>(user);
  const std::size_t length = size * count;
  if (t.cancelled) return 0;
  if (t.request.stallTimeout > 0) t.lastByte = SteadyClock::now();
  if (!t.head.complete && !t.DeliverHead()) return 0;
  t.received += length;
  if (t.request.onData && !Call(t.request.onData, std::span(reinterpret_cast<const std::byte*>(data), length))) {
    t.aborted = true;
    return 0;
  }
  return length;
}

HttpClient::HttpClient(Log& log, unsigned workers) : log_(log), mainThread_(std::this_thread::get_id()) {
  GlobalInit();
  if (workers == 0) workers = std::clamp(std::thread::hardware_concurrency(), 1u, 4u);
  workers = std::min(workers, 1u << kWorkerBits);
  for (unsigned i = 0; i < workers; ++i) workers_.push_back(std::make_unique<Worker>(*this, i));
}

HttpClient::~HttpClient() { Shutdown(); }

HttpClient::Worker& HttpClient::Pick() {
  Worker* best = workers_.front().get();
  for (auto& w : workers_) {
    if (w->load.load(std::memory_order_relaxed) < best->load.load(std::memory_order_relaxed)) best = w.get();
  }
  return *best;
}

HttpClient::TransferId HttpClient::Start(HttpTransfer request) {
  auto t = std::make_unique<Transfer>();
  Worker& w = Pick();
  t->id = (nextId_.fetch_add(1, std::memory_order_relaxed) << kWorkerBits) | w.index;
  t->request = std::move(request);
  t->lastByte = SteadyClock::now();
  const TransferId id = t->id;

  CURL* e = t->easy = curl_easy_init();
  if (!e) {
    Finish({id, std::move(t->request.onComplete), {CURLE_FAILED_INIT, "cannot create a transfer", 0, {}, 0, false}});
    return id;
  }
  const auto& s = t->request;
  curl_easy_setopt(e, CURLOPT_URL, s.url.c_str());
  curl_easy_setopt(e, CURLOPT_PRIVATE, t.get());
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_ERRORBUFFER, t->error);
  // An address from outside must not reach files or other protocols, directly or through a redirect.
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, s.maxRedirects != 0 ? 1L : 0L);
  curl_easy_setopt(e, CURLOPT_MAXREDIRS, s.maxRedirects);
  curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &Transfer::OnHeaderLine);
  curl_easy_setopt(e, CURLOPT_HEADERDATA, t.get());
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &Transfer::OnBody);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, t.get());
  if (s.method == "POST") {
    curl_easy_setopt(e, CURLOPT_POST, 1L);
  } else if (s.method == "HEAD") {
    curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
  } else if (s.method != "GET") {
    curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, s.method.c_str());
  }
  if (s.method == "POST" || !s.body.empty()) {
    curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(s.body.size()));
    curl_easy_setopt(e, CURLOPT_POSTFIELDS, s.body.c_str());
    // No wait for "100 Continue": the servers answer at once.
    t->headers = curl_slist_append(t->headers, "Expect:");
  }
  for (auto& h : s.headers) t->headers = curl_slist_append(t->headers, h.c_str());
  if (t->headers) curl_easy_setopt(e, CURLOPT_HTTPHEADER, t->headers);
  if (s.connectTimeout > 0) curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, Milliseconds(s.connectTimeout));
  if (s.timeout > 0) curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, Milliseconds(s.timeout));
  if (s.lowSpeedLimit > 0 && s.lowSpeedTime > 0) {
    curl_easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, s.lowSpeedLimit);
    curl_easy_setopt(e, CURLOPT_LOW_SPEED_TIME, s.lowSpeedTime);
  }
  if (s.receiveBufferSize > 0) curl_easy_setopt(e, CURLOPT_BUFFERSIZE, s.receiveBufferSize);

  {
    std::lock_guard lock(w.mutex);
    if (w.stopping) return id;  // the engine is ending: dropped like the transfers in flight
    t->worker = &w;
    w.load.fetch_add(1, std::memory_order_relaxed);
    active_.fetch_add(1, std::memory_order_relaxed);
    w.incoming.push_back(std::move(t));
    w.EnsureStarted();
  }
  curl_multi_wakeup(w.multi);
  return id;
}

void HttpClient::Worker::EnsureStarted() {
  if (thread.joinable()) return;
  multi = curl_multi_init();
  thread = std::thread([this] { Run(); });
}

void HttpClient::Cancel(TransferId id) {
  const unsigned index = static_cast<unsigned>(id & ((1u << kWorkerBits) - 1));
  if (id == 0 || index >= workers_.size()) return;
  Worker& w = *workers_[index];
  if (w.thread.joinable() && std::this_thread::get_id() == w.thread.get_id()) {
    // Inside one of this worker's callbacks: removing a handle is not allowed here, so refuse further
    // callbacks and let the loop remove it.
    if (auto it = w.running.find(id); it != w.running.end()) {
      it->second->cancelled = true;
      w.selfCancelled.push_back(id);
    }
    return;
  }
  {
    std::unique_lock lock(w.mutex);
    auto queued = std::find_if(w.incoming.begin(), w.incoming.end(), [id](auto& t) { return t->id == id; });
    if (queued != w.incoming.end()) {
      w.incoming.erase(queued);
    } else if (w.thread.joinable() && !w.exited) {
      w.cancels.push_back(id);
      const std::uint64_t ticket = ++w.cancelTicket;
      curl_multi_wakeup(w.multi);
      w.served.wait(lock, [&] { return w.cancelServed >= ticket || w.exited; });
    }
  }
  {
    std::lock_guard lock(doneMutex_);
    std::erase_if(done_, [id](const Done& d) { return d.id == id; });
  }
  if (std::this_thread::get_id() == mainThread_) {
    for (auto& d : batch_) {
      if (d.id == id) d.onComplete = nullptr;
    }
  }
}

// Ends the transfers that have waited their stall time for a byte; gives the milliseconds until the next
// one would stall (at most a second), for the poll.
int HttpClient::Worker::FailStalled() {
  constexpr int kIdleMs = 1000;
  int wait = kIdleMs;
  const auto now = SteadyClock::now();
  for (auto it = running.begin(); it != running.end();) {
    Transfer& t = *it->second;
    ++it;  // Remove erases the entry
    if (t.request.stallTimeout <= 0 || t.cancelled) continue;
    const auto deadline = t.lastByte + std::chrono::duration_cast<SteadyClock::duration>(
                                           std::chrono::duration<double>(t.request.stallTimeout));
    if (now < deadline) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count();
      wait = static_cast<int>(std::min<std::int64_t>(wait, left));
      continue;
    }
    HttpCompletion result;
    result.curlCode = CURLE_OPERATION_TIMEDOUT;
    result.error = StallText(t.request.stallTimeout);
    curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &result.status);
    result.reason = t.head.reason;
    result.bytesReceived = t.received;
    Done done{t.id, std::move(t.request.onComplete), std::move(result)};
    Remove(t);  // first, so that the transfer no longer counts as active when its completion runs
    owner.Finish(std::move(done));
  }
  return wait;
}

void HttpClient::Worker::Remove(Transfer& t) {
  curl_multi_remove_handle(multi, t.easy);
  running.erase(t.id);
}

void HttpClient::Worker::Run() {
  std::vector<std::unique_ptr<Transfer>> added;
  std::vector<TransferId> cancelled;
  for (;;) {
    std::uint64_t ticket = 0;
    {
      std::lock_guard lock(mutex);
      if (stopping) break;
      added.swap(incoming);
      cancelled.swap(cancels);
      ticket = cancelTicket;
    }
    for (auto& t : added) {
      Transfer& ref = *t;
      running.emplace(ref.id, std::move(t));
      curl_multi_add_handle(multi, ref.easy);
    }
    added.clear();
    cancelled.insert(cancelled.end(), selfCancelled.begin(), selfCancelled.end());
    selfCancelled.clear();
    for (auto id : cancelled) {
      if (auto it = running.find(id); it != running.end()) Remove(*it->second);
    }
    cancelled.clear();
    {
      std::lock_guard lock(mutex);
      cancelServed = ticket;
    }
    served.notify_all();

    int stillRunning = 0;
    curl_multi_perform(multi, &stillRunning);
    int queued = 0;
    while (CURLMsg* m = curl_multi_info_read(multi, &queued)) {
      if (m->msg != CURLMSG_DONE) continue;
      Transfer* t = nullptr;
      curl_easy_getinfo(m->easy_handle, CURLINFO_PRIVATE, reinterpret_cast<char**>(&t));
      const CURLcode code = m->data.result;
      if (!t->cancelled) {
        HttpCompletion result;
        result.curlCode = code;
        if (code != CURLE_OK) result.error = t->error[0] ? t->error : curl_easy_strerror(code);
        curl_easy_getinfo(t->easy, CURLINFO_RESPONSE_CODE, &result.status);
        result.reason = t->head.reason;
        result.bytesReceived = t->received;
        result.aborted = t->aborted;
        owner.Finish({t->id, std::move(t->request.onComplete), std::move(result)});
      }
      Remove(*t);
    }
    curl_multi_poll(multi, nullptr, 0, FailStalled(), nullptr);
  }
  for (auto& [id, t] : running) curl_multi_remove_handle(multi, t->easy);
  running.clear();
  std::lock_guard lock(mutex);
  incoming.clear();
  exited = true;
  served.notify_all();
}

void HttpClient::Finish(Done done) {
  std::lock_guard lock(doneMutex_);
  if (!stopped_) done_.push_back(std::move(done));
}

void HttpClient::DeliverCompletions() {
  {
    std::lock_guard lock(doneMutex_);
    if (done_.empty()) return;
    batch_.swap(done_);
  }
  for (std::size_t i = 0; i < batch_.size(); ++i) {
    auto complete = std::move(batch_[i].onComplete);
    if (!complete) continue;
    try {
      complete(batch_[i].result);
    } catch (...) {
      log_.Exception(std::current_exception());
    }
  }
  batch_.clear();
}

void HttpClient::Shutdown() {
  for (auto& w : workers_) {
    {
      std::lock_guard lock(w->mutex);
      w->stopping = true;
    }
    if (w->thread.joinable()) {
      curl_multi_wakeup(w->multi);
      w->thread.join();
    }
  }
  std::vector<Done> dropped;
  {
    std::lock_guard lock(doneMutex_);
    stopped_ = true;
    dropped.swap(done_);
  }
}

}  // namespace platform::engine
