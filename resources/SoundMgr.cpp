/*
 * Plays clips fetched through ResMgr on audio sources that OnCreate adds to the service's own
 * object, so OnCreate has to run before anything that touches a source. The play calls only
 * request a load; the clip reaches its source in a callback, which can run inside the call when
 * the load is cached and has ended. Sound effects take the channels in turn through now_soundid.
 * The mute and volume setters update the sources and the preference store together, and OnCreate
 * reads those preferences back.
 */
#include "resources/SoundMgr.h"

#include "platform/engine/AudioClip.h"
#include "platform/engine/Engine.h"
#include "platform/engine/Errors.h"
#include "resources/GroupName.h"
#include "resources/ResMgr.h"

using platform::engine::AudioClip;
using platform::engine::AudioSource;
using platform::engine::Ref;

namespace {

// The source behind a reference; a source that was never made (or was destroyed) is a null reference.
AudioSource& Source(const Ref<AudioSource>& source) {
  if (!source) throw platform::engine::NullReferenceError();
  return *source;
}

bool InUnitRange(float value) { return value >= 0.0f && value <= 1.0f; }  // false for NaN too

}  // namespace

std::string SoundMgr::soundPath() { return ToString(GroupName::AudioClipGroup) + "_"; }

void SoundMgr::OnCreate() {
  BehaviourSingleton<SoundMgr>::OnCreate();
  auto& object = GetGameObject();
  auto& prefs = object.GetEngine().Prefs();
  // Only the value 1 counts as muted; the second argument is the default, so a fresh store starts
  // unmuted at full volume.
  music_muted = prefs.GetInt("music_muted", 0);
  sound_muted = prefs.GetInt("sound_muted", 0);
  music_volume = prefs.GetFloat("music_volume", 1.0f);
  sound_volume = prefs.GetFloat("sound_volume", 1.0f);

  auto& m = object.AddComponent<AudioSource>();
  m.SetMute(music_muted == 1);
  m.SetVolume(music_volume);
  music = m;
  for (std::size_t i = 0; i < sounds.size(); ++i) {
    auto& s = object.AddComponent<AudioSource>();
    s.SetMute(sound_muted == 1);
    s.SetVolume(sound_volume);
    sounds[i] = s;
  }
}

void SoundMgr::play_music(const std::string& url, bool loop) {
  Ref<SoundMgr> self(this);
  ResMgr::Instance().LoadAssetAsync<AudioClip>(soundPath() + url, [self, loop](Ref<AudioClip> clip) {
    if (!self) throw platform::engine::NullReferenceError();  // the service went with its sources
    auto& source = Source(self->music);
    source.SetClip(std::move(clip));
    source.SetLoop(loop);
    source.Play();
  });
}

std::int32_t SoundMgr::play_sound(const std::string& url, bool loop) {
  // Read before the load is requested: a cached clip runs the callback inside this call and moves
  // now_soundid on, and the caller would then get the next channel.
  const std::int32_t result = now_soundid;
  if (url.empty()) return result;
  const std::string location = soundPath() + url;
  Ref<SoundMgr> self(this);
  ResMgr::Instance().LoadAssetAsync<AudioClip>(location, [self, loop, location](Ref<AudioClip> clip) {
    // A failure in here, such as a service or source that is gone, ends as one log line and does
    // not reach the code that runs the callback.
    try {
      if (!self) throw platform::engine::NullReferenceError();
      const std::int32_t c = self->now_soundid;
      auto& source = Source(self->sounds.at(static_cast<std::size_t>(c)));
      source.SetClip(std::move(clip));
      source.SetLoop(loop);
      source.Play();
      // Reached only after Play, so an attempt that throws leaves the same channel current. With 8
      // channels, 3 is followed by 4, while 7 gives 8 >= 8 and wraps to 0.
      self->now_soundid = c + 1 >= static_cast<std::int32_t>(self->sounds.size()) ? 0 : c + 1;
    } catch (...) {
      platform::engine::Engine::Current().GetLog().Plain("play_sound:" + location);
    }
  });
  return result;
}

void SoundMgr::stop_sound(std::int32_t soundid) {
  // Checked while still signed: -1 cast to std::size_t would become a huge index.
  if (soundid < 0 || soundid >= static_cast<std::int32_t>(sounds.size())) return;
  auto& source = Source(sounds[static_cast<std::size_t>(soundid)]);
  source.Stop();
  source.SetClip(nullptr);
}

void SoundMgr::stop_music() {
  auto& source = Source(music);
  source.Stop();
  source.SetClip(nullptr);
}

void SoundMgr::stop_all_sounds() {
  for (auto& s : sounds) {
    auto& source = Source(s);
    source.Stop();
    source.SetClip(nullptr);
  }
}

void SoundMgr::set_music_mute(bool mute) {
  // An unchanged switch costs no preference write.
  if (mute == (music_muted == 1)) return;
  music_muted = mute ? 1 : 0;
  Source(music).SetMute(mute);
  GetGameObject().GetEngine().Prefs().SetInt("music_muted", music_muted);
}

void SoundMgr::set_sound_mute(bool mute) {
  if (mute == (sound_muted == 1)) return;
  sound_muted = mute ? 1 : 0;
  for (auto& s : sounds) Source(s).SetMute(mute);
  GetGameObject().GetEngine().Prefs().SetInt("sound_muted", sound_muted);
}

void SoundMgr::set_music_volume(float value) {
  if (!InUnitRange(value)) return;
  music_volume = value;
  Source(music).SetVolume(value);
  GetGameObject().GetEngine().Prefs().SetFloat("music_volume", music_volume);
}

void SoundMgr::set_sound_volume(float value) {
  if (!InUnitRange(value)) return;
  sound_volume = value;
  for (auto& s : sounds) Source(s).SetVolume(value);
  GetGameObject().GetEngine().Prefs().SetFloat("sound_volume", sound_volume);
}

bool SoundMgr::IsPlayingMusic(const std::string& url) const {
  const auto& clip = Source(music).Clip();
  if (!clip) return false;
  // A substring test: "battle" matches a clip named "battle_2", and an empty url matches whichever
  // clip is set.
  return clip->Name().find(url) != std::string::npos;
}
