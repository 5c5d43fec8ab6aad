/*
 * Title changes are announced as a batch on the root; a click runs over a copy of the handlers.
 */
#include "platform/ui/Button.h"

#include "platform/ui/Root.h"

namespace platform::ui {

void Button::SetTitle(std::string title) {
  if (title == title_) return;
  Root::ChangeBatch change;
  title_ = std::move(title);
}

void Button::SetClickHandler(Handler handler) {
  handlers_.clear();
  AddClickHandler(std::move(handler));
}

void Button::AddClickHandler(Handler handler) {
  if (handler) handlers_.push_back(std::move(handler));
}

void Button::Click() {
  // The copy keeps the loop valid when a handler clears handlers_.
  const auto handlers = handlers_;
  for (const auto& handler : handlers) handler();
}

}  // namespace platform::ui
