/*
 * Checks that SoundMgr plays music on one audio source and sounds on eight channels used in turn,
 * and that it keeps mute and volume in the engine's preferences. Start puts it on a game object
 * next to ResMgr, which loads the clips, and the tests reach the sources through that object.
 * play_sound returns the current channel, but a sound takes it and moves the ring on only when its
 * load ends, so cached clips and loading clips give different numbers. Preferences meant to be
 * read at the start have to be set before Start is called.
 */
#include "resources/SoundMgr.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>

#include "support/TestPackage.h"
#include "platform/assets/AssetSystem.h"
#include "platform/engine/AudioClip.h"
#include "resources/ResMgr.h"

using platform::assets::AssetSystem;
using platform::engine::AudioClip;
using platform::engine::AudioSource;
using platform::engine::LogType;
using resources_test::PackageMode;
using resources_test::StepUntil;

namespace {

class SoundMgrTest : public resources_test::PackageTest<> {
 protected:
  void SetUp() override { resources_test::SetUpDefaultPackage(rig, PackageMode::Plain); }

  // The service on a launcher-like object, as the launcher adds it.
  SoundMgr& Start() {
    auto& object = rig.Engine().CreateGameObject("Launcher");
    object.AddComponent<ResMgr>();
    return object.AddComponent<SoundMgr>();
  }
  // The nine sources in the order they were added: music, then channels 0 to 7.
  std::vector<AudioSource*> Sources(SoundMgr& sound) { return sound.GetGameObject().GetComponents<AudioSource>(); }
  // Channel i is source i + 1, because the music source comes first. Past the ninth source at()
  // throws instead of reading out of range.
  AudioSource& Channel(SoundMgr& sound, int i) { return *Sources(sound).at(static_cast<std::size_t>(i) + 1); }
  AudioSource& Music(SoundMgr& sound) { return *Sources(sound).at(0); }
  static std::string ClipName(const AudioSource& s) { return s.Clip() ? s.Clip()->Name() : ""; }
  // Ends the clip's load beforehand, so that a later play call finds it cached and completes
  // inside the call. A failing ASSERT_TRUE leaves this helper, not the test that called it.
  void Preload(const std::string& name) {
    ASSERT_TRUE(ResMgr::Instance().LoadAssetSync<AudioClip>(SoundMgr::soundPath() + name));
  }
  platform::engine::Preferences& Prefs() { return rig.Engine().Prefs(); }
};

TEST_F(SoundMgrTest, AFreshInstallationStartsUnmutedAtFullVolumeWithNineSources) {
  auto& sound = Start();
  EXPECT_FALSE(sound.musicMuted());
  EXPECT_FALSE(sound.soundMuted());
  EXPECT_EQ(sound.musicVolume(), 1.0f);
  EXPECT_EQ(sound.soundVolume(), 1.0f);
  ASSERT_EQ(Sources(sound).size(), 9u);
  for (auto* s : Sources(sound)) {
    EXPECT_FALSE(s->Mute());
    EXPECT_EQ(s->Volume(), 1.0f);
  }
  EXPECT_EQ(SoundMgr::soundPath(), "AudioClipGroup_");
}

TEST_F(SoundMgrTest, WithClipsCachedNineSoundsRingThroughTheEightChannels) {
  auto& sound = Start();
  Preload("click");
  std::vector<int> ids;
  for (int i = 0; i < 9; ++i) ids.push_back(sound.play_sound("click", false));
  // Returned numbers are the channels before the ring moves on: the ninth sound wraps from 7 to 0
  // and replaces the first, which is why channel 0 counts two plays.
  EXPECT_EQ(ids, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 0}));
  for (int c = 0; c < 8; ++c) {
    EXPECT_TRUE(Channel(sound, c).IsPlaying()) << c;
    EXPECT_NE(ClipName(Channel(sound, c)).find("click"), std::string::npos);
  }
  EXPECT_EQ(Channel(sound, 0).PlayCount(), 2u);
  EXPECT_EQ(sound.play_sound("", false), 1);  // an empty name plays nothing and keeps the channel
  EXPECT_EQ(sound.play_sound("click", false), 1);
}

TEST_F(SoundMgrTest, SoundsStillLoadingTakeTheChannelsInTheOrderTheyArrive) {
  auto& sound = Start();
  EXPECT_EQ(sound.play_sound("click", true), 0);
  // Still 0, because the first clip has not arrived and the ring has not moved. While clips are
  // loading, the returned number need not be the channel the sound ends up on.
  EXPECT_EQ(sound.play_sound("boom", false), 0);
  // Channel 1 gets a clip only with the second arrival, so both loads have ended here.
  StepUntil(rig, [&] { return Channel(sound, 1).Clip(); });
  std::set<std::string> names = {ClipName(Channel(sound, 0)), ClipName(Channel(sound, 1))};
  EXPECT_EQ(names.size(), 2u);
  for (auto& n : names) EXPECT_TRUE(n.find("click") != std::string::npos || n.find("boom") != std::string::npos) << n;
  // Either clip may arrive first, so the channel holding click is looked up. It must be the
  // looping one: the loop flag belongs to the request, not to the channel.
  EXPECT_EQ(Channel(sound, ClipName(Channel(sound, 0)).find("click") != std::string::npos ? 0 : 1).Loop(), true);
  EXPECT_EQ(sound.play_sound("click", false), 2);
}

