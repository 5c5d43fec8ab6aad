// The immediate-mode interface: the pass that components draw in through their OnGuiPass hook.
#pragma once
#include <cstdint>

namespace platform::engine {

class Gui {
 public:
  // Called by the engine around each interface pass.
  void BeginPass() { ++passes_; }
  void EndPass() {}
  std::int64_t Passes() const noexcept { return passes_; }

 private:
  std::int64_t passes_ = 0;
};

}  // namespace platform::engine
