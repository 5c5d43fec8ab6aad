// The engine's time: scaled frame time, time scale and unscaled real time since start-up.
#pragma once
#include <cstdint>

#include "platform/engine/Clock.h"

namespace platform::engine {

class Time {
 public:
  explicit Time(const Clock& clock) : clock_(clock), start_(clock.Now()), lastFrame_(start_) {}

  // The last frame's duration in seconds, scaled by the time scale.
  float DeltaTime() const noexcept { return deltaTime_; }
  float UnscaledDeltaTime() const noexcept { return unscaledDeltaTime_; }
  // Scaled seconds since start-up, as of the current frame.
  double ScaledTime() const noexcept { return scaledTime_; }
  float TimeScale() const noexcept { return timeScale_; }
  void SetTimeScale(float scale) noexcept { timeScale_ = scale < 0 ? 0 : scale; }
  // Unscaled seconds since start-up, read from the clock now.
  double RealtimeSinceStartup() const { return clock_.Now() - start_; }
  std::int64_t FrameCount() const noexcept { return frameCount_; }

  // Called by the engine at the start of each frame.
  void BeginFrame() {
    const double now = clock_.Now();
    unscaledDeltaTime_ = static_cast<float>(now - lastFrame_);
    lastFrame_ = now;
    deltaTime_ = unscaledDeltaTime_ * timeScale_;
    scaledTime_ += deltaTime_;
    ++frameCount_;
  }

 private:
  const Clock& clock_;
  double start_;
  double lastFrame_;
  float deltaTime_ = 0;
  float unscaledDeltaTime_ = 0;
  double scaledTime_ = 0;
  float timeScale_ = 1;
  std::int64_t frameCount_ = 0;
};

}  // namespace platform::engine
