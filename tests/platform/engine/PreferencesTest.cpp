// The preference store: values by key with defaults, surviving a restart, and a damaged store kept aside.
#include <gtest/gtest.h>

#include <fstream>

#include "support/EngineRig.h"

using namespace platform::engine;
using testing_support::EngineRig;

TEST(PreferencesTest, ValuesReadWithDefaultsAndSurviveARestart) {
  EngineRig rig;
  auto* prefs = &rig.Engine().Prefs();
  EXPECT_EQ(prefs->GetInt("music_muted", 0), 0);
  EXPECT_FLOAT_EQ(prefs->GetFloat("music_volume", 1.0f), 1.0f);
  prefs->SetInt("music_muted", 1);
  prefs->SetFloat("music_volume", 0.25f);
  rig.Restart();
  // Restart replaces the engine, and the old store object goes with it, so the pointer has to be
  // fetched again.
  prefs = &rig.Engine().Prefs();
  EXPECT_EQ(prefs->GetInt("music_muted", 0), 1);
  EXPECT_FLOAT_EQ(prefs->GetFloat("music_volume", 1.0f), 0.25f);
  EXPECT_EQ(prefs->GetInt("music_volume", 7), 7);  // a float key read as int gives the default
  // No temporary file may be left next to the store once the values are written.
  EXPECT_FALSE(std::filesystem::exists(prefs->StorePath().string() + ".tmp"));
}

TEST(PreferencesTest, ADamagedStoreIsKeptAsideReportedAndValuesStartFromDefaults) {
  EngineRig rig;
  const auto store = rig.Engine().Prefs().StorePath();
  // Three kinds of damage: text cut off in the middle, valid JSON that is not an object, and an
  // entry that is not an object itself.
  for (const char* damaged : {"{\"a\": {\"type\": \"int\", \"value\": 3", "[1,2]", "{\"a\": 5}"}) {
    // The restart comes before the write, so the ending engine cannot write over the damaged text.
    // The new engine must then read the file no earlier than the first use of Prefs.
    rig.Restart();
    std::ofstream(store) << damaged;
    EXPECT_EQ(rig.Engine().Prefs().GetInt("a", 9), 9) << damaged;
    EXPECT_FALSE(std::filesystem::exists(store)) << damaged;
    EXPECT_EQ(rig.Count(LogType::Error), 1u) << damaged;
    rig.ClearLines();
  }
  // Each round puts one more file aside, and a later one must not replace an earlier one, hence
  // the numbered name.
  EXPECT_TRUE(std::filesystem::exists(store.string() + ".corrupt"));
  EXPECT_TRUE(std::filesystem::exists(store.string() + ".corrupt.1"));
  // The next write makes a good store again.
  rig.Engine().Prefs().SetInt("a", 4);
  rig.Restart();
  EXPECT_EQ(rig.Engine().Prefs().GetInt("a", 9), 4);
}

TEST(PreferencesTest, ADamagedEntryCostsOnlyItselfAndTheOthersSurviveTheNextRestart) {
  EngineRig rig;
  const auto store = rig.Engine().Prefs().StorePath();
  rig.Restart();
  // Two entries are good. The others hold a word where a float belongs, 4294967296, which is 2^32
  // and too big for a 32-bit int, and 1e39, beyond the float maximum of about 3.4e38.
  std::ofstream(store) << R"({"music_muted": {"type": "int", "value": 1}, "music_volume": {"type": "float", "value": "loud"},
                              "big": {"type": "int", "value": 4294967296}, "sound_volume": {"type": "float", "value": 0.5},
                              "huge": {"type": "float", "value": 1e39}})";
  EXPECT_EQ(rig.Engine().Prefs().GetInt("music_muted", 0), 1);
  EXPECT_FLOAT_EQ(rig.Engine().Prefs().GetFloat("sound_volume", 1.0f), 0.5f);
  EXPECT_FLOAT_EQ(rig.Engine().Prefs().GetFloat("music_volume", 1.0f), 1.0f);
  EXPECT_EQ(rig.Engine().Prefs().GetInt("big", 7), 7);
  EXPECT_FLOAT_EQ(rig.Engine().Prefs().GetFloat("huge", 1.0f), 1.0f);  // past a float: not infinity, saved as 0
  ASSERT_EQ(rig.Count(LogType::Error), 1u);
  // The damaged keys are listed in alphabetical order, not in the order of the file.
  EXPECT_TRUE(rig.HasLine("Preferences: the store " + store.string() +
                          " cannot be read (entries it cannot read: 'big' 'huge' 'music_volume'); kept aside as " +
                          store.string() + ".corrupt, the other values stay"));
  EXPECT_TRUE(std::filesystem::exists(store.string() + ".corrupt"));
  // Nothing set in this run: the values that read are on disk all the same.
  rig.Restart();
  EXPECT_EQ(rig.Engine().Prefs().GetInt("music_muted", 0), 1);
  EXPECT_FLOAT_EQ(rig.Engine().Prefs().GetFloat("sound_volume", 1.0f), 0.5f);
  EXPECT_EQ(rig.Count(LogType::Error), 1u);
}

TEST(PreferencesTest, AnUnwritableFolderIsAnErrorLineAndTheValueStaysInMemory) {
  EngineRig rig;
  // Read and search rights stay, so paths in the folder still resolve and only writing fails. Root
  // is not bound by these bits, which is why the test asks access and skips if writing is still
  // possible.
  std::filesystem::permissions(rig.PersistentPath(), std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
  if (::access(rig.PersistentPath().c_str(), W_OK) == 0) GTEST_SKIP() << "running as a user that ignores permissions";
  rig.Engine().Prefs().SetInt("k", 2);
  EXPECT_EQ(rig.Engine().Prefs().GetInt("k", 0), 2);
  EXPECT_EQ(rig.Count(LogType::Error), 1u);
}
