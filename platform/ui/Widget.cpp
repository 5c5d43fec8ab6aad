/*
 * Links widgets into a tree and answers whether one is visible; a widget counts as visible only
 * while it and the groups above it all are.
 */
#include "platform/ui/Widget.h"

#include "platform/ui/Group.h"
#include "platform/ui/Root.h"

namespace platform::ui {

void Widget::SetVisible(bool visible) {
  // Setting the present value again returns before any change batch is opened.
  if (visible == visible_) return;
  Root::ChangeBatch change;
  visible_ = visible;
}

bool Widget::VisibleWithGroups() const noexcept {
  // Groups may nest; a cycle in a bad description ends after 64 steps.
  int guard = 64;
  for (const Widget* w = this; w && guard-- > 0; w = w->group_) {
    if (!w->visible_) return false;
  }
  return true;
}

Widget& Container::AddChild(std::unique_ptr<Widget> child) {
  // The parent link comes first: after the move below, child is null.
  child->parent_ = this;
  children_.push_back(std::move(child));
  return *children_.back();
}

Widget* Container::GetChild(const std::string& name) const noexcept {
  for (auto& child : children_) {
    if (child->Name() == name) return child.get();
  }
  return nullptr;
}

}  // namespace platform::ui
