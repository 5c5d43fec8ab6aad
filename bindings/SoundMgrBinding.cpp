// SoundMgr for the game logic.
#include "bindings/Bindings.h"
#include "platform/interpreter/Binding.h"
#include "resources/SoundMgr.h"

using platform::interpreter::ClassBinding;

// Scripts reach the manager through Instance and call the methods on it, while soundPath is a
// Function and needs no instance. The mute and volume getters are bound as methods too, so a
// script has to call them rather than read them like fields. The quoted names are the ones scripts
// depend on.
void BindSoundMgr(lua_State* L) {
  ClassBinding<SoundMgr>(L, "SoundMgr")
      .Property<&SoundMgr::Instance>("Instance")
      .Function<&SoundMgr::soundPath>("soundPath")
      .Method<&SoundMgr::play_music>("play_music")
      .Method<&SoundMgr::play_sound>("play_sound")
      .Method<&SoundMgr::stop_sound>("stop_sound")
      .Method<&SoundMgr::stop_music>("stop_music")
      .Method<&SoundMgr::stop_all_sounds>("stop_all_sounds")
      .Method<&SoundMgr::set_music_mute>("set_music_mute")
      .Method<&SoundMgr::set_sound_mute>("set_sound_mute")
      .Method<&SoundMgr::set_music_volume>("set_music_volume")
      .Method<&SoundMgr::set_sound_volume>("set_sound_volume")
      .Method<&SoundMgr::IsPlayingMusic>("IsPlayingMusic")
      .Method<&SoundMgr::musicMuted>("musicMuted")
      .Method<&SoundMgr::soundMuted>("soundMuted")
      .Method<&SoundMgr::musicVolume>("musicVolume")
      .Method<&SoundMgr::soundVolume>("soundVolume");
}