TEST_F(SoundMgrTest, AFailedLoadStillTakesItsChannel) {
  auto& sound = Start();
  Preload("click");
  sound.play_sound("click", false);  // channel 0
  // Clears the clips but leaves the ring at channel 1.
  sound.stop_all_sounds();
  Preload("boom");
  sound.play_sound("boom", false);  // channel 1
  EXPECT_EQ(sound.play_sound("nope", false), 2);
  StepUntil(rig, [&] { return ResMgr::Instance().IsLoaded(SoundMgr::soundPath() + "nope"); });
  EXPECT_FALSE(Channel(sound, 2).Clip());
  // The failed load sets a null clip, counts as a play and moves the ring from 2 to 3.
  EXPECT_EQ(Channel(sound, 2).PlayCount(), 1u);
  EXPECT_EQ(sound.play_sound("", false), 3);
}

TEST_F(SoundMgrTest, StopSoundStopsOnlyAChannelInRange) {
  auto& sound = Start();
  Preload("click");
  for (int i = 0; i < 8; ++i) sound.play_sound("click", true);
  // The values -1 and 8 lie just outside the channels 0 to 7 and must change nothing, so only
  // channel 3 loses its clip.
  sound.stop_sound(-1);
  sound.stop_sound(8);
  sound.stop_sound(3);
  for (int c = 0; c < 8; ++c) {
    EXPECT_EQ(Channel(sound, c).IsPlaying(), c != 3) << c;
    EXPECT_EQ(static_cast<bool>(Channel(sound, c).Clip()), c != 3) << c;
  }
  sound.stop_all_sounds();
  for (int c = 0; c < 8; ++c) EXPECT_FALSE(Channel(sound, c).Clip());
  EXPECT_EQ(sound.play_sound("", false), 0);  // stopping leaves the current channel alone
}

TEST_F(SoundMgrTest, MusicPlaysTheLastClipToArriveAndCountsWhileItsClipIsSet) {
  auto& sound = Start();
  EXPECT_FALSE(sound.IsPlayingMusic(""));
  sound.play_music("bgm_main", false);
  StepUntil(rig, [&] { return Music(sound).Clip(); });
  // The name is searched for the given part, with case respected. An empty part is found in any
  // name, so it asks only whether a clip is set, which is why it gave false before the music
  // arrived.
  for (const char* part : {"bgm_main", "main", "", "bgm"}) EXPECT_TRUE(sound.IsPlayingMusic(part)) << part;
  EXPECT_FALSE(sound.IsPlayingMusic("BGM"));
  EXPECT_FALSE(sound.IsPlayingMusic("bgm_boss"));
  rig.Advance(resources_test::kBgmSeconds + 0.5);
  EXPECT_FALSE(Music(sound).IsPlaying());
  EXPECT_TRUE(sound.IsPlayingMusic("bgm_main"));  // ended, but still set

  sound.play_music("bgm_boss", true);
  StepUntil(rig, [&] { return sound.IsPlayingMusic("bgm_boss"); });
  EXPECT_TRUE(Music(sound).IsPlaying());
  EXPECT_TRUE(Music(sound).Loop());
  // Stopping also clears the clip, unlike reaching its end, so even the empty part no longer
  // matches.
  sound.stop_music();
  EXPECT_FALSE(sound.IsPlayingMusic(""));
  EXPECT_FALSE(Music(sound).IsPlaying());
}

TEST_F(SoundMgrTest, AnErrorInASoundsCompletionIsLoggedAndGoesNoFurther) {
  // ResMgr gets an object of its own, so that destroying the sound's object leaves it there to
  // finish the load.
  rig.Engine().CreateGameObject("Launcher").AddComponent<ResMgr>();
  auto& sound = rig.Engine().CreateGameObject("Sound").AddComponent<SoundMgr>();
  sound.play_sound("click", false);
  rig.Engine().Destroy(sound.GetGameObject());  // its sources go with it before the clip arrives
  rig.ClearLines();
  StepUntil(rig, [&] { return ResMgr::Instance().IsLoaded(SoundMgr::soundPath() + "click"); });
  // The completion runs without its sources. The error is caught there and leaves one ordinary
  // line with the location, and no exception line.
  EXPECT_EQ(rig.Texts(LogType::Log), (std::vector<std::string>{"play_sound:AudioClipGroup_click"}));
  EXPECT_EQ(rig.Count(LogType::Exception), 0u);
}

