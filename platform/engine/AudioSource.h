// Audio sources: components that play an audio clip. Output is headless: a source keeps its playback state
// (clip, flags, volume, position) and advances it once per frame, so tests read what would be heard.
#pragma once
#include <cstdint>

#include "platform/engine/Component.h"
#include "platform/engine/Object.h"

namespace platform::engine {

class AudioClip;

class AudioSource : public Component {
 public:
  AudioSource() = default;

  // The clip to play; writing none clears it (and stops nothing by itself).
  const Ref<AudioClip>& Clip() const noexcept { return clip_; }
  void SetClip(Ref<AudioClip> clip) noexcept { clip_ = std::move(clip); }

  bool Loop() const noexcept { return loop_; }
  void SetLoop(bool loop) noexcept { loop_ = loop; }
  bool Mute() const noexcept { return mute_; }
  void SetMute(bool mute) noexcept { mute_ = mute; }
  // Kept as written; the output uses it within 0 to 1.
  float Volume() const noexcept { return volume_; }
  void SetVolume(float volume) noexcept { volume_ = volume; }

  // Starts the clip from its beginning. Without a clip there is nothing to play and the source stays silent.
  void Play();
  void Stop() noexcept;
  // True from Play until Stop or, for a clip that does not loop, until the clip has played to its end.
  bool IsPlaying() const noexcept { return playing_; }
  // Seconds into the clip.
  double Position() const noexcept { return position_; }
  // How often Play was called, with or without a clip.
  std::uint64_t PlayCount() const noexcept { return playCount_; }

  // Advances playback by the frame's real time (audio does not follow the time scale).
  void OnFrame();

 private:
  Ref<AudioClip> clip_;
  bool loop_ = false;
  bool mute_ = false;
  float volume_ = 1.0f;
  bool playing_ = false;
  double position_ = 0;
  std::uint64_t playCount_ = 0;
};

}  // namespace platform::engine
