// A window: a content pane (a package component) shown in the root. The first show runs OnInit, every show
// then runs OnShown; a hide runs OnHide. Subclasses override the three notifications. Main thread.
#pragma once
#include <memory>

#include "platform/engine/Object.h"
#include "platform/ui/Widget.h"

namespace platform::ui {

class Root;

class Window : public Widget {
 public:
  Window() = default;
  // A window that goes leaves the root.
  ~Window() override;

  Container* ContentPane() const noexcept { return contentPane_.get(); }
  // The window owns the pane from now on; its size becomes the pane's.
  void SetContentPane(std::unique_ptr<Container> pane);

  // Puts the window on top of the root's windows (again: moves it on top and notifies again).
  void Show();
  void Hide();
  bool IsShowing() const noexcept { return static_cast<bool>(root_); }
  // Centres the window in the root.
  void Center();

 protected:
  virtual void OnInit() {}
  virtual void OnShown() {}
  virtual void OnHide() {}

 private:
  std::unique_ptr<Container> contentPane_;
  engine::Ref<Root> root_;  // the root while showing; a reference, so a window that outlives the root is safe
  bool inited_ = false;
};

}  // namespace platform::ui
