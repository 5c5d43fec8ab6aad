// The interface's font lookup: the UI toolkit's, with the default asset package searched between the
// built-in resources and the operating system, so fonts can ship with the application or arrive with the
// downloaded content. It replaces the toolkit's lookup, so text fields use it too. Main thread.
#pragma once
#include <string>

#include "platform/ui/UiFont.h"

class FontManager {
 public:
  // The font for `name`, never null; each name is searched once, then answered from the registry. Order:
  // a "ui://" package font; the registry; the built-in resources under `name`, then "Fonts/" + `name`; the
  // default package at the location `name` (once the package system is initialised); the operating
  // system (a comma list names several families); then a second name of the default font, or
  // "Arial.ttf". Fails with "Failed to load font '<name>'" when even that is absent, and when the package
  // system gives no handle at all.
  static platform::ui::UiFont& GetFont(const std::string& name);
};
