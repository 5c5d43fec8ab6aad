// Ends the run from a thread of its own when the frame loop cannot. Past a deadline (--timeout,
// --exit-after-enter) the frame loop ends the run at its next frame; when the main thread has not come back
// from its frame a grace later (game logic that never returns), the watchdog writes the deadline's line,
// says what the game logic runs, and ends the process at once with the deadline's status. It runs no
// engine code, since the main thread is still in it; what is saved is already on disk (preferences and
// the package cache write through temporaries and renames).
#pragma once
#include <chrono>
#include <condition_variable>
#include <iosfwd>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "platform/engine/Log.h"

namespace app {

class Watchdog {
 public:
  using Clock = std::chrono::steady_clock;
  // How long after a deadline a frame that has not returned counts as stuck.
  static constexpr std::chrono::seconds kGrace{1};

  // `log`, the engine's, is quietened before the watchdog writes to `say`; both must outlive it.
  Watchdog(platform::engine::Log& log, std::ostream& say);
  ~Watchdog();
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;

  // Main thread. The deadline `seconds` from now, replacing any other: the line that says why the run ends
  // and its exit status.
  void Arm(double seconds, std::string line, int status);
  // Main thread: no deadline (the frame loop has ended the run, or the deadline no longer applies).
  void Disarm();

 private:
  void Watch();
  [[noreturn]] void Fire();

  platform::engine::Log& log_;
  std::ostream& say_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::optional<Clock::time_point> deadline_;
  std::string line_;
  int status_ = 0;
  bool stop_ = false;
  std::thread thread_;  // last: starts once the rest is made
};

}  // namespace app
