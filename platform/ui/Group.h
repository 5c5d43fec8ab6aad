// A group: a named widget that its member siblings refer to; hiding it hides them all.
#pragma once
#include "platform/ui/Widget.h"

namespace platform::ui {

class Group : public Widget {
 public:
  Group() = default;
};

}  // namespace platform::ui
