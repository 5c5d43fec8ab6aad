// Frame-stepped routines: a coroutine that yields what it waits for, stepped once per frame.
//   co_yield nullptr;        goes on next frame
//   co_yield operation;      goes on once operation.IsDone() (or operation->IsDone()) is true
#pragma once
#include <coroutine>
#include <exception>
#include <functional>
#include <type_traits>
#include <utility>

namespace platform::tasks {

namespace detail {
template <class Op>
concept HasIsDone = requires(const Op& op) {
  { op.IsDone() } -> std::convertible_to<bool>;
};
template <class Op>
concept PointsToIsDone = requires(const Op& op) {
  { op->IsDone() } -> std::convertible_to<bool>;
};
}  // namespace detail

class [[nodiscard]] Routine {
 public:
  struct promise_type {
    std::function<bool()> waitDone;  // empty: go on next frame
    std::exception_ptr error;

    Routine get_return_object() { return Routine(std::coroutine_handle<promise_type>::from_promise(*this)); }
    std::suspend_always initial_suspend() noexcept { return {}; }
    std::suspend_always final_suspend() noexcept { return {}; }
    void return_void() noexcept {}
    void unhandled_exception() noexcept { error = std::current_exception(); }

    std::suspend_always yield_value(std::nullptr_t) noexcept {
      waitDone = nullptr;
      return {};
    }
    // The operation is kept (copied) until it is done, so a shared handle stays alive while waited on.
    template <class Op>
      requires detail::HasIsDone<std::remove_cvref_t<Op>> || detail::PointsToIsDone<std::remove_cvref_t<Op>>
    std::suspend_always yield_value(Op&& op) {
      using O = std::remove_cvref_t<Op>;
      if constexpr (detail::HasIsDone<O> && std::is_copy_constructible_v<O>) {
        waitDone = [o = O(std::forward<Op>(op))] { return o.IsDone(); };
      } else if constexpr (detail::HasIsDone<O>) {
        static_assert(std::is_lvalue_reference_v<Op>, "yield a non-copyable operation by reference; it must outlive the wait");
        auto* p = &op;
        waitDone = [p] { return p->IsDone(); };
      } else {
        waitDone = [o = O(std::forward<Op>(op))] { return o->IsDone(); };
      }
      return {};
    }
  };

  Routine() = default;
  Routine(Routine&& other) noexcept : handle_(std::exchange(other.handle_, {})) {}
  Routine& operator=(Routine&& other) noexcept {
    if (this != &other) {
      Reset();
      handle_ = std::exchange(other.handle_, {});
    }
    return *this;
  }
  ~Routine() { Reset(); }

  bool Valid() const noexcept { return static_cast<bool>(handle_); }
  bool Done() const noexcept { return !handle_ || handle_.done(); }
  // True when the step yielded an operation that is not done yet.
  bool Waiting() const { return handle_ && handle_.promise().waitDone && !handle_.promise().waitDone(); }
  // True when the step yielded an operation that is done now (not for a step that yielded nullptr).
  bool WaitOver() const {
    return handle_ && !handle_.done() && handle_.promise().waitDone && handle_.promise().waitDone();
  }
  // Runs one step; rethrows a failure of that step.
  void Step() {
    auto& p = handle_.promise();
    p.waitDone = nullptr;
    handle_.resume();
    if (p.error) std::rethrow_exception(std::exchange(p.error, nullptr));
  }

 private:
  explicit Routine(std::coroutine_handle<promise_type> h) : handle_(h) {}
  void Reset() noexcept {
    if (handle_) handle_.destroy();
    handle_ = {};
  }
  std::coroutine_handle<promise_type> handle_;
};

}  // namespace platform::tasks
