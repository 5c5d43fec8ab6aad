// A text field: a text with a format (font name, size, colour). It finds its font through the font
// registry's lookup when a format is applied, and, while it still has none, when it lays out or redraws.
#pragma once
#include <string>

#include "platform/engine/Object.h"
#include "platform/ui/UiFont.h"
#include "platform/ui/Widget.h"

namespace platform::ui {

struct TextFormat {
  std::string font;  // empty: the toolkit's default font
  int size = 12;
  std::string color = "#000000";
  friend bool operator==(const TextFormat&, const TextFormat&) = default;
};

class TextField : public Widget {
 public:
  TextField() = default;

  const std::string& Text() const noexcept { return text_; }
  // Sets the text and lays it out. A failed font lookup is the lookup's error.
  void SetText(std::string text);
  const TextFormat& Format() const noexcept { return format_; }
  // Applies `format`: its font, or the default font when it names none, comes from the lookup.
  void SetTextFormat(TextFormat format);
  // Draws the text again (the terminal view calls it as it draws).
  void Redraw();

  // The font it draws with; null until it has looked one up.
  UiFont* Font() const noexcept { return font_.Get(); }
  // How often the text has changed, for views that redraw on a change.
  std::uint64_t TextRevision() const noexcept { return revision_; }

 private:
  void EnsureFont();

  std::string text_;
  TextFormat format_;
  engine::Ref<UiFont> font_;
  std::uint64_t revision_ = 0;
};

}  // namespace platform::ui
