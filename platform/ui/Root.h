// The root of the interface: the screen in design units (content scaling) and the windows shown on it,
// bottom to top. One for the whole interface. Main thread.
#pragma once
#include <string>
#include <vector>

#include "platform/engine/Object.h"

namespace platform::ui {

class Button;
class Window;

// How the design resolution is fitted to the screen.
enum class ScreenMatchMode : int {
  MatchWidthOrHeight = 0,  // the whole design fits: the smaller of the two ratios
  MatchWidth = 1,
  MatchHeight = 2,
};

class Root : public engine::Object {
 public:
  static Root& Instance();
  // Drops the root, so that the next Instance() makes one for the running engine: for tests, each of which
  // starts with a root of its own engine's screen.
  static void ResetForTests();

  // Told of changes to what the interface shows (texts, values, titles, visibility, windows shown), so a
  // view can draw a state before it is overwritten. A change comes as a batch: one call before its first
  // step, one after its last.
  class ChangeListener {
   public:
    // What is shown now is about to change.
    virtual void BeforeChange() = 0;
    virtual void AfterChange() noexcept = 0;

   protected:
    ~ChangeListener() = default;
  };
  // Makes the changes made while it lives one batch; they nest. Widgets make each change a batch of its
  // own; code whose changes belong together (a bar and the number beside it) holds one over them, so that
  // no view draws one without the other.
  class ChangeBatch {
   public:
    ChangeBatch();
    ~ChangeBatch();
    ChangeBatch(const ChangeBatch&) = delete;
    ChangeBatch& operator=(const ChangeBatch&) = delete;
  };
  // The listener must be removed before it goes.
  void AddChangeListener(ChangeListener& listener);
  void RemoveChangeListener(ChangeListener& listener) noexcept;
  // Whether a batch is under way: what is shown may be half made.
  bool Changing() const noexcept { return batchDepth_ > 0; }

  // The screen in pixels; the running engine's when the root is made (1387 x 640 without an engine).
  void SetScreenSize(int width, int height);
  // Scales content so that a design of `designWidth` x `designHeight` fits the screen by `mode`.
  void SetContentScaleFactor(int designWidth, int designHeight, ScreenMatchMode mode = ScreenMatchMode::MatchWidthOrHeight);
  float ContentScale() const noexcept { return scale_; }
  // The root's size in design units.
  float Width() const noexcept { return width_; }
  float Height() const noexcept { return height_; }

  // The windows shown, bottom to top.
  const std::vector<engine::Ref<Window>>& Windows() const noexcept { return windows_; }
  // The topmost visible button, in the shown windows, whose title or name is `titleOrName`; null for none.
  Button* FindButton(const std::string& titleOrName) const;
  // Clicks that button; false when there is none.
  bool ClickButton(const std::string& titleOrName);

 private:
  friend class Window;
  Root();
  void Add(Window& window);
  void Remove(Window& window);
  void Update();

  int screenWidth_ = 1387, screenHeight_ = 640;
  int designWidth_ = 0, designHeight_ = 0;
  ScreenMatchMode mode_ = ScreenMatchMode::MatchWidthOrHeight;
  float scale_ = 1, width_ = 1387, height_ = 640;
  std::vector<engine::Ref<Window>> windows_;
  std::vector<ChangeListener*> listeners_;
  int batchDepth_ = 0;
};

}  // namespace platform::ui
