// The main-thread scheduler of the task library: resumes delayed and posted work and steps routines.
// The engine ticks it once per frame; tests may tick a scheduler of their own.
#pragma once
#include <coroutine>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <unordered_set>
#include <vector>

namespace platform::tasks {

class Routine;
template <class T>
class Task;

// Receives failures that nobody observed (a forgotten task, a routine on a component).
using FailureSink = std::function<void(std::exception_ptr)>;

class Scheduler {
 public:
  Scheduler();
  ~Scheduler();
  Scheduler(const Scheduler&) = delete;
  Scheduler& operator=(const Scheduler&) = delete;

  // The scheduler of the running engine; throws std::logic_error when there is none.
  static Scheduler& Current();
  static Scheduler* TryCurrent() noexcept;

  // Scaled time (seconds) and frame number as of the frame being run.
  double ScaledTime() const noexcept { return scaledTime_; }
  std::int64_t Frame() const noexcept { return frame_; }

  // Advances to a new frame: resumes posted work, due delays and next-frame waiters. Main thread.
  void Tick(double scaledTime, std::int64_t frame);
  // Runs one step of every routine whose wait is over. Main thread.
  void StepRoutines();
  // Steps again the routines awaited as tasks (RunRoutine) whose yielded operation finished since their
  // step: as an awaiting task goes on when what it awaits finishes, they go on in that frame rather than the
  // next. A step that yielded nullptr still waits for the next frame, and routines on components keep their
  // one step a frame. The engine calls it after the frame's asset phase, where operations finish. Main thread.
  void StepFinishedWaits();

  // Queues fn to run on the main thread at the next Tick. Any thread.
  void Post(std::function<void()> fn);

  // Resumes h once the scaled time reaches dueTime (counted from the call, so a time scale of 0 holds it).
  void ResumeAt(double dueTime, std::coroutine_handle<> h);
  // Resumes h in the next frame's Tick.
  void ResumeNextFrame(std::coroutine_handle<> h);

  // Starts a frame-stepped routine: its first step runs inside this call. The routine stops when alive()
  // turns false; onEnd gets its failure (or null) once it ends, unless it was stopped.
  // Returns an id that Stop accepts.
  std::uint64_t StartRoutine(Routine routine, std::function<bool()> alive,
                             std::function<void(std::exception_ptr)> onEnd);
  void StopRoutine(std::uint64_t id);
  std::size_t RoutineCount() const noexcept { return routines_.size(); }

  // Takes the frame of a task whose Task object went before it ended (Forget); the frame frees itself when
  // it ends (Release), or End destroys it. Main thread.
  void Hold(std::coroutine_handle<> frame);
  void Release(std::coroutine_handle<> frame) noexcept;
  std::size_t HeldCount() const noexcept { return held_.size(); }

  // Destroys the routines and the held task frames, with what their destruction lets go in turn, and
  // drops every wait and posted work: nothing of theirs is resumed afterwards. The engine calls it as it
  // ends, while its services still stand; the destructor calls it too. Main thread.
  void End();

  void SetFailureSink(FailureSink sink) { failureSink_ = std::move(sink); }
  // Reports a failure that nobody will observe; without a sink it is written to standard error.
  void ReportUnobserved(std::exception_ptr error) const;

 private:
  struct Delayed {
    double due;
    std::uint64_t order;
    std::coroutine_handle<> handle;
  };
  struct Running;

  void StepOne(Running& r);
  std::uint64_t Start(Routine routine, std::function<bool()> alive, std::function<void(std::exception_ptr)> onEnd,
                      bool awaited);
  friend Task<void> RunRoutine(Routine routine);

  double scaledTime_ = 0;
  std::int64_t frame_ = 0;
  std::uint64_t order_ = 0;
  std::vector<Delayed> delayed_;
  std::vector<std::coroutine_handle<>> nextFrame_;
  std::mutex postedMutex_;  // guards posted_: the only state other threads touch
  std::vector<std::function<void()>> posted_;
  std::vector<std::unique_ptr<Running>> routines_;
  std::unordered_set<void*> held_;  // addresses of held task frames
  std::uint64_t nextRoutineId_ = 1;
  FailureSink failureSink_;
  Scheduler* previous_ = nullptr;
};

}  // namespace platform::tasks
