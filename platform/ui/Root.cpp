/*
 * Keeps the shown windows, the scaling from pixels to design units, and the batches that tell
 * listeners of changes. The button search walks windows and children from last to first, so the
 * topmost match wins. Batches share one depth count on the root: the outermost calls BeforeChange
 * as it opens and AfterChange as it closes, and nested ones are silent.
 */
#include "platform/ui/Root.h"

#include <algorithm>
#include <memory>

#include "platform/engine/Engine.h"
#include "platform/ui/Button.h"
#include "platform/ui/Window.h"

namespace platform::ui {

namespace {

// Searches depth first. A container is searched but not matched itself, and a hidden child is
// skipped with everything inside it.
Button* FindIn(const Container& container, const std::string& titleOrName) {
  const auto& children = container.Children();
  for (auto it = children.rbegin(); it != children.rend(); ++it) {
    Widget& child = **it;
    if (!child.VisibleWithGroups()) continue;
    if (auto* inner = child.As<Container>()) {
      if (Button* found = FindIn(*inner, titleOrName)) return found;
    } else if (auto* button = child.As<Button>(); button && (button->Title() == titleOrName || button->Name() == titleOrName)) {
      return button;
    }
  }
  return nullptr;
}

std::unique_ptr<Root>& Made() {
  static std::unique_ptr<Root> root;
  return root;
}

}  // namespace

Root& Root::Instance() {
  auto& root = Made();
  if (!root) root.reset(new Root);
  return *root;
}

void Root::ResetForTests() { Made().reset(); }

Root::ChangeBatch::ChangeBatch() {
  Root& root = Instance();
  if (root.batchDepth_ == 0) {
    // A copy: a listener may remove itself as it is told.
    const auto listeners = root.listeners_;
    for (ChangeListener* listener : listeners) listener->BeforeChange();
  }
  // Raised only after the listeners were told: if BeforeChange throws, no destructor runs for this
  // batch, and the count is still right.
  ++root.batchDepth_;
}

Root::ChangeBatch::~ChangeBatch() {
  Root& root = Instance();
  if (--root.batchDepth_ > 0) return;
  // The depth is already 0 here, so Changing() is false inside AfterChange.
  const auto listeners = root.listeners_;
  for (ChangeListener* listener : listeners) listener->AfterChange();
}

void Root::AddChangeListener(ChangeListener& listener) { listeners_.push_back(&listener); }

void Root::RemoveChangeListener(ChangeListener& listener) noexcept { std::erase(listeners_, &listener); }

Root::Root() : engine::Object("Root") {
  if (auto* engine = engine::Engine::TryCurrent())
    SetScreenSize(engine->App().screenWidth, engine->App().screenHeight);
}

void Root::SetScreenSize(int width, int height) {
  // At least one pixel each way keeps scale_ above zero for the divisions in Update.
  screenWidth_ = std::max(width, 1);
  screenHeight_ = std::max(height, 1);
  Update();
}

void Root::SetContentScaleFactor(int designWidth, int designHeight, ScreenMatchMode mode) {
  designWidth_ = designWidth;
  designHeight_ = designHeight;
  mode_ = mode;
  Update();
}

void Root::Update() {
  // A 1920 x 1080 screen with a 1280 x 640 design gives ratios 1.5 and 1.6875; the default mode
  // takes 1.5, and the root measures 1280 x 720. Without a design size, units are pixels.
  scale_ = 1;
  if (designWidth_ > 0 && designHeight_ > 0) {
    const float byWidth = static_cast<float>(screenWidth_) / static_cast<float>(designWidth_);
    const float byHeight = static_cast<float>(screenHeight_) / static_cast<float>(designHeight_);
    switch (mode_) {
      case ScreenMatchMode::MatchWidth: scale_ = byWidth; break;
      case ScreenMatchMode::MatchHeight: scale_ = byHeight; break;
      default: scale_ = std::min(byWidth, byHeight); break;
    }
  }
  width_ = static_cast<float>(screenWidth_) / scale_;
  height_ = static_cast<float>(screenHeight_) / scale_;
}

void Root::Add(Window& window) {
  // A window already shown moves to the top instead of being listed twice.
  Remove(window);
  windows_.emplace_back(window);
}

void Root::Remove(Window& window) {
  // Entries whose window no longer exists are swept out as well.
  std::erase_if(windows_, [&](const engine::Ref<Window>& w) { return !w || w.Get() == &window; });
}

Button* Root::FindButton(const std::string& titleOrName) const {
  for (auto it = windows_.rbegin(); it != windows_.rend(); ++it) {
    Window* window = it->Get();
    if (!window || !window->Visible() || !window->ContentPane()) continue;
    if (Button* found = FindIn(*window->ContentPane(), titleOrName)) return found;
  }
  return nullptr;
}

bool Root::ClickButton(const std::string& titleOrName) {
  Button* button = FindButton(titleOrName);
  if (!button) return false;
  button->Click();
  return true;
}

}  // namespace platform::ui
