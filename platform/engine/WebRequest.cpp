/*
 * Encodes form fields and carries one HTTP exchange from Begin to Complete. Begin gives the
 * transfer callbacks that hold a pointer to this request: the header and data callbacks gather the
 * body under its limit, and Complete turns the outcome into a result and wakes whoever waits. A
 * callback that refuses the body leaves a flag, by which Complete tells an overlong body from
 * other failures.
 */
#include "platform/engine/WebRequest.h"

#include <curl/curl.h>

#include "platform/engine/Engine.h"

namespace platform::engine {

std::string UrlEncode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  // Unsigned, so that a byte from 0x80 up shifts to a digit index of 8 to 15, not a negative one:
  // 0xE9 becomes %E9.
  for (unsigned char c : text) {
    const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                            c == '-' || c == '.' || c == '_' || c == '~';
    if (unreserved) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    }
  }
  return out;
}

std::string WebForm::Encode() const {
  std::string out;
  for (auto& [name, value] : fields_) {
    // Empty only before the first field, since even a field with no name and no value adds "=".
    if (!out.empty()) out += '&';
    out += UrlEncode(name);
    out += '=';
    out += UrlEncode(value);
  }
  return out;
}

WebRequest::WebRequest(std::string method, std::string url, std::string body)
    : method_(std::move(method)), url_(std::move(url)), requestBody_(std::move(body)) {
  Engine* engine = Engine::TryCurrent();
  const WebRequestLimits limits = engine ? engine->Http().webRequestLimits : WebRequestLimits{};
  connectTimeout = limits.connectTimeout;
  stallTimeout = limits.stallTimeout;
  maxBodyBytes = limits.maxBodyBytes;
}

WebRequest WebRequest::Get(std::string url) { return WebRequest("GET", std::move(url), {}); }

WebRequest WebRequest::Post(std::string url, const WebForm& form) {
  return WebRequest("POST", std::move(url), form.Encode());
}

WebRequest::~WebRequest() {
  // Only the engine that carries the transfer can cancel it; once it has ended, its workers are gone.
  if (engine_ && !IsDone() && Engine::TryCurrent() == engine_) engine_->Http().Cancel(transfer_);
}

void WebRequest::Begin() {
  // engine_ also marks the request as started, so a second call changes nothing.
  if (!engine_) {
    engine_ = &Engine::Current();
    HttpTransfer t;
    t.url = url_;
    t.method = method_;
    t.body = requestBody_;
    if (method_ == "POST") t.headers.push_back("Content-Type: application/x-www-form-urlencoded");
    t.timeout = timeout;
    t.connectTimeout = connectTimeout;
    t.stallTimeout = stallTimeout;
    t.onHeaders = [this](const HttpResponseHead& head) {
      // A length of zero or less passes here; the data callback then enforces the limit on the
      // bytes that arrive.
      if (head.contentLength > 0 && static_cast<std::uint64_t>(head.contentLength) > maxBodyBytes) {
        tooLong_ = true;
        return false;
      }
      if (head.contentLength > 0) body_.reserve(static_cast<std::size_t>(head.contentLength));
      return true;
    };
    t.onData = [this](std::span<const std::byte> bytes) {
      // Compares with the room left, so no sum can overflow: with a limit of 10 and 8 bytes held,
      // 3 more are refused. The subtraction relies on the limit not being lowered below the bytes
      // already held.
      if (bytes.size() > maxBodyBytes - body_.size()) {
        tooLong_ = true;
        return false;
      }
      body_.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
      return true;
    };
    t.onComplete = [this](const HttpCompletion& c) { Complete(c); };
    transfer_ = engine_->Http().Start(std::move(t));
  }
}

void WebRequest::OnCompleted(std::function<void()> callback) {
  if (IsDone()) {
    callback();
  } else {
    callbacks_.push_back(std::move(callback));
  }
}

// The result is set before the callbacks run, so a callback that registers another through
// OnCompleted has it called at once.
void WebRequest::Complete(const HttpCompletion& c) {
  responseCode_ = c.status;
  // Tested first, so that a refused body reports the limit whatever curl code or status comes with
  // it.
  if (tooLong_) {
    result_ = WebRequestResult::DataProcessingError;
    error_ = "the response body is longer than the limit of " + std::to_string(maxBodyBytes) + " bytes";
    // Swapping with an empty string gives the storage back; clear() could keep the capacity.
    std::string().swap(body_);
  } else if (c.curlCode != CURLE_OK) {
    const bool dataFault = c.curlCode == CURLE_WRITE_ERROR || c.curlCode == CURLE_BAD_CONTENT_ENCODING ||
                           c.curlCode == CURLE_OUT_OF_MEMORY;
    result_ = dataFault ? WebRequestResult::DataProcessingError : WebRequestResult::ConnectionError;
    error_ = c.error;
  } else if (c.status >= 400) {
    result_ = WebRequestResult::ProtocolError;
    // Status 404 with the reason "Not Found" reads "HTTP 404 Not Found"; without a reason, no
    // trailing blank is left.
    error_ = "HTTP " + std::to_string(c.status) + (c.reason.empty() ? "" : " " + c.reason);
  } else {
    result_ = WebRequestResult::Success;
  }
  // A callback may resume a task that destroys this request: nothing of it is touched after the first.
  auto callbacks = std::move(callbacks_);
  for (auto& cb : callbacks) cb();
}

}  // namespace platform::engine
