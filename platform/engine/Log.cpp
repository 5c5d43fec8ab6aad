#include "platform/engine/Log.h"

#include <cxxabi.h>

#include <algorithm>
#include <iostream>
#include <memory>
#include <ostream>
#include <typeinfo>

namespace platform::engine {

const char* ToString(LogType type) noexcept {
  switch (type) {
    case LogType::Error: return "Error";
    case LogType::Assert: return "Assert";
    case LogType::Warning: return "Warning";
    case LogType::Log: return "Log";
    case LogType::Exception: return "Exception";
  }
  return "Log";
}

namespace {
std::string TypeName(const std::type_info& info) {
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> name(abi::__cxa_demangle(info.name(), nullptr, nullptr, &status), std::free);
  return status == 0 && name ? std::string(name.get()) : std::string(info.name());
}
}  // namespace

Log::Log(std::ostream* out) : out_(out), mainThread_(std::this_thread::get_id()) {}

void Log::SetStream(std::ostream* out) {
  std::lock_guard lock(mutex_);
  out_ = out;
}

void Log::Exception(const std::exception& error) {
  Write(LogType::Exception, TypeName(typeid(error)) + ": " + error.what());
}

void Log::Exception(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    Exception(e);
  } catch (...) {
    Write(LogType::Exception, "unknown exception");
  }
}

void Log::Write(LogType type, std::string_view text, std::string_view stackTrace) {
  const bool onMain = std::this_thread::get_id() == mainThread_;
  std::string t(text), s(stackTrace);
  {
    std::lock_guard lock(mutex_);
    if (out_) {
      *out_ << '[' << ToString(type) << "] " << t << '\n';
      // The stack trace as the subscribers get it, on the lines below (a script error's traceback).
      if (!s.empty()) *out_ << s << (s.back() == '\n' ? "" : "\n");
      out_->flush();
    }
    if (!onMain) pending_.push_back({type, std::move(t), std::move(s)});
  }
  if (onMain) Dispatch(type, t, s);
}

void Log::DispatchPending() {
  std::vector<Pending> pending;
  {
    std::lock_guard lock(mutex_);
    pending.swap(pending_);
  }
  for (auto& p : pending) Dispatch(p.type, p.text, p.stack);
}

void Log::Dispatch(LogType type, const std::string& text, const std::string& stack) {
  // A handler may subscribe or unsubscribe; walk a copy.
  auto handlers = handlers_;
  for (auto& [id, h] : handlers) {
    // A failing subscriber must not reach the writer (the Safe file operations promise never to throw) nor
    // keep the line from the others. Reported on standard error, not in the log, which would call it again.
    std::string failure;
    try {
      h(text, stack, type);
      continue;
    } catch (const std::exception& e) {
      failure = TypeName(typeid(e)) + ": " + e.what();
    } catch (...) {
      failure = "unknown exception";
    }
    if (std::find(failedHandlers_.begin(), failedHandlers_.end(), id) != failedHandlers_.end()) continue;
    failedHandlers_.push_back(id);
    std::cerr << "log: message subscriber " << id << " failed: " << failure
              << " (it stays subscribed; its later failures are not reported)\n";
  }
}

std::uint64_t Log::Subscribe(Handler handler) {
  handlers_.emplace_back(nextId_, std::move(handler));
  return nextId_++;
}

void Log::Unsubscribe(std::uint64_t id) {
  std::erase_if(handlers_, [id](auto& p) { return p.first == id; });
}

}  // namespace platform::engine
