/*
 * Drives coroutines from a frame loop. Tick resumes bare handles: it runs posted functions, then
 * next-frame waits, then delays that have come due. StepRoutines and StepFinishedWaits instead
 * step the Routine objects kept in a list, where finished entries are first marked and later
 * erased. RunRoutine joins the two worlds by starting a routine whose end resumes an awaiting
 * task. The posted list is guarded by a mutex; the other state is used without a lock.
 */
#include "platform/tasks/Scheduler.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <string>

#include "platform/tasks/Awaiters.h"
#include "platform/tasks/Routine.h"

namespace platform::tasks {

namespace {
Scheduler* g_current = nullptr;
}

struct Scheduler::Running {
  std::uint64_t id;
  Routine routine;
  std::function<bool()> alive;
  std::function<void(std::exception_ptr)> onEnd;
  bool awaited = false;  // awaited as a task: goes on in the frame its operation finished
  bool finished = false;
};

Scheduler::Scheduler() : previous_(g_current) { g_current = this; }

// Schedulers nest: each remembers the one it replaced. End runs while this one is still current,
// so frames being destroyed can reach it.
Scheduler::~Scheduler() {
  End();
  if (g_current == this) g_current = previous_;
}

Scheduler& Scheduler::Current() {
  if (!g_current) throw std::logic_error("no task scheduler: create the engine (or a Scheduler) first");
  return *g_current;
}

void Scheduler::Hold(std::coroutine_handle<> frame) { held_.insert(frame.address()); }

void Scheduler::Release(std::coroutine_handle<> frame) noexcept { held_.erase(frame.address()); }

void Scheduler::End() {
  // A destroyed frame destroys the tasks it owns; one that had not ended comes back through Hold, so
  // take one frame at a time until none is left.
  while (!routines_.empty() || !held_.empty()) {
    // Moved out first, so that destroying these routines works on a local list and anything they
    // register lands in the member, where the outer loop finds it.
    auto routines = std::move(routines_);
    routines_.clear();
    routines.clear();
    while (!held_.empty()) {
      void* frame = *held_.begin();
      // Erased before the destroy call, because destroying the frame may change the set and make
      // the iterator invalid.
      held_.erase(held_.begin());
      std::coroutine_handle<>::from_address(frame).destroy();
    }
  }
  // The waits named frames that are gone now.
  delayed_.clear();
  nextFrame_.clear();
  // Functions still posted are dropped without running. The local outlives the lock, so their
  // destructors run with the mutex free.
  std::vector<std::function<void()>> posted;
  {
    std::lock_guard lock(postedMutex_);
    posted.swap(posted_);
  }
}

Scheduler* Scheduler::TryCurrent() noexcept { return g_current; }

void Scheduler::Post(std::function<void()> fn) {
  std::lock_guard lock(postedMutex_);
  posted_.push_back(std::move(fn));
}

void Scheduler::ResumeAt(double dueTime, std::coroutine_handle<> h) {
  delayed_.push_back({dueTime, order_++, h});
}

void Scheduler::ResumeNextFrame(std::coroutine_handle<> h) { nextFrame_.push_back(h); }

void Scheduler::Tick(double scaledTime, std::int64_t frame) {
  scaledTime_ = scaledTime;
  frame_ = frame;

  std::vector<std::function<void()>> posted;
  {
    std::lock_guard lock(postedMutex_);
    posted.swap(posted_);
  }
  // Called without the lock, so a function may itself call Post; what it adds runs in the next
  // Tick.
  for (auto& fn : posted) fn();

  // Work resumed here may register new waits; those wait for a later frame.
  std::vector<std::coroutine_handle<>> next;
  next.swap(nextFrame_);
  for (auto h : next) h.resume();

  std::vector<Delayed> due;
  // Moves the due waits to the back. At time 5.0, waits due at 4.0 and 5.0 are taken and one due
  // at 6.0 stays.
  auto split = std::stable_partition(delayed_.begin(), delayed_.end(),
                                     [&](const Delayed& d) { return d.due > scaledTime_; });
  due.assign(split, delayed_.end());
  delayed_.erase(split, delayed_.end());
  // Earliest due time first; equal times resume in the order they were registered, which order_
  // records.
  std::sort(due.begin(), due.end(), [](const Delayed& a, const Delayed& b) {
    return a.due != b.due ? a.due < b.due : a.order < b.order;
  });
  for (auto& d : due) d.handle.resume();
}

std::uint64_t Scheduler::StartRoutine(Routine routine, std::function<bool()> alive,
                                      std::function<void(std::exception_ptr)> onEnd) {
  return Start(std::move(routine), std::move(alive), std::move(onEnd), false);
}

std::uint64_t Scheduler::Start(Routine routine, std::function<bool()> alive,
                               std::function<void(std::exception_ptr)> onEnd, bool awaited) {
  auto r = std::make_unique<Running>(
      Running{nextRoutineId_++, std::move(routine), std::move(alive), std::move(onEnd), awaited});
  auto id = r->id;
  // The entry lives on the heap, so this pointer stays good when the first step starts more
  // routines and the vector reallocates.
  Running* raw = r.get();
  routines_.push_back(std::move(r));
  StepOne(*raw);
  return id;
}

void Scheduler::StopRoutine(std::uint64_t id) {
  for (auto& r : routines_) {
    // Marked, not erased, since a routine may stop itself or another while a pass walks the list.
    // The next pass erases it, and onEnd is not called.
    if (r->id == id) r->finished = true;
  }
}

void Scheduler::StepOne(Running& r) {
  if (r.finished) return;
  // A routine whose alive check fails ends quietly: no further step and no onEnd call.
  if (r.alive && !r.alive()) {
    r.finished = true;
    return;
  }
  std::exception_ptr error;
  try {
    r.routine.Step();
  } catch (...) {
    error = std::current_exception();
  }
  if (error || r.routine.Done()) {
    r.finished = true;
    if (r.onEnd) {
      // Moved out of the entry, so the callback runs from a local and cannot be called a second
      // time.
      auto onEnd = std::move(r.onEnd);
      onEnd(error);
    } else if (error) {
      ReportUnobserved(error);
    }
  }
}

void Scheduler::StepRoutines() {
  // Routines started during this pass get their first step at start and wait for the next pass.
  const std::size_t count = routines_.size();
  for (std::size_t i = 0; i < count && i < routines_.size(); ++i) {
    Running& r = *routines_[i];
    if (r.finished) continue;
    if (r.alive && !r.alive()) {
      r.finished = true;
      continue;
    }
    if (r.routine.Waiting()) continue;
    StepOne(r);
  }
  std::erase_if(routines_, [](const std::unique_ptr<Running>& r) { return r->finished; });
}

// Gives awaited routines an extra step once their yielded operation is done, without waiting for
// the next StepRoutines. One that yielded nullptr has no operation, so WaitOver is false and it is
// left alone.
void Scheduler::StepFinishedWaits() {
  const std::size_t count = routines_.size();
  for (std::size_t i = 0; i < count && i < routines_.size(); ++i) {
    Running& r = *routines_[i];
    if (r.awaited && !r.finished && r.routine.WaitOver()) StepOne(r);
  }
  std::erase_if(routines_, [](const std::unique_ptr<Running>& r) { return r->finished; });
}

void Scheduler::ReportUnobserved(std::exception_ptr error) const {
  if (failureSink_) {
    failureSink_(error);
    return;
  }
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "[Exception] %s\n", e.what());
  } catch (...) {
    std::fprintf(stderr, "[Exception] unknown failure\n");
  }
}

