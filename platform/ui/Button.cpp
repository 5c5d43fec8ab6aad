#include "platform/ui/Button.h"

namespace platform::ui {

void Button::SetClickHandler(Handler handler) {
  handlers_.clear();
  AddClickHandler(std::move(handler));
}

void Button::AddClickHandler(Handler handler) {
  if (handler) handlers_.push_back(std::move(handler));
}

void Button::Click() {
  const auto handlers = handlers_;
  for (const auto& handler : handlers) handler();
}

}  // namespace platform::ui
