// The transfer engine against real loopback servers: streaming on the worker, ranges, redirects, aborts,
// cancellation, many transfers at once, and shutdown with transfers in flight.
#include <gtest/gtest.h>

#include <curl/curl.h>

#include <atomic>
#include <future>
#include <mutex>
#include <thread>

#include "platform/engine/Engine.h"
#include "support/EngineRig.h"
#include "support/LoopbackServer.h"

using namespace platform::engine;
using testing_support::EngineRig;
using testing_support::LoopbackServer;
using testing_support::ReceivedRequest;
using testing_support::Reply;

namespace {

std::string Blob(std::size_t size, unsigned seed) {
  std::string s(size, '\0');
  std::uint32_t x = seed * 2654435761u + 1;
  for (auto& c : s) {
    x = x * 1664525u + 1013904223u;
    c = static_cast<char>(x >> 24);
  }
  return s;
}

// What a transfer saw; the worker writes the stream part, the main thread the completion.
struct Seen {
  std::mutex mutex;
  std::vector<long> statuses;
  std::int64_t contentLength = -2;
  std::string contentRange;
  std::string data;
  std::atomic<bool> workerThread{true};
  std::optional<HttpCompletion> completion;
  std::thread::id completionThread;
};

HttpTransfer Collect(std::string url, Seen& seen) {
  HttpTransfer t;
  t.url = std::move(url);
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

struct Gate {
  std::promise<void> open;
  std::shared_future<void> opened = open.get_future().share();
  std::atomic<bool> released{false};
  ~Gate() { Release(); }
  void Release() {
    if (!released.exchange(true)) open.set_value();
  }
};

// A file server's answer: the whole blob, or (the server cuts it) the range asked for.
Reply Serve(const std::string& blob, const std::string& range) {
  return Reply{range.empty() ? 200 : 206, blob, "application/octet-stream"};
}

class HttpClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server.On("GET", "/blob", [this](const ReceivedRequest& req) { return Serve(blob, req.range); });
    server.On("GET", "/old", Reply{302, "", "text/plain", {{"Location", "/blob"}}});
    server.On("GET", "/slow", [this](const ReceivedRequest&) {
      arrived = true;
      gate.opened.wait();
      return Reply{200, "late"};
    });
  }
  void TearDown() override { gate.Release(); }

  HttpClient& Http() { return rig.Engine().Http(); }
  bool Wait(Seen& seen) {
    return rig.StepUntil([&] { return seen.completion.has_value(); });
  }

  std::string blob = Blob(3 << 20, 1);
  Gate gate;
  std::atomic<bool> arrived{false};
  LoopbackServer server;
  EngineRig rig;
};

TEST_F(HttpClientTest, ARangeRequestStreamsTheTailOnTheWorkerAndCompletesOnTheMainThread) {
  Seen seen;
  auto t = Collect(server.Url() + "/blob", seen);
  t.headers = {"Range: bytes=1000-"};
  t.receiveBufferSize = 512 * 1024;
  Http().Start(std::move(t));
  ASSERT_TRUE(Wait(seen));
  EXPECT_EQ(seen.statuses, (std::vector<long>{206}));
  EXPECT_EQ(seen.contentLength, static_cast<std::int64_t>(blob.size() - 1000));
  EXPECT_EQ(seen.contentRange, "bytes 1000-" + std::to_string(blob.size() - 1) + "/" + std::to_string(blob.size()));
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
  EXPECT_EQ(seen.statuses, (std::vector<long>{200}));
  EXPECT_EQ(seen.completion->status, 200);
  EXPECT_TRUE(seen.data == blob);
}

TEST_F(HttpClientTest, ADataCallbackThatReturnsFalseAbortsTheTransfer) {
  Seen seen;
  auto t = Collect(server.Url() + "/blob", seen);
  int chunks = 0;
  t.onData = [&chunks](std::span<const std::byte>) { return ++chunks < 2; };
  Http().Start(std::move(t));
  ASSERT_TRUE(Wait(seen));
  EXPECT_EQ(chunks, 2);
  EXPECT_TRUE(seen.completion->aborted);
  EXPECT_EQ(seen.completion->curlCode, CURLE_WRITE_ERROR);
  EXPECT_FALSE(seen.completion->error.empty());
  EXPECT_EQ(seen.completion->status, 200);
}

TEST_F(HttpClientTest, AHeaderCallbackThatReturnsFalseAbortsBeforeAnyData) {
  Seen seen;
  auto t = Collect(server.Url() + "/blob", seen);
  t.onHeaders = [](const HttpResponseHead& head) { return head.status == 206; };
  Http().Start(std::move(t));
  ASSERT_TRUE(Wait(seen));
  EXPECT_TRUE(seen.completion->aborted);
  EXPECT_TRUE(seen.data.empty());
  EXPECT_EQ(seen.completion->bytesReceived, 0u);
}

TEST_F(HttpClientTest, ManyTransfersAtOnceEachGetTheirOwnBytes) {
  std::vector<std::string> blobs;
  for (unsigned i = 0; i < 24; ++i) blobs.push_back(Blob(1000 + i * 40000, i + 7));
  std::vector<std::unique_ptr<Seen>> seen;
  for (std::size_t i = 0; i < blobs.size(); ++i) {
    const std::string path = "/n/" + std::to_string(i);
    server.On("GET", path, Reply{200, blobs[i], "application/octet-stream"});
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
  ASSERT_TRUE(rig.StepUntil([&] { return arrived.load(); }));
  Http().Cancel(id);
  EXPECT_EQ(Http().ActiveCount(), 0u);
  gate.Release();
  rig.Step(5);
  EXPECT_FALSE(seen.completion.has_value());
  Http().Cancel(id);  // a second cancel is harmless
}

TEST_F(HttpClientTest, ATransferCancelledFromItsOwnDataCallbackStopsWithoutCompletion) {
  Seen seen;
  auto t = Collect(server.Url() + "/blob", seen);
  std::atomic<HttpClient::TransferId> id{0};
  std::atomic<int> chunks{0};
  t.onData = [&](std::span<const std::byte>) {
    while (id == 0) std::this_thread::yield();
    if (++chunks == 1) Http().Cancel(id);
    return true;
  };
  id = Http().Start(std::move(t));
  ASSERT_TRUE(rig.StepUntil([&] { return Http().ActiveCount() == 0; }));
  rig.Step(5);
  EXPECT_EQ(chunks, 1);
  EXPECT_FALSE(seen.completion.has_value());
}

TEST_F(HttpClientTest, AStalledTransferEndsAtTheLowSpeedLimit) {
  Seen seen;
  auto t = Collect(server.Url() + "/slow", seen);
  t.lowSpeedLimit = 1;
  t.lowSpeedTime = 1;
  Http().Start(std::move(t));
  ASSERT_TRUE(Wait(seen));
  EXPECT_EQ(seen.completion->curlCode, CURLE_OPERATION_TIMEDOUT);
  EXPECT_FALSE(seen.completion->error.empty());
}

TEST_F(HttpClientTest, TheEngineEndsPromptlyWithTransfersInFlightAndDropsThem) {
  Seen seen;
  Http().Start(Collect(server.Url() + "/slow", seen));
  ASSERT_TRUE(rig.StepUntil([&] { return arrived.load(); }));
  rig.Restart();  // the old engine's destructor must not wait for the server
  gate.Release();
  rig.Step(5);
  EXPECT_FALSE(seen.completion.has_value());
}

}  // namespace
