/*
 * Moves a window in and out of the root; root_ is set on showing and cleared on hiding, before the
 * hooks run.
 */
#include "platform/ui/Window.h"

#include "platform/ui/Root.h"

namespace platform::ui {

Window::~Window() {
  if (root_) root_->Remove(*this);
}

void Window::SetContentPane(std::unique_ptr<Container> pane) {
  contentPane_ = std::move(pane);
  if (contentPane_) SetSize(contentPane_->Width(), contentPane_->Height());
}

void Window::Show() {
  // The showing and what its hooks set are one change.
  Root::ChangeBatch change;
  Root& root = Root::Instance();
  root.Add(*this);
  root_ = &root;
  SetVisible(true);
  if (!inited_) {
    // Set before the call, so a Show made inside OnInit does not run OnInit again.
    inited_ = true;
    OnInit();
  }
  OnShown();
}

void Window::Hide() {
  if (!root_) return;
  Root::ChangeBatch change;
  root_->Remove(*this);
  // Cleared before OnHide, so the hook already finds IsShowing false.
  root_ = nullptr;
  OnHide();
}

void Window::Center() {
  const Root& root = Root::Instance();
  SetPosition((root.Width() - Width()) / 2, (root.Height() - Height()) / 2);
}

}  // namespace platform::ui
