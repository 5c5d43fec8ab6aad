/*
 * Plays silent clips of known length on audio sources while the rig moves the time, then checks
 * state and position. The tests own the clips and hand over their addresses, so a clip has to
 * outlive the playing it is meant for. One test ends a clip early on purpose, to see the source
 * let go of it.
 */
#include "platform/engine/AudioSource.h"

#include <gtest/gtest.h>

#include "platform/engine/AudioClip.h"
#include "support/EngineRig.h"

using platform::engine::AudioClip;
using platform::engine::AudioSource;

namespace {

// A mono clip of `seconds` at 100 Hz.
AudioClip MakeClip(const char* name, double seconds) {
  // The sample count is seconds times rate: 0.5 s gives 50 samples.
  return AudioClip(name, 1, 100, std::vector<std::int16_t>(static_cast<std::size_t>(seconds * 100), 0));
}

}  // namespace

TEST(AudioSourceTest, PlaysAClipToItsEndUnlessItLoops) {
  testing_support::EngineRig rig;
  auto& object = rig.Engine().CreateGameObject("Speaker");
  auto& once = object.AddComponent<AudioSource>();
  auto& looping = object.AddComponent<AudioSource>();
  auto clip = MakeClip("beep", 0.5);
  once.SetClip(&clip);
  looping.SetClip(&clip);
  looping.SetLoop(true);
  once.Play();
  looping.Play();
  rig.Step(1);  // the first frame starts the sources' frames
  rig.Advance(0.25);
  EXPECT_TRUE(once.IsPlaying());
  EXPECT_GT(once.Position(), 0.2);
  rig.Advance(0.5);
  EXPECT_FALSE(once.IsPlaying());
  EXPECT_EQ(once.Clip().Get(), &clip);  // ending keeps the clip
  EXPECT_TRUE(looping.IsPlaying());
  // About 0.75 s have passed on a 0.5 s clip, so the position must have wrapped round.
  EXPECT_LT(looping.Position(), 0.5);
  EXPECT_EQ(object.GetComponents<AudioSource>().size(), 2u);
}

TEST(AudioSourceTest, PlayWithoutAClipStaysSilentAndStopRewinds) {
  testing_support::EngineRig rig;
  auto& source = rig.Engine().CreateGameObject().AddComponent<AudioSource>();
  source.Play();
  EXPECT_FALSE(source.IsPlaying());
  // Counts calls to Play, even one that had nothing to play.
  EXPECT_EQ(source.PlayCount(), 1u);

  auto clip = MakeClip("beep", 2);
  source.SetClip(&clip);
  source.Play();
  rig.Advance(0.5);
  source.Stop();
  EXPECT_FALSE(source.IsPlaying());
  EXPECT_EQ(source.Position(), 0);
  EXPECT_EQ(source.PlayCount(), 2u);
}

TEST(AudioSourceTest, AClipDestroyedWhilePlayingStopsTheSource) {
  testing_support::EngineRig rig;
  auto& source = rig.Engine().CreateGameObject().AddComponent<AudioSource>();
  {
    auto clip = MakeClip("gone", 2);
    source.SetClip(&clip);
    source.Play();
  }
  // The clip died with the block above; the source notices in the frames that follow.
  rig.Step(2);
  EXPECT_FALSE(source.Clip());
  EXPECT_FALSE(source.IsPlaying());
}
