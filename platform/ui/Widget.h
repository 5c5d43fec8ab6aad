// The toolkit's retained objects: a widget has a name, a place and a size, and is visible or hidden, on its
// own and through the group it belongs to; a container holds named children (a package's component).
// Main thread. Widgets are engine objects, so a handler that outlives one can test whether it still lives.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "platform/engine/Object.h"

namespace platform::ui {

class Container;
class Group;

class Widget : public engine::Object {
 public:
  Widget() = default;
  ~Widget() override = default;

  bool Visible() const noexcept { return visible_; }
  void SetVisible(bool visible);
  // Visible, and so is every group it belongs to (a group hides its members with it).
  bool VisibleWithGroups() const noexcept;

  float X() const noexcept { return x_; }
  float Y() const noexcept { return y_; }
  float Width() const noexcept { return width_; }
  float Height() const noexcept { return height_; }
  void SetPosition(float x, float y) noexcept { x_ = x, y_ = y; }
  virtual void SetSize(float width, float height) { width_ = width, height_ = height; }

  // The container that holds it; null for a top-level object.
  Container* Parent() const noexcept { return parent_; }
  // The group it belongs to, a sibling in the same container; null for none.
  Group* GroupOf() const noexcept { return group_; }
  void SetGroup(Group* group) noexcept { group_ = group; }

  // The kind test: this widget as T, or null when it is of another kind.
  template <class T>
  T* As() noexcept {
    return dynamic_cast<T*>(this);
  }
  template <class T>
  const T* As() const noexcept {
    return dynamic_cast<const T*>(this);
  }

 private:
  friend class Container;
  bool visible_ = true;
  float x_ = 0, y_ = 0, width_ = 0, height_ = 0;
  Container* parent_ = nullptr;
  Group* group_ = nullptr;
};

// A widget with named children, in drawing order. It owns them.
class Container : public Widget {
 public:
  Container() = default;

  // Adds `child` at the end; returns it.
  Widget& AddChild(std::unique_ptr<Widget> child);
  // The first direct child named `name`, or null.
  Widget* GetChild(const std::string& name) const noexcept;
  const std::vector<std::unique_ptr<Widget>>& Children() const noexcept { return children_; }

 private:
  std::vector<std::unique_ptr<Widget>> children_;
};

}  // namespace platform::ui
