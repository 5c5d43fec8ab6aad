// A button: a title and click handlers. A click runs the handlers that were installed when it began, in
// the order they were added, so a handler may replace them for the next click.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "platform/ui/Widget.h"

namespace platform::ui {

class Button : public Widget {
 public:
  using Handler = std::function<void()>;

  Button() = default;

  const std::string& Title() const noexcept { return title_; }
  void SetTitle(std::string title);

  // Replaces every click handler by `handler`.
  void SetClickHandler(Handler handler);
  void AddClickHandler(Handler handler);
  void ClearClickHandlers() noexcept { handlers_.clear(); }
  std::size_t ClickHandlerCount() const noexcept { return handlers_.size(); }

  // Delivers a click (the views and tests call it). A handler's error reaches the caller.
  void Click();

 private:
  std::string title_;
  std::vector<Handler> handlers_;
};

}  // namespace platform::ui
