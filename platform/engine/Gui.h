// The immediate-mode interface: the pass that components draw in through their OnGuiPass hook.
// Calls are valid only inside a pass. Each pass records what was drawn (LastPass), so tests and the terminal
// view can read it; a click or a scroll is queued by the caller and delivered in the next pass.
#pragma once
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

namespace platform::engine {

struct Vector2 {
  float x = 0;
  float y = 0;
  friend bool operator==(const Vector2&, const Vector2&) = default;
};

struct Rect {
  float x = 0;
  float y = 0;
  float width = 0;
  float height = 0;
  friend bool operator==(const Rect&, const Rect&) = default;
};

struct Color {
  float r = 0;
  float g = 0;
  float b = 0;
  float a = 1;
  friend bool operator==(const Color&, const Color&) = default;
};

struct GuiStyleState {
  Color textColor;
};

// How a piece of text or a control looks; 0 sizes mean "the default".
struct GuiStyle {
  int fontSize = 0;
  GuiStyleState normal;
  float fixedWidth = 0;
  float fixedHeight = 0;
};

// The styles every control takes by default.
struct GuiSkin {
  GuiStyle label;
  GuiStyle button;
  GuiStyle window;
  GuiStyle verticalScrollbar;
  GuiStyle verticalScrollbarThumb;
};

// A size request of an automatically laid-out control.
struct GuiLayoutOption {
  enum class Kind { Width, Height };
  Kind kind;
  float value;
  static GuiLayoutOption Width(float w) { return {Kind::Width, w}; }
  static GuiLayoutOption Height(float h) { return {Kind::Height, h}; }
  friend bool operator==(const GuiLayoutOption&, const GuiLayoutOption&) = default;
};

enum class DrawKind { Space, Button, Label, BeginWindow, EndWindow, BeginScrollView, EndScrollView, BeginVertical, EndVertical };

// One recorded call of a pass.
struct DrawCommand {
  DrawKind kind;
  std::string text;          // button and label text, window title
  int id = 0;                // window id
  float amount = 0;          // space
  bool hasRect = false;      // placed by a rectangle rather than by the layout
  Rect rect;
  GuiStyle style;
  std::vector<GuiLayoutOption> options;
  Vector2 scroll;            // scroll view position
  bool alwaysShowHorizontal = false;
  bool alwaysShowVertical = false;
  float verticalScrollbarWidth = 0;  // the skin's fixed widths when a scroll view begins
  float verticalThumbWidth = 0;
  bool clicked = false;      // a button that reported a click
  int depth = 0;             // nesting inside windows, scroll views and groups
};

class Gui {
 public:
  using Options = std::initializer_list<GuiLayoutOption>;

  // Called by the engine around each interface pass.
  void BeginPass();
  void EndPass();
  std::int64_t Passes() const noexcept { return passes_; }
  bool InPass() const noexcept { return inPass_; }

  // Laid-out controls. Each raises InvalidOperationError outside a pass.
  void Space(float pixels);
  // True in the pass that delivers a click queued for a button with this text.
  bool Button(const std::string& text, Options options = {});
  void Label(const std::string& text, const GuiStyle& style, Options options = {});
  // A label placed at `rect`; the text starts at its top edge.
  void Label(const Rect& rect, const std::string& text, const GuiStyle& style);
  // A laid-out window: runs `body(id)` inside it and returns the window's rectangle.
  Rect Window(int id, const Rect& rect, const std::function<void(int)>& body, const std::string& title);
  // Begins a scroll view at `position`; returns the position to keep (a queued scroll, else `position`).
  Vector2 BeginScrollView(Vector2 position, bool alwaysShowHorizontal, bool alwaysShowVertical, Options options = {});
  void EndScrollView();
  void BeginVertical(Options options = {});
  void EndVertical();

  GuiSkin& Skin() noexcept { return skin_; }

  // Input for the next pass: a click on the first button with `text`; a scroll of the next scroll views.
  void Click(const std::string& text);
  void ScrollTo(Vector2 position);

  // What the last finished pass drew, in call order; the current pass while one runs.
  const std::vector<DrawCommand>& LastPass() const noexcept { return inPass_ ? last_ : current_; }
  const std::vector<DrawCommand>& CurrentPass() const noexcept { return current_; }
  // The texts of the last finished pass's controls of `kind`, in order.
  std::vector<std::string> Texts(DrawKind kind) const;

 private:
  DrawCommand& Record(DrawKind kind);
  void RequirePass(const char* call) const;

  std::int64_t passes_ = 0;
  bool inPass_ = false;
  int depth_ = 0;
  GuiSkin skin_;
  std::vector<std::string> queuedClicks_;
  std::vector<std::string> passClicks_;
  bool queuedScroll_ = false;
  bool passScroll_ = false;
  Vector2 queuedScrollPos_;
  Vector2 passScrollPos_;
  std::vector<DrawCommand> current_;
  std::vector<DrawCommand> last_;
};

}  // namespace platform::engine
