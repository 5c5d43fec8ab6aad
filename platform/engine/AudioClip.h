// An audio clip: PCM samples with channels and frequency, under a name.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/engine/Object.h"

namespace platform::engine {

// 16-bit PCM samples, interleaved by channel.
class AudioClip : public Object {
 public:
  AudioClip(std::string name, int channels, int frequency, std::vector<std::int16_t> samples)
      : Object(std::move(name)), channels_(channels), frequency_(frequency), samples_(std::move(samples)) {}
  int Channels() const noexcept { return channels_; }
  int Frequency() const noexcept { return frequency_; }
  const std::vector<std::int16_t>& Samples() const noexcept { return samples_; }
  // Sample frames (one sample per channel each).
  std::size_t SampleFrames() const noexcept { return channels_ > 0 ? samples_.size() / static_cast<std::size_t>(channels_) : 0; }
  double LengthSeconds() const noexcept {
    return frequency_ > 0 ? static_cast<double>(SampleFrames()) / frequency_ : 0.0;
  }

 private:
  int channels_;
  int frequency_;
  std::vector<std::int16_t> samples_;
};

}  // namespace platform::engine
