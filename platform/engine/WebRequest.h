// The engine's web request: a GET or a form POST whose whole response is kept, awaited by tasks with
// `co_await request.Send()`. It runs on the engine's HTTP transfer engine; the completion, and with it the
// awaiting task, resumes on the main thread in the network phase of a frame. Every request is bounded: a
// connect time-out, a stall time-out and a body limit, by default the engine's (WebRequestLimits in
// HttpClient.h: 15 s, 30 s without a byte, 1 MiB).
//
//   WebForm form;
//   form.AddField("version", "1.0");
//   auto request = WebRequest::Post(url, form);
//   co_await request.Send();
//   if (request.Result() != WebRequestResult::Success) log.Error(request.Error());
#pragma once
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/tasks/Awaiters.h"

namespace platform::engine {

class Engine;
struct HttpCompletion;

enum class WebRequestResult { InProgress, Success, ConnectionError, ProtocolError, DataProcessingError };

// An ordered list of form fields, sent as application/x-www-form-urlencoded.
class WebForm {
 public:
  void AddField(std::string name, std::string value) { fields_.emplace_back(std::move(name), std::move(value)); }
  const std::vector<std::pair<std::string, std::string>>& Fields() const noexcept { return fields_; }
  // The fields in order, "name=value" joined with "&"; every byte outside A-Z a-z 0-9 - . _ ~ is
  // percent-encoded (a blank as %20), so a value never adds a field and decodes the same under any decoder.
  std::string Encode() const;

 private:
  std::vector<std::pair<std::string, std::string>> fields_;
};

// Percent-encodes every byte outside A-Z a-z 0-9 - . _ ~ (upper-case hexadecimal digits).
std::string UrlEncode(std::string_view text);

class WebRequest {
 public:
  static WebRequest Get(std::string url);
  static WebRequest Post(std::string url, const WebForm& form);

  // Not movable: a request in flight is written to by its transfer.
  WebRequest(const WebRequest&) = delete;
  WebRequest& operator=(const WebRequest&) = delete;
  // A request still in flight is cancelled: nothing of it runs afterwards. A request does not outlive its engine.
  ~WebRequest();

  // Seconds for the whole exchange; 0 (the default): no limit. Set before Send.
  int timeout = 0;
  // The bounds below start as the engine's (Engine::Http().webRequestLimits); set before Send.
  // Seconds to connect (0: libcurl's own, 300 s), and seconds in which no byte arrives (0: none); either
  // ends the request with a ConnectionError.
  double connectTimeout = 0;
  double stallTimeout = 0;
  // A longer response body fails the request (DataProcessingError, the limit named in Error()) and none of
  // it is kept.
  std::uint64_t maxBodyBytes = 0;

  // Starts the request on the running engine (once; later calls only return the awaiter) and returns an
  // awaiter that goes on when it has completed. Main thread.
  auto Send();

  // Completion, for the task library's Until: done once a result other than InProgress is in.
  bool IsDone() const noexcept { return result_ != WebRequestResult::InProgress; }
  // Runs `callback` on the main thread when the request completes; at once when it already has.
  void OnCompleted(std::function<void()> callback);

  // After completion. An HTTP error status (400 and above) is a ProtocolError with the body kept.
  WebRequestResult Result() const noexcept { return result_; }
  const std::string& Error() const noexcept { return error_; }
  const std::string& Url() const noexcept { return url_; }
  const std::string& Method() const noexcept { return method_; }
  long ResponseCode() const noexcept { return responseCode_; }
  const std::string& Text() const noexcept { return body_; }
  std::span<const std::uint8_t> Data() const noexcept {
    return {reinterpret_cast<const std::uint8_t*>(body_.data()), body_.size()};
  }

 private:
  WebRequest(std::string method, std::string url, std::string body);
  void Begin();
  void Complete(const HttpCompletion& completion);

  std::string method_;
  std::string url_;
  std::string requestBody_;
  Engine* engine_ = nullptr;
  std::uint64_t transfer_ = 0;
  WebRequestResult result_ = WebRequestResult::InProgress;
  std::string error_;
  long responseCode_ = 0;
  std::string body_;  // written by the worker while in flight
  bool tooLong_ = false;  // likewise
  std::vector<std::function<void()>> callbacks_;
};

inline auto WebRequest::Send() {
  Begin();
  return tasks::Until(*this);
}

}  // namespace platform::engine
