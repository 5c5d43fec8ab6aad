/*
 * Changes the text inside a root change batch, and only when it differs; a font is looked up with
 * each format, or later when none is held.
 */
#include "platform/ui/TextField.h"

#include "platform/ui/FontRegistry.h"
#include "platform/ui/Root.h"
#include "platform/ui/ToolkitSettings.h"

namespace platform::ui {

void TextField::SetText(std::string text) {
  if (text != text_) {
    Root::ChangeBatch change;
    ++revision_;
    text_ = std::move(text);
  }
  // Equal text gets a font too.
  EnsureFont();
}

void TextField::SetTextFormat(TextFormat format) {
  format_ = std::move(format);
  font_ = &FontRegistry::GetFont(format_.font.empty() ? ToolkitSettings::defaultFont : format_.font);
}

void TextField::Redraw() { EnsureFont(); }

void TextField::EnsureFont() {
  if (!font_) font_ = &FontRegistry::GetFont(ToolkitSettings::defaultFont);
}

}  // namespace platform::ui
