// Web requests against real loopback servers: bodies, forms as the server decodes them, failures by kind,
// time-outs, and completion on the main thread inside a frame.
#include <gtest/gtest.h>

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
using testing_support::LoopbackServer;
using testing_support::ReceivedRequest;
using testing_support::Reply;

namespace {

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

Outcome Fetch(EngineRig& rig, WebRequest& request) {
  Outcome out;
  auto task = Run(request, out);
  EXPECT_TRUE(rig.StepUntil([&] { return out.done; })) << request.Url();
  return out;
}

// Holds a handler until the test lets it go, so a slow server needs no sleep and stops promptly.
struct Gate {
  std::promise<void> open;
  std::shared_future<void> opened = open.get_future().share();
  ~Gate() { Release(); }
  void Release() {
    if (!released.exchange(true)) open.set_value();
  }
  std::atomic<bool> released{false};
};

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
  httplib::detail::split(body.data(), body.data() + body.size(), '&', [&](const char* b, const char* e) {
    std::string field(b, e);
    auto eq = field.find('=');
    ASSERT_NE(eq, std::string::npos) << field;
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
  auto request = WebRequest::Get("http://127.0.0.1:" + std::to_string(testing_support::UnusedLoopbackPort()) + "/x");
  auto out = Fetch(rig, request);
  EXPECT_EQ(out.result, WebRequestResult::ConnectionError);
  EXPECT_EQ(out.code, 0);
  EXPECT_FALSE(out.error.empty());
}

TEST(WebRequestTest, AddressesOtherThanHttpAreRefused) {
  EngineRig rig;
  auto request = WebRequest::Get("file:///etc/passwd");
  auto out = Fetch(rig, request);
  EXPECT_EQ(out.result, WebRequestResult::ConnectionError);
  EXPECT_TRUE(out.text.empty());
}

TEST(WebRequestTest, ATimeOutEndsARequestToAServerThatDoesNotAnswer) {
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
  gate.Release();
  EXPECT_EQ(out.result, WebRequestResult::ConnectionError);
  EXPECT_FALSE(out.error.empty());
  EXPECT_TRUE(out.text.empty());
}

TEST(WebRequestTest, ARequestDestroyedInFlightIsCancelledAndNeverCompletes) {
  Gate gate;
  LoopbackServer server;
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
    request.OnCompleted([&] { completed = true; });
    ASSERT_TRUE(rig.StepUntil([&] { return arrived.load(); }));
  }
  EXPECT_EQ(rig.Engine().Http().ActiveCount(), 0u);
  gate.Release();
  rig.Step(5);
  EXPECT_FALSE(completed);
}

}  // namespace
