// Awaitable tasks as C++20 coroutines. A task starts at once: everything up to its first suspension runs
// inside the call that creates it. Awaiting a finished task goes on without suspending. A task that is
// dropped or forgotten before it ends keeps running, held by the current scheduler, which destroys it if
// it has not ended when the scheduler ends; a failure nobody observes goes to the scheduler's sink.
#pragma once
#include <cassert>
#include <coroutine>
#include <exception>
#include <optional>
#include <utility>

#include "platform/tasks/Scheduler.h"

namespace platform::tasks {

template <class T = void>
class Task;

namespace detail {

struct PromiseBase {
  std::exception_ptr error;
  std::coroutine_handle<> continuation;
  bool detached = false;  // the Task object is gone: the frame frees itself at the end
  bool observed = false;  // someone took the result (or the failure)
  Scheduler* holder = nullptr;  // holds the detached frame until it ends

  std::suspend_never initial_suspend() noexcept { return {}; }
  void unhandled_exception() noexcept { error = std::current_exception(); }

  static void ReportIfUnobserved(const PromiseBase& p) {
    if (p.error && !p.observed) {
      if (auto* s = Scheduler::TryCurrent()) {
        s->ReportUnobserved(p.error);
      } else {
        Scheduler{}.ReportUnobserved(p.error);
      }
    }
  }

  template <class Promise>
  struct FinalAwaiter {
    bool await_ready() noexcept { return false; }
    std::coroutine_handle<> await_suspend(std::coroutine_handle<Promise> h) noexcept {
      auto& p = h.promise();
      if (p.continuation) return p.continuation;
      if (p.detached) {
        ReportIfUnobserved(p);
        if (p.holder) p.holder->Release(h);
        h.destroy();
      }
      return std::noop_coroutine();
    }
    void await_resume() noexcept {}
  };
};

template <class T>
struct Promise : PromiseBase {
  std::optional<T> value;
  Task<T> get_return_object();
  FinalAwaiter<Promise> final_suspend() noexcept { return {}; }
  template <class U>
  void return_value(U&& v) {
    value.emplace(std::forward<U>(v));
  }
};

template <>
struct Promise<void> : PromiseBase {
  Task<void> get_return_object();
  FinalAwaiter<Promise> final_suspend() noexcept { return {}; }
  void return_void() noexcept {}
};

}  // namespace detail

template <class T>
class [[nodiscard]] Task {
 public:
  using promise_type = detail::Promise<T>;
  using Handle = std::coroutine_handle<promise_type>;

  Task() = default;
  explicit Task(Handle h) : handle_(h) {}
  Task(Task&& other) noexcept : handle_(std::exchange(other.handle_, {})) {}
  Task& operator=(Task&& other) noexcept {
    if (this != &other) {
      Release();
      handle_ = std::exchange(other.handle_, {});
    }
    return *this;
  }
  ~Task() { Release(); }

  bool Valid() const noexcept { return static_cast<bool>(handle_); }
  [[nodiscard]] bool IsDone() const noexcept { return handle_ && handle_.done(); }
  [[nodiscard]] bool IsFaulted() const noexcept { return IsDone() && handle_.promise().error; }

  // The result of a finished task; rethrows its failure. Asserts that the task has finished.
  decltype(auto) Result() {
    assert(IsDone() && "Result() of a task that has not finished; await it instead");
    auto& p = handle_.promise();
    p.observed = true;
    if (p.error) std::rethrow_exception(p.error);
    if constexpr (!std::is_void_v<T>) return (*p.value);
  }

  auto operator co_await() && noexcept { return Awaiter(handle_); }
  auto operator co_await() & noexcept { return Awaiter(handle_); }

 private:
  struct Awaiter {
    explicit Awaiter(Handle awaited) noexcept : h(awaited) {}
    Awaiter(const Awaiter&) = delete;
    Awaiter& operator=(const Awaiter&) = delete;
    // Gone before the task ended: the awaiting frame is being destroyed (the scheduler's end), so the task
    // must not resume it when it ends.
    ~Awaiter() {
      if (!h.done()) h.promise().continuation = {};
    }
    Handle h;
    bool await_ready() const noexcept { return h.done(); }
    void await_suspend(std::coroutine_handle<> cont) noexcept { h.promise().continuation = cont; }
    T await_resume() {
      auto& p = h.promise();
      p.observed = true;
      if (p.error) std::rethrow_exception(p.error);
      if constexpr (!std::is_void_v<T>) return std::move(*p.value);
    }
  };

  void Release() noexcept {
    if (!handle_) return;
    if (handle_.done()) {
      promise_type::ReportIfUnobserved(handle_.promise());
      handle_.destroy();
    } else {
      auto& p = handle_.promise();
      p.detached = true;
      if (auto* s = Scheduler::TryCurrent()) {
        s->Hold(handle_);
        p.holder = s;
      }
    }
    handle_ = {};
  }

  Handle handle_;
};

namespace detail {
template <class T>
Task<T> Promise<T>::get_return_object() {
  return Task<T>(std::coroutine_handle<Promise<T>>::from_promise(*this));
}
inline Task<void> Promise<void>::get_return_object() {
  return Task<void>(std::coroutine_handle<Promise<void>>::from_promise(*this));
}
}  // namespace detail

// Fire-and-forget: the task runs on, held by the current scheduler; a failure is reported as unobserved.
template <class T>
void Forget(Task<T> task) {
  (void)std::move(task);
}

}  // namespace platform::tasks
