#include "platform/engine/AudioSource.h"

#include <cmath>

#include "platform/engine/AudioClip.h"
#include "platform/engine/Engine.h"

namespace platform::engine {

void AudioSource::Play() {
  ++playCount_;
  position_ = 0;
  playing_ = static_cast<bool>(clip_);
}

void AudioSource::Stop() noexcept {
  playing_ = false;
  position_ = 0;
}

void AudioSource::OnFrame() {
  if (!playing_) return;
  if (!clip_) {
    Stop();  // the clip was cleared or destroyed under the playing source
    return;
  }
  const double length = clip_->LengthSeconds();
  if (length <= 0) return;  // a clip without a length plays until stopped
  position_ += GetGameObject().GetEngine().GetTime().UnscaledDeltaTime();
  if (position_ < length) return;
  if (loop_) {
    position_ = std::fmod(position_, length);
  } else {
    Stop();
  }
}

}  // namespace platform::engine
