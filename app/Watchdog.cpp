#include "app/Watchdog.h"

#include <cstdio>
#include <cstdlib>
#include <ostream>

#include "platform/interpreter/Running.h"

namespace app {

Watchdog::Watchdog(platform::engine::Log& log, std::ostream& say)
    : log_(log), say_(say), thread_([this] { Watch(); }) {}

Watchdog::~Watchdog() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  changed_.notify_one();
  thread_.join();
}

void Watchdog::Arm(double seconds, std::string line, int status) {
  {
    std::lock_guard lock(mutex_);
    deadline_ = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    line_ = std::move(line);
    status_ = status;
  }
  changed_.notify_one();
}

void Watchdog::Disarm() {
  {
    std::lock_guard lock(mutex_);
    deadline_.reset();
  }
  changed_.notify_one();
}

void Watchdog::Watch() {
  std::unique_lock lock(mutex_);
  while (!stop_) {
    if (!deadline_) {
      changed_.wait(lock);
      continue;
    }
    const auto fireAt = *deadline_ + kGrace;
    if (Clock::now() < fireAt) {
      changed_.wait_until(lock, fireAt);
      continue;  // woken, moved or stopped: look again
    }
    Fire();
  }
}

void Watchdog::Fire() {
  // The engine writes no line among these (a game logic that loops may be printing).
  log_.SetStream(nullptr);
  const std::string running = platform::interpreter::Running::Now();
  const std::string what = running.empty() ? "the frame" : "the game logic's " + running;
  say_ << line_ << "\n"
       << "launcher: " << what << " has not returned " << kGrace.count()
       << " s past the deadline: ending at once, without shutting down" << std::endl;
  std::fflush(nullptr);
  std::_Exit(status_);
}

}  // namespace app
