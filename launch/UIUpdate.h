// The update window: the launcher's one screen before the game logic takes over. It shows the current
// start-up step, a progress bar with its number while content downloads, and a message tip with a confirm
// and a cancel button. Made on first use and left open for the rest of the run. Main thread; every
// operation returns at once, none waits for a button.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui/Button.h"
#include "platform/ui/Group.h"
#include "platform/ui/ProgressBar.h"
#include "platform/ui/TextField.h"
#include "platform/ui/Window.h"

class UIUpdate : public platform::ui::Window {
 public:
  // The display mode of SetProgress.
  enum class ProgressLoadingType {
    None = 0,    // step text only
    Simple = 1,  // `percent` is a percentage from 0 to 100
    Size = 2,    // `percent` is a byte count out of a total in bytes
  };

  static constexpr std::string_view desVykInit = "正在初始化······";
  static constexpr std::string_view desSeverVersion = "正在请求资源版本······";
  static constexpr std::string_view desVykInitPackage = "正在初始化资源管理······";
  static constexpr std::string_view desVykGetVersion = "正在获取远端版本号······";
  static constexpr std::string_view desVykReqManifest = "正在请求资源列表······";
  static constexpr std::string_view desVykAddFont = "正在加载字体······";
  static constexpr std::string_view desVykUpdate = "开始更新······";
  static constexpr std::string_view desInit = "正在初始化数据······";
  static constexpr std::string_view desCheckVersion = "正在检查版本······";
  static constexpr std::string_view desCompareVersion = "正在对比版本······";
  // The only step text that shows the bar and the number.
  static constexpr std::string_view desUpdate = "正在更新中······";
  static constexpr std::string_view desLoadAOT = "正在补充元数据······";
  static constexpr std::string_view desInitAssetMgr = "正在初始化资源映射······";
  static constexpr std::string_view desInitGameApp = "正在初始化游戏资源······";

  UIUpdate() = default;

  // The single window; the first call makes and shows it (from the added interface package "UIUpdate").
  // Never re-checked: a window hidden since is answered as it is.
  static UIUpdate& Instance();

  // Shows the step text `des` and, for desUpdate only, the bar and the number: a percentage (Simple), or
  // `percent` bytes of `MaxLenth` in MiB (Size), after the slash the first non-zero total ever passed.
  void SetProgress(ProgressLoadingType type, std::string_view des, std::int64_t percent, std::int64_t MaxLenth,
                   bool reset);
  // Opens the tip with `des`: cancel quits; confirm quits when `congirm` is empty, else closes the tip and
  // runs it. Replaces the buttons' handlers of an earlier prompt.
  void ShowExit(std::string_view des, std::function<void()> congirm = nullptr);
  // Asks to confirm a download of `size` MiB: cancel quits, confirm closes the tip.
  void ShowCheck(double size);
  // Asks for a new application package: confirm opens `url` and quits, cancel quits.
  void ShowForceUpdate(const std::string& url);

  // Closes the window, so that the next Instance() makes a new one: for tests, each of which starts without.
  static void ResetForTests() { _instance.reset(); }

 protected:
  void OnInit() override;
  void OnShown() override;
  void OnHide() override;

 private:
  static std::unique_ptr<UIUpdate> CreatUIUpdate();
  // The content pane's child `name` of kind T; a missing one is reported and stood in for by a widget that
  // is never shown, so the window still answers every call.
  template <class T>
  T* Bind(const char* name, const char* kind);
  void ShowTip(std::string_view text);
  static void Quit();

  static inline std::unique_ptr<UIUpdate> _instance;

  platform::ui::ProgressBar* pro = nullptr;
  platform::ui::TextField* title = nullptr;
  platform::ui::TextField* txtProgress = nullptr;
  ProgressLoadingType curLoadingType = ProgressLoadingType::None;
  std::int64_t targetPercent = 0;
  std::int64_t MaxLenth = 0;
  std::int64_t max = 0;
  platform::ui::Group* updateTip = nullptr;
  platform::ui::TextField* content = nullptr;
  platform::ui::Button* btnConfirm = nullptr;
  platform::ui::Button* btnCancel = nullptr;

  std::vector<std::unique_ptr<platform::ui::Widget>> standIns_;
  bool reportMissing_ = true;
};
