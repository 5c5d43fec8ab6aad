#include "platform/engine/Gui.h"

#include <algorithm>

#include "platform/engine/Errors.h"

namespace platform::engine {

void Gui::BeginPass() {
  ++passes_;
  inPass_ = true;
  depth_ = 0;
  last_.swap(current_);
  current_.clear();
  passClicks_.swap(queuedClicks_);
  queuedClicks_.clear();
  passScroll_ = queuedScroll_;
  passScrollPos_ = queuedScrollPos_;
  queuedScroll_ = false;
}

void Gui::EndPass() {
  inPass_ = false;
  // A click that found no button in its pass is dropped, not kept for a later one.
  passClicks_.clear();
  passScroll_ = false;
}

void Gui::RequirePass(const char* call) const {
  if (!inPass_) throw InvalidOperationError(std::string("Gui::") + call + " is only valid inside an interface pass");
}

DrawCommand& Gui::Record(DrawKind kind) {
  DrawCommand& c = current_.emplace_back();
  c.kind = kind;
  c.depth = depth_;
  return c;
}

void Gui::Space(float pixels) {
  RequirePass("Space");
  Record(DrawKind::Space).amount = pixels;
}

bool Gui::Button(const std::string& text, Options options) {
  RequirePass("Button");
  DrawCommand& c = Record(DrawKind::Button);
  c.text = text;
  c.style = skin_.button;
  c.options.assign(options.begin(), options.end());
  if (auto it = std::find(passClicks_.begin(), passClicks_.end(), text); it != passClicks_.end()) {
    passClicks_.erase(it);
    c.clicked = true;
  }
  return c.clicked;
}

void Gui::Label(const std::string& text, const GuiStyle& style, Options options) {
  RequirePass("Label");
  DrawCommand& c = Record(DrawKind::Label);
  c.text = text;
  c.style = style;
  c.options.assign(options.begin(), options.end());
}

void Gui::Label(const Rect& rect, const std::string& text, const GuiStyle& style) {
  RequirePass("Label");
  DrawCommand& c = Record(DrawKind::Label);
  c.text = text;
  c.style = style;
  c.hasRect = true;
  c.rect = rect;
}

Rect Gui::Window(int id, const Rect& rect, const std::function<void(int)>& body, const std::string& title) {
  RequirePass("Window");
  DrawCommand& c = Record(DrawKind::BeginWindow);
  c.id = id;
  c.text = title;
  c.hasRect = true;
  c.rect = rect;
  c.style = skin_.window;
  ++depth_;
  if (body) body(id);
  --depth_;
  Record(DrawKind::EndWindow).id = id;
  return rect;
}

Vector2 Gui::BeginScrollView(Vector2 position, bool alwaysShowHorizontal, bool alwaysShowVertical, Options options) {
  RequirePass("BeginScrollView");
  const Vector2 result = passScroll_ ? passScrollPos_ : position;
  DrawCommand& c = Record(DrawKind::BeginScrollView);
  c.scroll = result;
  c.alwaysShowHorizontal = alwaysShowHorizontal;
  c.alwaysShowVertical = alwaysShowVertical;
  c.options.assign(options.begin(), options.end());
  c.verticalScrollbarWidth = skin_.verticalScrollbar.fixedWidth;
  c.verticalThumbWidth = skin_.verticalScrollbarThumb.fixedWidth;
  ++depth_;
  return result;
}

void Gui::EndScrollView() {
  RequirePass("EndScrollView");
  if (depth_ > 0) --depth_;
  Record(DrawKind::EndScrollView);
}

void Gui::BeginVertical(Options options) {
  RequirePass("BeginVertical");
  Record(DrawKind::BeginVertical).options.assign(options.begin(), options.end());
  ++depth_;
}

void Gui::EndVertical() {
  RequirePass("EndVertical");
  if (depth_ > 0) --depth_;
  Record(DrawKind::EndVertical);
}

void Gui::Click(const std::string& text) { queuedClicks_.push_back(text); }

void Gui::ScrollTo(Vector2 position) {
  queuedScroll_ = true;
  queuedScrollPos_ = position;
}

std::vector<std::string> Gui::Texts(DrawKind kind) const {
  std::vector<std::string> out;
  for (auto& c : LastPass()) {
    if (c.kind == kind) out.push_back(c.text);
  }
  return out;
}

}  // namespace platform::engine
