// The music and sound-effect service: one music source and a ring of eight sound channels on the service's
// object, clips loaded by name from the AudioClipGroup through ResMgr, and mute switches and volumes kept
// in the preference store. Main thread.
#pragma once
#include <array>
#include <cstdint>
#include <string>

#include "core/BehaviourSingleton.h"
#include "platform/engine/AudioSource.h"
#include "platform/engine/Object.h"

class SoundMgr : public BehaviourSingleton<SoundMgr> {
 public:
  SoundMgr() = default;

  // Reads the settings ("music_muted", "sound_muted", "music_volume", "sound_volume", in this order) and adds
  // the nine sources: music first, then channels 0 to 7.
  void OnCreate() override;

  // Loads the sound `url` and plays it on the music source when it arrives; the last to arrive plays.
  void play_music(const std::string& url, bool loop);
  // Loads the sound `url` and plays it on the channel that is current when it arrives. Returns the channel
  // that was current at the call; an empty name plays nothing.
  std::int32_t play_sound(const std::string& url, bool loop);
  // Stops a channel and clears its clip; an index outside 0 to 7 does nothing.
  void stop_sound(std::int32_t soundid);
  void stop_music();
  void stop_all_sounds();

  // The setters write their preference as soon as they have applied a change.
  void set_music_mute(bool mute);
  void set_sound_mute(bool mute);
  // A value below 0, above 1 or not a number is ignored.
  void set_music_volume(float value);
  void set_sound_volume(float value);

  // Whether the music source's clip is set and its name contains `url`; does not ask whether it still plays.
  bool IsPlayingMusic(const std::string& url) const;

  // AudioClipGroup's name and "_": the location of a sound is this and its name.
  static std::string soundPath();
  bool musicMuted() const noexcept { return music_muted == 1; }
  bool soundMuted() const noexcept { return sound_muted == 1; }
  float musicVolume() const noexcept { return music_volume; }
  float soundVolume() const noexcept { return sound_volume; }

 private:
  static constexpr std::int32_t MAX_SOUNDS = 8;

  platform::engine::Ref<platform::engine::AudioSource> music;
  std::array<platform::engine::Ref<platform::engine::AudioSource>, MAX_SOUNDS> sounds{};
  std::int32_t music_muted = 0;
  std::int32_t sound_muted = 0;
  float music_volume = 0;
  float sound_volume = 0;
  std::int32_t now_soundid = 0;
};
