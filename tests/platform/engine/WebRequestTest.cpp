// Web requests against real loopback servers: bodies, forms as the server decodes them, failures by kind,
// time-outs, and completion on the main thread inside a frame.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <future>
#include <thread>

#include "platform/engine/Engine.h"
#include "platform/engine/WebRequest.h"
#include "platform/tasks/Task.h"
#include "support/EngineRig.h"
#include "support/LoopbackServer.h"

#include <httplib.h>

using namespace platform::engine;
using namespace platform::tasks;
using testing_support::EngineRig;
using testing_support::Gate;
using testing_support::LoopbackServer;
using testing_support::ReceivedRequest;
using testing_support::Reply;

namespace {

// A copy of what the request showed at the moment it resumed its waiter. The starting values,
// InProgress and frame -1, remain if that never happened.
struct Outcome {
  bool done = false;
  WebRequestResult result = WebRequestResult::InProgress;
  std::string error;
  long code = 0;
  std::string text;
  std::size_t bytes = 0;
  std::thread::id thread;
  std::int64_t frame = -1;
};

// A coroutine that holds both arguments by reference, so the request and the outcome must live
// until it has finished. Everything after the co_await runs wherever the request resumes it, which
// is how the thread and the frame get recorded.
Task<void> Run(WebRequest& request, Outcome& out) {
  co_await request.Send();
  out.done = true;
  out.result = request.Result();
  out.error = request.Error();
  out.code = request.ResponseCode();
  out.text = request.Text();
  out.bytes = request.Data().size();
  out.thread = std::this_thread::get_id();
  out.frame = Engine::Current().GetTime().FrameCount();
}

// Runs frames until Run has finished. A request that never ends is recorded as a failure but does
// not stop the test; the caller then gets an outcome still marked InProgress.
Outcome Fetch(EngineRig& rig, WebRequest& request) {
  Outcome out;
  auto task = Run(request, out);
  EXPECT_TRUE(rig.StepUntil([&] { return out.done; })) << request.Url();
  return out;
}

TEST(WebRequestTest, GetKeepsTheBodyAsTextAndBytesAndCompletesOnTheMainThreadInAFrame) {
  LoopbackServer server;
  server.On("GET", "/version.txt", Reply{200, "17"});
  EngineRig rig;
  auto request = WebRequest::Get(server.Url() + "/version.txt");
  auto out = Fetch(rig, request);
  EXPECT_EQ(out.result, WebRequestResult::Success);
  EXPECT_EQ(out.code, 200);
  EXPECT_EQ(out.text, "17");
  EXPECT_EQ(out.bytes, 2u);
  EXPECT_TRUE(out.error.empty());
  EXPECT_EQ(out.thread, std::this_thread::get_id());
  EXPECT_EQ(out.frame, rig.Engine().GetTime().FrameCount());  // resumed inside the last frame run
}

TEST(WebRequestTest, PostSendsTheFormInOrderAndEveryValueDecodesBackWhole) {
  // The values hold the characters that have a meaning in a form body or a URL, along with a
  // blank, a line break, text outside ASCII and an empty value.
  const std::vector<std::pair<std::string, std::string>> fields = {
      {"pfid", "a&b=c"},         {"chid", "x y+z"},  {"version", "1.0.3"}, {"resversion", "1"},
      {"gameVersion", "中文·版本"}, {"empty", ""},       {"percent", "100%"},  {"line", "a\nb;c/d?e#f"},
  };
  LoopbackServer server;
  server.On("POST", "/check_version", Reply{200, R"({"url":"x"})", "application/json"});
  EngineRig rig;
  WebForm form;
  for (auto& [k, v] : fields) form.AddField(k, v);
  auto request = WebRequest::Post(server.Url() + "/check_version", form);
  auto out = Fetch(rig, request);
  ASSERT_EQ(out.result, WebRequestResult::Success) << out.error;
  EXPECT_EQ(out.text, R"({"url":"x"})");
  ASSERT_EQ(server.Requests().size(), 1u);
  EXPECT_EQ(server.Requests()[0].contentType, "application/x-www-form-urlencoded");
  const std::string body = server.Requests()[0].body;

  // Split the raw body the way a form decoder does: one field per "&", name and value at the first "=".
  std::vector<std::pair<std::string, std::string>> received;
  // Splitting comes before decoding, so a separator inside a value must have been escaped: "a&b=c"
  // has to travel as a%26b%3Dc to stay one field.
  httplib::detail::split(body.data(), body.data() + body.size(), '&', [&](const char* b, const char* e) {
    std::string field(b, e);
    auto eq = field.find('=');
    ASSERT_NE(eq, std::string::npos) << field;
    // With true, decode_url also turns '+' into a blank, so a blank sent as '+' would pass this
    // comparison. The search for '+' in the raw body below is what rules that out.
    received.emplace_back(httplib::detail::decode_url(field.substr(0, eq), true),
                          httplib::detail::decode_url(field.substr(eq + 1), true));
  });
  EXPECT_EQ(received, fields);
  EXPECT_EQ(body.find(' '), std::string::npos);
  EXPECT_EQ(body.find('+'), std::string::npos);  // a blank is %20, so '+'-blind decoders agree
}

TEST(WebRequestTest, HttpErrorStatusesAreProtocolErrorsWithTheStatusAndBody) {
  LoopbackServer server;
  EngineRig rig;
  for (int status : {404, 500, 503}) {
    const std::string path = "/status/" + std::to_string(status);
    // Each status gets its own path on the same server. The body of an error answer must still be
    // readable, next to an error text that contains the status number.
    server.On("GET", path, Reply{status, "oops"});
    auto request = WebRequest::Get(server.Url() + path);
    auto out = Fetch(rig, request);
    EXPECT_EQ(out.result, WebRequestResult::ProtocolError) << status;
    EXPECT_EQ(out.code, status);
    EXPECT_NE(out.error.find(std::to_string(status)), std::string::npos) << out.error;
    EXPECT_EQ(out.text, "oops");
  }
}

TEST(WebRequestTest, ARefusedConnectionIsAConnectionErrorWithATextAndNoStatus) {
  EngineRig rig;
  // Nothing listens on this port, so the connection is refused before there is any head, and the
  // code stays 0.
  auto request = WebRequest::Get("http://127.0.0.1:" + std::to_string(testing_support::UnusedLoopbackPort()) + "/x");
  auto out = Fetch(rig, request);
  EXPECT_EQ(out.result, WebRequestResult::ConnectionError);
  EXPECT_EQ(out.code, 0);
  EXPECT_FALSE(out.error.empty());
}

TEST(WebRequestTest, AddressesOtherThanHttpAreRefused) {
  EngineRig rig;
  // libcurl can read file addresses where its build includes them, so the refusal has to come
  // before any content is taken; the empty text checks that.
  auto request = WebRequest::Get("file:///etc/passwd");
  auto out = Fetch(rig, request);
  EXPECT_EQ(out.result, WebRequestResult::ConnectionError);
  EXPECT_TRUE(out.text.empty());
}

TEST(WebRequestTest, ATimeOutEndsARequestToAServerThatDoesNotAnswer) {
  // Declared before the server, so it is destroyed after the handlers that wait on it.
  Gate gate;
  LoopbackServer server;
  server.On("GET", "/slow", [&](const ReceivedRequest&) {
    gate.opened.wait();
    return Reply{200, "late"};
  });
  EngineRig rig;
  auto request = WebRequest::Get(server.Url() + "/slow");
  request.timeout = 1;
  auto out = Fetch(rig, request);
  // Opened as soon as the outcome is in, so that the blocked handler can return before the server
  // is destroyed.
  gate.Release();
  EXPECT_EQ(out.result, WebRequestResult::ConnectionError);
  EXPECT_FALSE(out.error.empty());
  EXPECT_TRUE(out.text.empty());
}

// One answer and whether its body may be kept; kept also selects which set of checks applies.
struct BodyCase {
  const char* name;
  Reply reply;
  std::uint64_t limit;  // 0: the engine's default
  bool kept;
};

TEST(WebRequestTest, ABodyBeyondTheLimitFailsTheRequestNamingTheLimitAndKeepsNothing) {
  // 65536 bytes, so sixteen of these make exactly the default limit of 1048576 and the next one
  // goes beyond it.
  const std::string chunk(64 * 1024, 'x');
  const BodyCase cases[] = {
      {"an announced length over the default", Reply{200, std::string((1 << 20) + 1, 'x')}, 0, false},
      {"an endless body", Reply{200, chunk, "text/plain", {}, true}, 0, false},
      {"an endless error page", Reply{500, chunk, "text/html", {}, true}, 0, false},
      {"one byte over a limit set", Reply{200, std::string(1001, 'x')}, 1000, false},
      {"an endless body against a limit set", Reply{200, "abc", "text/plain", {}, true}, 1000, false},
      {"the limit exactly", Reply{200, std::string(1000, 'x')}, 1000, true},
      {"the default exactly", Reply{200, std::string(1 << 20, 'x')}, 0, true},
  };
  LoopbackServer server;
  EngineRig rig;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Registers the same path again in every round, so the newest reply has to replace the one
    // before.
    server.On("GET", "/body", c.reply);
    auto request = WebRequest::Get(server.Url() + "/body");
    // A limit of 0 in the table leaves the request's own default untouched.
    if (c.limit) request.maxBodyBytes = c.limit;
    auto out = Fetch(rig, request);
    const std::string limit = std::to_string(c.limit ? c.limit : 1 << 20);
    if (c.kept) {
      EXPECT_EQ(out.result, WebRequestResult::Success) << out.error;
      EXPECT_EQ(out.text, c.reply.body);
    } else {
      // This also holds for the error page with status 500: the overlong body takes precedence
      // over the protocol error.
      EXPECT_EQ(out.result, WebRequestResult::DataProcessingError);
      EXPECT_EQ(out.error, "the response body is longer than the limit of " + limit + " bytes");
      // Bytes that had arrived before the limit was passed are dropped too.
      EXPECT_EQ(out.bytes, 0u);
    }
  }
}

