// UIUpdate for the game logic: the update window's steps and dialogs. A confirm action is held until the
// next prompt replaces it.
#include "bindings/Bindings.h"
#include "launch/UIUpdate.h"
#include "platform/interpreter/Binding.h"

using platform::interpreter::ClassBinding;
using Type = UIUpdate::ProgressLoadingType;

void BindUIUpdate(lua_State* L) {
  // The builder has a name, unlike in the plainer bindings, because the loop at the end adds
  // further constants to it after the chain is finished.
  ClassBinding<UIUpdate> b(L, "UIUpdate");
  // ProgressLoadingType is published as a map from name to number. The numbers are cast from the
  // enum, so they follow it if it is renumbered, but a new enumerator has to be added to the map
  // by hand.
  b.Property<&UIUpdate::Instance>("Instance")
      .Constant("ProgressLoadingType", std::map<std::string, int>{{"None", static_cast<int>(Type::None)},
                                                                    {"Simple", static_cast<int>(Type::Simple)},
                                                                    {"Size", static_cast<int>(Type::Size)}})
      .Method<[](UIUpdate& w, Type type, const std::string& des, std::int64_t percent, std::int64_t max, bool reset) {
        // All five values are parameters of the lambda, with no defaults. The two amounts are
        // 64-bit, so values above 2147483647 pass through whole.
        w.SetProgress(type, des, percent, max, reset);
      }>("SetProgress")
      .Method<[](UIUpdate& w, const std::string& des) { w.ShowExit(des); },
              [](UIUpdate& w, const std::string& des, std::function<void()> congirm) { w.ShowExit(des, std::move(congirm)); }>(
          "ShowExit")
      .Method<&UIUpdate::ShowCheck>("ShowCheck")
      .Method<&UIUpdate::ShowForceUpdate>("ShowForceUpdate");
  // The first entry spells out std::pair so that the list's element type can be deduced; the other
  // entries convert to it. Each text is copied into a string when the binding runs.
  for (auto [name, text] : {std::pair{"desVykInit", UIUpdate::desVykInit}, {"desSeverVersion", UIUpdate::desSeverVersion},
                            {"desVykInitPackage", UIUpdate::desVykInitPackage}, {"desVykGetVersion", UIUpdate::desVykGetVersion},
                            {"desVykReqManifest", UIUpdate::desVykReqManifest}, {"desVykAddFont", UIUpdate::desVykAddFont},
                            {"desVykUpdate", UIUpdate::desVykUpdate}, {"desInit", UIUpdate::desInit},
                            {"desCheckVersion", UIUpdate::desCheckVersion}, {"desCompareVersion", UIUpdate::desCompareVersion},
                            {"desUpdate", UIUpdate::desUpdate}, {"desLoadAOT", UIUpdate::desLoadAOT},
                            {"desInitAssetMgr", UIUpdate::desInitAssetMgr}, {"desInitGameApp", UIUpdate::desInitGameApp}})
    b.Constant(name, std::string(text));
}
