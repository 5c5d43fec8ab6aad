// The transfer engine against real loopback servers: streaming on the worker, ranges, redirects, aborts,
// cancellation, many transfers at once, and shutdown with transfers in flight.
#include <gtest/gtest.h>

#include <curl/curl.h>

#include <atomic>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>

#include "platform/engine/Engine.h"
#include "support/EngineRig.h"
#include "support/LoopbackServer.h"

using namespace platform::engine;
using testing_support::EngineRig;
using testing_support::Gate;
using testing_support::LoopbackServer;
using testing_support::ReceivedRequest;
using testing_support::Reply;

namespace {

// The size and seed alone decide the bytes, so a test can rebuild what the server sent and compare
// it byte for byte. Blobs of different seeds differ, which shows up a transfer that was handed
// another one's data.
std::string Blob(std::size_t size, unsigned seed) {
  std::string s(size, '\0');
  std::uint32_t x = seed * 2654435761u + 1;
  for (auto& c : s) {
    // The state wraps at 32 bits. Only its top eight bits become the byte, because the low bits of
    // such a generator repeat after a short cycle.
    x = x * 1664525u + 1013904223u;
    c = static_cast<char>(x >> 24);
  }
  return s;
}

// What a transfer saw; the worker writes the stream part, the main thread the completion.
struct Seen {
  // Only the header callback takes this lock; the data callback appends without it. The stream
  // fields are therefore read by a test once the completion has been seen, when no callback of
  // that transfer runs any more.
  std::mutex mutex;
  std::vector<long> statuses;
  // Starts at -2 because -1 already means a head without a usable length, so a header callback
  // that never ran can be told from one that found no length.
  std::int64_t contentLength = -2;
  std::string contentRange;
  std::string data;
  // Starts true and is only ever cleared, so it also stays true when no callback ran at all. It
  // proves something only together with the checks on statuses and data.
  std::atomic<bool> workerThread{true};
  // Empty until onComplete runs. The tests poll it between frames and must not dereference it
  // before it is set.
  std::optional<HttpCompletion> completion;
  std::thread::id completionThread;
};

// The three callbacks keep a reference to seen, so it has to outlive the transfer: a test waits
// for the completion, cancels, or ends the engine before its Seen goes out of scope. A test may
// replace a callback on the returned transfer before starting it.
HttpTransfer Collect(std::string url, Seen& seen) {
  HttpTransfer t;
  t.url = std::move(url);
  // Taken from the calling thread, so Collect has to be called on the main thread for the
  // comparison in the callbacks to mean anything.
  const auto main = std::this_thread::get_id();
  t.onHeaders = [&seen, main](const HttpResponseHead& head) {
    std::lock_guard lock(seen.mutex);
    seen.statuses.push_back(head.status);
    seen.contentLength = head.contentLength;
    seen.contentRange = head.contentRange;
    if (std::this_thread::get_id() == main) seen.workerThread = false;
    return true;
  };
  t.onData = [&seen, main](std::span<const std::byte> bytes) {
    if (std::this_thread::get_id() == main) seen.workerThread = false;
    seen.data.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return true;
  };
  t.onComplete = [&seen](const HttpCompletion& c) {
    seen.completion = c;
    seen.completionThread = std::this_thread::get_id();
  };
  return t;
}

// A file server's answer: the whole blob, or (the server cuts it) the range asked for.
Reply Serve(const std::string& blob, const std::string& range) {
  return Reply{range.empty() ? 200 : 206, blob, "application/octet-stream"};
}

class HttpClientTest : public ::testing::Test {
 protected:
  // The routes are the plain blob, a redirect to it, and an answer that is held back until the
  // gate opens.
  void SetUp() override {
    server.On("GET", "/blob", [this](const ReceivedRequest& req) { return Serve(blob, req.range); });
    server.On("GET", "/old", Reply{302, "", "text/plain", {{"Location", "/blob"}}});
    server.On("GET", "/slow", [this](const ReceivedRequest&) {
      // Set before the wait, so a test that sees it knows that the request has reached the server
      // and that no answer has been sent yet.
      arrived = true;
      gate.opened.wait();
      return Reply{200, "late"};
    });
  }
  // Opens the gate before the members are destroyed, since a handler still blocked in /slow would
  // otherwise hold up the server's end. Some tests have opened it already, so Release must bear a
  // second call.
  void TearDown() override { gate.Release(); }