TEST(WebRequestTest, AServerThatAcceptsAndStaysSilentFailsTheRequestAtTheStallTime) {
  Gate gate;
  LoopbackServer server;
  for (const char* method : {"GET", "POST"}) {
    server.On(method, "/silent", [opened = gate.opened](const ReceivedRequest&) {
      opened.wait();
      return Reply{200, "late"};
    });
  }
  EngineRig rig;
  // Made before the limits are changed, to show that a request has both time limits without any
  // set-up.
  const auto bounded = WebRequest::Get(server.Url() + "/silent");
  EXPECT_GT(bounded.connectTimeout, 0);
  EXPECT_GT(bounded.stallTimeout, 0);
  rig.Engine().Http().webRequestLimits.stallTimeout = 0.2;  // requests made from now on take it
  for (bool post : {false, true}) {
    SCOPED_TRACE(post ? "POST" : "GET");
    auto request = post ? WebRequest::Post(server.Url() + "/silent", WebForm()) : WebRequest::Get(server.Url() + "/silent");
    // The limits are taken when the request is made, so it is the engine's value at that moment
    // that counts.
    EXPECT_EQ(request.stallTimeout, 0.2);
    auto out = Fetch(rig, request);
    EXPECT_EQ(out.result, WebRequestResult::ConnectionError);
    EXPECT_EQ(out.error, "no byte received in 0.2 s");
    EXPECT_EQ(out.code, 0);
  }
  // The handlers of both rounds may still be waiting, and the server is destroyed after this line.
  // Nothing above returns early from the test, so the gate does get opened.
  gate.Release();
}

