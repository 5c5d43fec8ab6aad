// Worker threads of a package for file work that must not stall the frame loop (hashing, fsync and
// rename, folder scans). A job runs on a worker and gives back a completion, which runs on the main thread
// at the owner's next Drain().
#pragma once
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace platform::assets::detail {

class BackgroundWork {
 public:
  using Completion = std::function<void()>;
  using Job = std::function<Completion()>;

  // Threads start with the first job.
  explicit BackgroundWork(unsigned threads = 2) : threadCount_(threads < 1 ? 1 : threads) {}
  // Waits for the jobs that are running; queued jobs and undelivered completions are dropped.
  ~BackgroundWork();
  BackgroundWork(const BackgroundWork&) = delete;
  BackgroundWork& operator=(const BackgroundWork&) = delete;

  // Any thread. A job that throws gives no completion.
  void Post(Job job);
  // Main thread: runs the completions that arrived.
  void Drain();
  // Jobs queued or running, and completions not yet drained.
  std::size_t Pending() const;

 private:
  void Run();

  unsigned threadCount_;
  mutable std::mutex mutex_;  // guards everything below
  std::condition_variable wake_;
  std::deque<Job> jobs_;
  std::vector<Completion> done_;
  std::size_t running_ = 0;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace platform::assets::detail