namespace {
// Shared by the routine's end callback and the awaiting task, so whichever goes last frees it.
struct RoutineEnd {
  bool done = false;
  std::exception_ptr error;
  std::coroutine_handle<> waiter;
};

struct RoutineEndAwaiter {
  explicit RoutineEndAwaiter(std::shared_ptr<RoutineEnd> end) : s(std::move(end)) {}
  std::shared_ptr<RoutineEnd> s;
  // Already true when the routine ended in its first step; the awaiter then never suspends and no
  // waiter is stored.
  bool await_ready() const noexcept { return s->done; }
  void await_suspend(std::coroutine_handle<> h) noexcept { s->waiter = h; }
  void await_resume() const {
    if (s->error) std::rethrow_exception(s->error);
  }
};

Task<void> AwaitRoutineEnd(std::shared_ptr<RoutineEnd> end) { co_await RoutineEndAwaiter{std::move(end)}; }
}  // namespace

// Not a coroutine itself: the routine starts (and may end) before the awaiting task exists.
Task<void> RunRoutine(Routine routine) {
  auto end = std::make_shared<RoutineEnd>();
  Scheduler::Current().Start(std::move(routine), nullptr, [end](std::exception_ptr e) {
    // Both fields are set before the resume, because the waiter reads error as soon as it goes on.
    // The exchange clears the handle first, so it is resumed once.
    end->done = true;
    end->error = e;
    if (end->waiter) std::exchange(end->waiter, {}).resume();
  }, true);
  return AwaitRoutineEnd(end);
}

}  // namespace platform::tasks