TEST_F(SoundMgrTest, MuteSettersWriteOnlyAChange) {
  Prefs().SetInt("music_muted", 2);  // any value but 1 is not muted
  auto& sound = Start();
  EXPECT_FALSE(sound.musicMuted());
  sound.set_music_mute(false);
  // The stored 2 was already read as not muted, so setting false is no change and the 2 stays.
  EXPECT_EQ(Prefs().GetInt("music_muted"), 2);
  sound.set_music_mute(true);
  EXPECT_EQ(Prefs().GetInt("music_muted"), 1);
  EXPECT_TRUE(Music(sound).Mute());
  // Changed behind the service's back to expose a write: if the next call stored anything, 7 would
  // become 1.
  Prefs().SetInt("music_muted", 7);
  sound.set_music_mute(true);  // unchanged: nothing written
  EXPECT_EQ(Prefs().GetInt("music_muted"), 7);

  sound.set_sound_mute(true);
  EXPECT_TRUE(sound.soundMuted());
  EXPECT_EQ(Prefs().GetInt("sound_muted"), 1);
  for (int c = 0; c < 8; ++c) EXPECT_TRUE(Channel(sound, c).Mute());
}

TEST_F(SoundMgrTest, VolumeSettersIgnoreValuesOutsideZeroToOne) {
  auto& sound = Start();
  sound.set_music_volume(0.5f);
  sound.set_sound_volume(0.5f);
  // NaN fails all ordered comparisons, so a check that rejects values below 0 or above 1 would let
  // it pass. The range test has to accept only what it can show to lie inside.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  for (float bad : {1.5f, -0.1f, nan, std::numeric_limits<float>::infinity()}) {
    sound.set_music_volume(bad);
    sound.set_sound_volume(bad);
    EXPECT_EQ(sound.musicVolume(), 0.5f) << bad;
    EXPECT_EQ(Music(sound).Volume(), 0.5f) << bad;
    EXPECT_EQ(Prefs().GetFloat("music_volume"), 0.5f) << bad;
    EXPECT_EQ(sound.soundVolume(), 0.5f) << bad;
    EXPECT_EQ(Prefs().GetFloat("sound_volume"), 0.5f) << bad;
  }
  for (float edge : {0.0f, 1.0f}) {
    sound.set_sound_volume(edge);
    EXPECT_EQ(sound.soundVolume(), edge);
    EXPECT_EQ(Prefs().GetFloat("sound_volume"), edge);
    for (int c = 0; c < 8; ++c) EXPECT_EQ(Channel(sound, c).Volume(), edge);
  }
  Prefs().SetFloat("music_volume", 0.25f);
  // Unlike the mute setters, this one does not skip an unchanged value: the service already has
  // 0.5, yet the 0.25 in the store is overwritten.
  sound.set_music_volume(0.5f);  // the same value is written again
  EXPECT_EQ(Prefs().GetFloat("music_volume"), 0.5f);
}

TEST_F(SoundMgrTest, SettingsSurviveARestartAndStoredValuesApplyAsRead) {
  {
    auto& sound = Start();
    sound.set_music_mute(true);
    sound.set_sound_volume(0.25f);
    sound.set_music_volume(0.75f);
  }
  AssetSystem::Destroy();
  rig.Restart();
  Prefs().SetFloat("sound_volume", 3.0f);  // out of range in the store: applied as read
  auto& sound = Start();
  EXPECT_TRUE(sound.musicMuted());
  EXPECT_FALSE(sound.soundMuted());
  EXPECT_EQ(sound.musicVolume(), 0.75f);
  // The range check belongs to the setters. A stored 3 passes to the service and its channels
  // unchanged.
  EXPECT_EQ(sound.soundVolume(), 3.0f);
  EXPECT_TRUE(Music(sound).Mute());
  EXPECT_EQ(Music(sound).Volume(), 0.75f);
  EXPECT_EQ(Channel(sound, 5).Volume(), 3.0f);
}

TEST(SoundMgrNoHandleTest, WithoutAHandleNothingPlaysAndTheChannelStays) {
  testing_support::EngineRig rig;
  resources_test::SetUpUninitialisedPackage(rig);
  auto& object = rig.Engine().CreateGameObject("Launcher");
  auto& sound = object.AddComponent<SoundMgr>();
  // Without a handle no completion runs, so the ring stays at 0. A failed load, by contrast, takes
  // its channel.
  EXPECT_EQ(sound.play_sound("click", false), 0);
  sound.play_music("bgm_main", true);
  rig.Step(5);
  EXPECT_EQ(sound.play_sound("", false), 0);
  EXPECT_FALSE(sound.IsPlayingMusic(""));
  EXPECT_TRUE(rig.HasLine("异步加载失败：AudioClipGroup_click"));
  AssetSystem::Destroy();
}

}  // namespace
