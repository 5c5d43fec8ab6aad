// The named suspension points of the task library: delays, the next frame, anything with a completion,
// and a routine awaited as a task.
//
// Compiler note (g++ 12): `co_await Aggregate{...}` destroys a brace-initialised temporary awaiter twice when
// it has a member with a destructor. Awaiters with such members get a constructor, or come from a function.
#pragma once
#include <concepts>
#include <coroutine>
#include <functional>
#include <memory>

#include "platform/tasks/Routine.h"
#include "platform/tasks/Scheduler.h"
#include "platform/tasks/Task.h"

namespace platform::tasks {

// Waits `seconds` of scaled frame time; a time scale of 0 holds it. Resumes in a later frame.
struct Delay {
  double seconds;
  bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<> h) const {
    auto& s = Scheduler::Current();
    s.ResumeAt(s.ScaledTime() + seconds, h);
  }
  void await_resume() const noexcept {}
};

// Resumes in the next frame.
struct NextFrame {
  bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<> h) const { Scheduler::Current().ResumeNextFrame(h); }
  void await_resume() const noexcept {}
};

// Anything with a done flag and a completion subscription that runs on the main thread.
template <class T>
concept Completable = requires(T& t, std::function<void()> f) {
  { t.IsDone() } -> std::convertible_to<bool>;
  t.OnCompleted(std::move(f));
};

namespace detail {
// The frame's handle for a completion subscription. The subscription holds it weakly, and it goes with the
// awaiter: an operation that completes after the awaiting frame was destroyed (the scheduler's end) resumes
// nothing.
class Waiting {
 public:
  std::function<void()> Resumer(std::coroutine_handle<> h) {
    frame_ = std::make_shared<std::coroutine_handle<>>(h);
    return [weak = std::weak_ptr(frame_)] {
      if (auto frame = weak.lock()) frame->resume();
    };
  }

 private:
  std::shared_ptr<std::coroutine_handle<>> frame_;
};
}  // namespace detail

// co_await Until(op): goes on at once when op is done, else when its completion runs.
template <Completable Op>
struct UntilAwaiter {
  explicit UntilAwaiter(Op& o) : op(o) {}
  Op& op;
  detail::Waiting waiting;
  bool await_ready() const { return op.IsDone(); }
  void await_suspend(std::coroutine_handle<> h) { op.OnCompleted(waiting.Resumer(h)); }
  void await_resume() const noexcept {}
};
template <Completable Op>
UntilAwaiter<Op> Until(Op& op) {
  return UntilAwaiter<Op>(op);
}
// Shared operations stay alive while awaited.
template <Completable Op>
struct SharedUntilAwaiter {
  explicit SharedUntilAwaiter(std::shared_ptr<Op> o) : op(std::move(o)) {}
  std::shared_ptr<Op> op;
  detail::Waiting waiting;
  bool await_ready() const { return op->IsDone(); }
  void await_suspend(std::coroutine_handle<> h) { op->OnCompleted(waiting.Resumer(h)); }
  void await_resume() const noexcept {}
};
template <Completable Op>
SharedUntilAwaiter<Op> Until(std::shared_ptr<Op> op) {
  return SharedUntilAwaiter<Op>(std::move(op));
}

// Steps a routine on the current scheduler (first step at once) and completes when it ends;
// a failure of a step reaches the awaiting caller.
Task<void> RunRoutine(Routine routine);

}  // namespace platform::tasks