  HttpClient& Http() { return rig.Engine().Http(); }
  // Runs frames until the completion is in. The tests wrap it in ASSERT_TRUE, so that a transfer
  // that never ends stops the test before the empty optional is read.
  bool Wait(Seen& seen) {
    return rig.StepUntil([&] { return seen.completion.has_value(); });
  }

  // 3 MiB, or 3145728 bytes: far more than one receive buffer, so the body reaches the data
  // callback in several pieces. The order of the members matters as well: they are destroyed from
  // the last to the first, so the engine goes before the server, and the server before the blob,
  // gate and flag its handlers use.
  std::string blob = Blob(3 << 20, 1);
  Gate gate;
  std::atomic<bool> arrived{false};
  LoopbackServer server;
  EngineRig rig;
};

TEST_F(HttpClientTest, ARangeRequestStreamsTheTailOnTheWorkerAndCompletesOnTheMainThread) {
  Seen seen;
  auto t = Collect(server.Url() + "/blob", seen);
  // Leaves out the first 1000 bytes, so 3144728 are expected and the range header reads "bytes
  // 1000-3145727/3145728".
  t.headers = {"Range: bytes=1000-"};
  t.receiveBufferSize = 512 * 1024;
  Http().Start(std::move(t));
  ASSERT_TRUE(Wait(seen));
  EXPECT_EQ(seen.statuses, (std::vector<long>{206}));
  EXPECT_EQ(seen.contentLength, static_cast<std::int64_t>(blob.size() - 1000));
  EXPECT_EQ(seen.contentRange, "bytes 1000-" + std::to_string(blob.size() - 1) + "/" + std::to_string(blob.size()));
  // Compared inside EXPECT_TRUE, as EXPECT_EQ would print both strings of about 3 MB on a
  // mismatch.
  EXPECT_TRUE(seen.data == blob.substr(1000));
  EXPECT_TRUE(seen.workerThread);
  EXPECT_EQ(seen.completionThread, std::this_thread::get_id());
  EXPECT_EQ(seen.completion->curlCode, 0);
  EXPECT_EQ(seen.completion->status, 206);
  EXPECT_EQ(seen.completion->bytesReceived, blob.size() - 1000);
  EXPECT_FALSE(seen.completion->aborted);
}

TEST_F(HttpClientTest, RedirectsAreFollowedAndOnlyTheFinalHeadIsReported) {
  Seen seen;
  Http().Start(Collect(server.Url() + "/old", seen));
  ASSERT_TRUE(Wait(seen));
  // A head reported for the redirect as well would make this {302, 200}.
  EXPECT_EQ(seen.statuses, (std::vector<long>{200}));
  EXPECT_EQ(seen.completion->status, 200);
  EXPECT_TRUE(seen.data == blob);
}

TEST_F(HttpClientTest, ADataCallbackThatReturnsFalseAbortsTheTransfer) {
  Seen seen;
  auto t = Collect(server.Url() + "/blob", seen);
  int chunks = 0;
  // Replaces the collecting callback, so seen.data stays empty here. The first piece is accepted
  // and the second refused; a count of exactly 2 afterwards shows that no piece was delivered
  // after the refusal.
  t.onData = [&chunks](std::span<const std::byte>) { return ++chunks < 2; };
  Http().Start(std::move(t));
  ASSERT_TRUE(Wait(seen));
  EXPECT_EQ(chunks, 2);
  EXPECT_TRUE(seen.completion->aborted);
  // This is the code libcurl gives when a write callback does not take the bytes it was offered.
  EXPECT_EQ(seen.completion->curlCode, CURLE_WRITE_ERROR);
  EXPECT_FALSE(seen.completion->error.empty());
  // The head had arrived before the abort, and its status is still reported.
  EXPECT_EQ(seen.completion->status, 200);
}

TEST_F(HttpClientTest, AHeaderCallbackThatReturnsFalseAbortsBeforeAnyData) {
  Seen seen;
  auto t = Collect(server.Url() + "/blob", seen);
  // The request carries no Range header, so the server answers 200 and this returns false on the
  // first head.
  t.onHeaders = [](const HttpResponseHead& head) { return head.status == 206; };
  Http().Start(std::move(t));
  ASSERT_TRUE(Wait(seen));
  EXPECT_TRUE(seen.completion->aborted);
  EXPECT_TRUE(seen.data.empty());
  EXPECT_EQ(seen.completion->bytesReceived, 0u);
}

TEST_F(HttpClientTest, ManyTransfersAtOnceEachGetTheirOwnBytes) {
  std::vector<std::string> blobs;
  // Sizes run from 1000 to 921000 bytes in steps of 40000, each with a seed of its own, so bytes
  // that went to the wrong transfer change the length or the content.
  for (unsigned i = 0; i < 24; ++i) blobs.push_back(Blob(1000 + i * 40000, i + 7));
  std::vector<std::unique_ptr<Seen>> seen;
  for (std::size_t i = 0; i < blobs.size(); ++i) {
    const std::string path = "/n/" + std::to_string(i);
    server.On("GET", path, Reply{200, blobs[i], "application/octet-stream"});
    // Held by pointer because the callbacks keep the address of each Seen while the vector grows,
    // and because its mutex and atomic cannot be moved.
    seen.push_back(std::make_unique<Seen>());
    Http().Start(Collect(server.Url() + path, *seen.back()));
  }
  ASSERT_TRUE(rig.StepUntil([&] {
    return std::all_of(seen.begin(), seen.end(), [](auto& s) { return s->completion.has_value(); });
  }));
  for (std::size_t i = 0; i < blobs.size(); ++i) {
    EXPECT_EQ(seen[i]->completion->curlCode, 0) << i;
    EXPECT_TRUE(seen[i]->data == blobs[i]) << i;
  }
  EXPECT_EQ(Http().ActiveCount(), 0u);
}

TEST_F(HttpClientTest, ACancelledTransferStopsAtOnceAndNeverCompletes) {
  Seen seen;
  auto id = Http().Start(Collect(server.Url() + "/slow", seen));
  // Waits until the handler is running, so that the cancel meets a request that is really in
  // flight.
  ASSERT_TRUE(rig.StepUntil([&] { return arrived.load(); }));
  Http().Cancel(id);
  // Checked with no frame in between: the transfer must be gone when Cancel returns.
  EXPECT_EQ(Http().ActiveCount(), 0u);
  // Lets the late answer out and runs a few frames, which gives a wrongly kept transfer the chance
  // to complete.
  gate.Release();
  rig.Step(5);
  EXPECT_FALSE(seen.completion.has_value());
  Http().Cancel(id);  // a second cancel is harmless
}

TEST_F(HttpClientTest, ATransferCancelledFromItsOwnDataCallbackStopsWithoutCompletion) {
  Seen seen;
  auto t = Collect(server.Url() + "/blob", seen);
  // The worker can deliver the first piece before Start has returned its id here, so the callback
  // spins while this is 0. That works only as long as Start never hands out 0 as an id.
  std::atomic<HttpClient::TransferId> id{0};
  std::atomic<int> chunks{0};
  t.onData = [&](std::span<const std::byte>) {
    while (id == 0) std::this_thread::yield();
    // Cancels on the worker, from within the transfer's own callback. The callback still returns
    // true, so it is the cancel that ends the transfer and not a refused piece.
    if (++chunks == 1) Http().Cancel(id);
    return true;
  };
  id = Http().Start(std::move(t));
  // No completion will come, so the active count is what tells the end. The wait also keeps id and
  // chunks alive while the callback may still use them.
  ASSERT_TRUE(rig.StepUntil([&] { return Http().ActiveCount() == 0; }));
  rig.Step(5);
  EXPECT_EQ(chunks, 1);
  EXPECT_FALSE(seen.completion.has_value());
}

TEST_F(HttpClientTest, AStalledTransferEndsAtTheLowSpeedLimit) {
  Seen seen;
  auto t = Collect(server.Url() + "/slow", seen);
  // While the gate is closed not a byte arrives, so the speed is 0, under the limit of 1, for the
  // whole time allowed, and libcurl itself ends the transfer.
  t.lowSpeedLimit = 1;
  t.lowSpeedTime = 1;
  Http().Start(std::move(t));
  ASSERT_TRUE(Wait(seen));
  EXPECT_EQ(seen.completion->curlCode, CURLE_OPERATION_TIMEDOUT);
  EXPECT_FALSE(seen.completion->error.empty());
}

// Streams `runs` runs of bytes `gap` apart, then holds the connection without a byte until it goes.
class PacedServer {
 public:
  PacedServer(int runs, std::chrono::milliseconds gap) {
    server_.Get("/paced", [this, runs, gap](const httplib::Request&, httplib::Response& res) {
      // The counter sent lives in the provider, so each response counts its own runs. httplib
      // calls the provider again and again; returning false breaks the response off without
      // marking it as finished.
      res.set_chunked_content_provider("text/plain", [this, runs, gap, sent = 0](std::size_t, httplib::DataSink& sink) mutable {
        if (sent == runs) {
          gate_.opened.wait();
          return false;
        }
        // There is no pause before the first run, so n runs have n - 1 gaps: 30 runs at 40 ms take
        // about 1.16 s.
        if (sent++ > 0) std::this_thread::sleep_for(gap);  // the server's pace; the client only waits on it
        return sink.write("0123456789", 10);
      });
    });
    // The port is bound before the thread starts, so Url is right as soon as the constructor
    // returns. The constructor then waits until the server runs, so that stop cannot come before
    // the listening has begun.
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::yield();
  }
  ~PacedServer() {
    // The gate opens first: a provider still waiting on it would keep the listening thread from
    // finishing, and the join would hang.
    gate_.Release();
    server_.stop();
    thread_.join();
  }
  std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/paced"; }

