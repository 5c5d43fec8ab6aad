#include "resources/GroupName.h"

#include <gtest/gtest.h>

namespace {

TEST(GroupNameTest, EveryGroupHasItsValueAndItsNameAsWritten) {
  struct Case {
    GroupName group;
    int value;
    const char* name;
  } cases[] = {
      {GroupName::UIGroup, 0, "UIGroup"},           {GroupName::HotGroup, 1, "HotGroup"},
      {GroupName::DatasGroup, 2, "DatasGroup"},     {GroupName::PrefabGroup, 3, "PrefabGroup"},
      {GroupName::SceneGroup, 4, "SceneGroup"},     {GroupName::AudioClipGroup, 5, "AudioClipGroup"},
      {GroupName::IconGroup, 6, "IconGroup"},       {GroupName::EffectGroup, 7, "EffectGroup"},
      {GroupName::AnimationGroup, 8, "AnimationGroup"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(static_cast<int>(c.group), c.value) << c.name;
    EXPECT_EQ(ToString(c.group), c.name);
  }
  EXPECT_EQ(ToString(GroupName::AudioClipGroup) + "_" + "click", "AudioClipGroup_click");
  EXPECT_EQ(ToString(static_cast<GroupName>(42)), "42");
}

}  // namespace