// A loopback port whose accept queue is full: the kernel drops a new connection's handshake, so it hangs.
class FullListener {
 public:
  // The zeroed address asks for port 0, so the kernel picks a free one and getsockname reads it
  // back.
  FullListener() {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof addr;
    EXPECT_EQ(::bind(listening_, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    // With a backlog of 0, Linux still queues one finished connection. Nobody calls accept, so the
    // filler below keeps that place for the object's lifetime.
    EXPECT_EQ(::listen(listening_, 0), 0);
    EXPECT_EQ(::getsockname(listening_, reinterpret_cast<sockaddr*>(&addr), &length), 0);
    port_ = ntohs(addr.sin_port);
    // Returns although nothing accepts, because the kernel completes the handshake by itself.
    EXPECT_EQ(::connect(filler_, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);  // the one queued
  }
  ~FullListener() {
    ::close(filler_);
    ::close(listening_);
  }
  int Port() const noexcept { return port_; }

 private:
  int listening_ = ::socket(AF_INET, SOCK_STREAM, 0);
  int filler_ = ::socket(AF_INET, SOCK_STREAM, 0);
  int port_ = 0;
};

TEST(WebRequestTest, AHostThatDoesNotTakeTheConnectionFailsAtTheConnectTimeOut) {
  FullListener full;
  EngineRig rig;
  auto request = WebRequest::Get("http://127.0.0.1:" + std::to_string(full.Port()) + "/x");
  request.connectTimeout = 0.2;
  // With the stall limit off, a failure within the test's wait has to come from the connect
  // time-out.
  request.stallTimeout = 0;  // the connect time-out alone
  auto out = Fetch(rig, request);
  EXPECT_EQ(out.result, WebRequestResult::ConnectionError);
  EXPECT_FALSE(out.error.empty());
  EXPECT_EQ(out.code, 0);
}

TEST(WebRequestTest, ARequestDestroyedInFlightIsCancelledAndNeverCompletes) {
  Gate gate;
  LoopbackServer server;
  // Atomic because the handler's thread sets it while the main thread polls it.
  std::atomic<bool> arrived{false};
  server.On("GET", "/slow", [&](const ReceivedRequest&) {
    arrived = true;
    gate.opened.wait();
    return Reply{200, "late"};
  });
  EngineRig rig;
  bool completed = false;
  {
    auto request = WebRequest::Get(server.Url() + "/slow");
    request.Send();
    // Added after Send but before any frame has run. As completions are delivered within frames,
    // it cannot come too late.
    request.OnCompleted([&] { completed = true; });
    ASSERT_TRUE(rig.StepUntil([&] { return arrived.load(); }));
  }
  // The request went out of scope just above, and its destructor alone must have removed the
  // transfer, without a further frame.
  EXPECT_EQ(rig.Engine().Http().ActiveCount(), 0u);
  gate.Release();
  // Gives the late answer time to arrive. The flag is declared outside the inner block, so a
  // callback that ran by mistake would still write to a live variable and be noticed.
  rig.Step(5);
  EXPECT_FALSE(completed);
}

}  // namespace