 private:
  Gate gate_;
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
};

TEST_F(HttpClientTest, ATransferWithoutAByteForItsStallTimeFailsWhetherOrNotItsHeadCame) {
  // Three runs of 10 bytes with no pause give the 30 bytes that the second case expects before the
  // silence.
  PacedServer paced(3, std::chrono::milliseconds(0));
  struct Case {
    const char* name;
    std::string url;
    long status;
    std::uint64_t bytes;
  };
  // A status of 0 stands for no head received. In the second case both the status and the bytes
  // that came before the stall are still reported.
  for (const Case& c : {Case{"silent from the start", server.Url() + "/slow", 0, 0},
                        Case{"silent after the head and some body", paced.Url(), 200, 30}}) {
    SCOPED_TRACE(c.name);
    Seen seen;
    auto t = Collect(c.url, seen);
    t.stallTimeout = 0.5;
    Http().Start(std::move(t));
    ASSERT_TRUE(Wait(seen));
    EXPECT_EQ(seen.completion->curlCode, CURLE_OPERATION_TIMEDOUT);
    EXPECT_EQ(seen.completion->error, "no byte received in 0.5 s");
    EXPECT_EQ(seen.completion->status, c.status);
    EXPECT_EQ(seen.completion->bytesReceived, c.bytes);
    EXPECT_EQ(Http().ActiveCount(), 0u);
  }
}

TEST_F(HttpClientTest, ATransferThatKeepsReceivingOutlastsItsStallTime) {
  PacedServer paced(30, std::chrono::milliseconds(40));  // 1.2 s in all, a byte run every 40 ms
  Seen seen;
  auto t = Collect(paced.Url(), seen);
  // Fifteen times the gap between runs, yet only half the whole transfer. A clock that started
  // once and was not reset by arriving bytes would fire about half-way, so the full 300 bytes show
  // that each run starts it anew.
  t.stallTimeout = 0.6;
  Http().Start(std::move(t));
  ASSERT_TRUE(Wait(seen));  // the server holds back its end after the last run: the stall ends it then
  EXPECT_EQ(seen.completion->curlCode, CURLE_OPERATION_TIMEDOUT);
  EXPECT_EQ(seen.completion->bytesReceived, 300u);
}

TEST_F(HttpClientTest, TheEngineEndsPromptlyWithTransfersInFlightAndDropsThem) {
  Seen seen;
  Http().Start(Collect(server.Url() + "/slow", seen));
  ASSERT_TRUE(rig.StepUntil([&] { return arrived.load(); }));
  // The gate is still closed here, so a destructor that waited for the answer would hang the test.
  rig.Restart();  // the old engine's destructor must not wait for the server
  gate.Release();
  rig.Step(5);
  EXPECT_FALSE(seen.completion.has_value());
}

// One head, line by line, and what must be read from it: a status of 0 means no valid status, a
// length of -1 no usable length.
struct HeadCase {
  const char* name;
  std::vector<const char*> lines;
  long status;
  std::int64_t contentLength;
  const char* reason;
  // gtest finds this by argument lookup and prints the case's name in place of the raw bytes of
  // the struct.
  friend void PrintTo(const HeadCase& c, std::ostream* os) { *os << c.name; }
};

class HttpHeadReaderTest : public ::testing::TestWithParam<HeadCase> {};

// The head as the last line hands it on: a status that is not three digits is none, a length that is not
// all digits is absent, so that no caller takes a word or a negative number for a byte count.
TEST_P(HttpHeadReaderTest, ReadsTheFinalHeadWithItsStatusAndLengthOrNone) {
  HttpHeadReader reader;
  int completed = 0;
  // Adds up the lines at which Take reports a finished head. Blank lines that end an interim or
  // redirect head must not count, so a sequence of three heads still gives 1.
  for (const char* line : GetParam().lines) completed += reader.Take(line, true);
  EXPECT_EQ(completed, 1);
  EXPECT_EQ(reader.status, GetParam().status);
  EXPECT_EQ(reader.contentLength, GetParam().contentLength);
  EXPECT_EQ(reader.reason, GetParam().reason);
}

// The names become test names, so they have to be unique and made of letters, digits and
// underscores. In the case of three heads the redirect's length of 5 must not linger: the final
// head says 7, in a lower-case field name, and has no reason text.
INSTANTIATE_TEST_SUITE_P(
    Cases, HttpHeadReaderTest,
    ::testing::Values(
        HeadCase{"Plain", {"HTTP/1.1 200 OK\r\n", "Content-Length: 12\r\n", "\r\n"}, 200, 12, "OK"},
        HeadCase{"InterimAndRedirectPassed",
                 {"HTTP/1.1 100 Continue\r\n", "\r\n", "HTTP/1.1 302 Found\r\n", "Location: /b\r\n",
                  "Content-Length: 5\r\n", "\r\n", "HTTP/2 206\r\n", "content-length: 7\r\n", "\r\n"},
                 206, 7, ""},
        HeadCase{"NegativeLength", {"HTTP/1.1 200 OK\r\n", "Content-Length: -5\r\n", "\r\n"}, 200, -1, "OK"},
        HeadCase{"LengthWithAWord", {"HTTP/1.1 200 OK\r\n", "Content-Length: 12abc\r\n", "\r\n"}, 200, -1, "OK"},
        HeadCase{"LengthPastInt64",
                 {"HTTP/1.1 200 OK\r\n", "Content-Length: 99999999999999999999\r\n", "\r\n"}, 200, -1, "OK"},
        HeadCase{"NegativeStatus", {"HTTP/1.1 -200 OK\r\n", "\r\n"}, 0, -1, ""},
        HeadCase{"FourDigitStatus", {"HTTP/1.1 2000 OK\r\n", "\r\n"}, 0, -1, ""},
        HeadCase{"StatusBelow100", {"HTTP/1.1 026 Odd\r\n", "\r\n"}, 0, -1, ""},
        HeadCase{"StatusRunIntoReason", {"HTTP/1.1 200OK\r\n", "\r\n"}, 0, -1, ""}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
