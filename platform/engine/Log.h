// The engine log: plain, warning, error, exception and assert lines, written to a stream (standard error by
// default) with the level first and a line's stack trace, when it has one, on the lines below; and a
// message event that subscribers receive on the main thread.
#pragma once
#include <cstdint>
#include <exception>
#include <functional>
#include <iosfwd>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace platform::engine {

// The engine's log types, in its encoding.
enum class LogType { Error = 0, Assert = 1, Warning = 2, Log = 3, Exception = 4 };
const char* ToString(LogType type) noexcept;

class Log {
 public:
  using Handler = std::function<void(const std::string& text, const std::string& stackTrace, LogType type)>;

  explicit Log(std::ostream* out);

  void Plain(std::string_view text) { Write(LogType::Log, text); }
  void Warning(std::string_view text) { Write(LogType::Warning, text); }
  void Error(std::string_view text) { Write(LogType::Error, text); }
  void Assert(std::string_view text) { Write(LogType::Assert, text); }
  // An exception line: the error's type and message.
  void Exception(std::exception_ptr error);
  void Exception(const std::exception& error);

  // Writes one line. Any thread; subscribers hear of it on the main thread (at once when called there,
  // otherwise at the start of the next frame).
  void Write(LogType type, std::string_view text, std::string_view stackTrace = {});

  // Subscribes to the message event; the returned id unsubscribes. A subscriber that raises an error is
  // skipped for that line: the error reaches neither the writer nor the other subscribers, and its first
  // one is reported on standard error.
  std::uint64_t Subscribe(Handler handler);
  void Unsubscribe(std::uint64_t id);

  // Where lines are written; null writes nowhere.
  void SetStream(std::ostream* out);

  // Main thread: delivers the events of lines written on other threads.
  void DispatchPending();

 private:
  struct Pending {
    LogType type;
    std::string text;
    std::string stack;
  };
  void Dispatch(LogType type, const std::string& text, const std::string& stack);

  std::mutex mutex_;  // guards out_ and pending_, which worker threads touch
  std::ostream* out_;
  std::vector<Pending> pending_;
  std::vector<std::pair<std::uint64_t, Handler>> handlers_;
  std::vector<std::uint64_t> failedHandlers_;  // subscribers whose failure has been reported
  std::uint64_t nextId_ = 1;
  std::thread::id mainThread_;
};

}  // namespace platform::engine
