// The asset groups into which package content is divided. A location is the group's name, "_" and the
// asset's name (AudioClipGroup + "_" + "click" is "AudioClipGroup_click").
#pragma once
#include <string>

enum class GroupName {
  UIGroup = 0,
  HotGroup = 1,
  DatasGroup = 2,
  PrefabGroup = 3,
  SceneGroup = 4,
  AudioClipGroup = 5,
  IconGroup = 6,
  EffectGroup = 7,
  AnimationGroup = 8,
};

// The enumerator's name as written ("AudioClipGroup"); a value outside the enumeration gives its number.
inline std::string ToString(GroupName group) {
  switch (group) {
    case GroupName::UIGroup: return "UIGroup";
    case GroupName::HotGroup: return "HotGroup";
    case GroupName::DatasGroup: return "DatasGroup";
    case GroupName::PrefabGroup: return "PrefabGroup";
    case GroupName::SceneGroup: return "SceneGroup";
    case GroupName::AudioClipGroup: return "AudioClipGroup";
    case GroupName::IconGroup: return "IconGroup";
    case GroupName::EffectGroup: return "EffectGroup";
    case GroupName::AnimationGroup: return "AnimationGroup";
  }
  return std::to_string(static_cast<int>(group));
}
