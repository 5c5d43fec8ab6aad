// A held Lua value: a reference in the state's registry, shared by copies and released when the last copy
// goes (or at once by Reset). A reference into a state that has ended is dead and does nothing.
// Main thread only.
#pragma once
#include <memory>

#include "platform/interpreter/Interpreter.h"

namespace platform::interpreter {

class LuaRef {
 public:
  LuaRef() = default;
  // Holds the value at `index` of L (which must be the interpreter's state); nil gives an empty reference.
  static LuaRef At(lua_State* L, int index);

  // True while the state runs and the reference holds a value.
  bool IsAlive() const noexcept { return slot_ && !slot_->released && slot_->life->state; }
  explicit operator bool() const noexcept { return IsAlive(); }
  // Pushes the value, or nil when dead; returns the state, or null (nothing pushed) when it has ended.
  lua_State* Push() const;
  // Lets go of the value; other copies let go too.
  void Reset();

  // Calls the held function with the arguments converted to Lua; an error in the function is reported
  // (Interpreter::Report) and gives R's default value. A dead reference does nothing. Defined in Convert.h.
  template <class R = void, class... A>
  R Call(const A&... args) const;

 private:
  struct Slot {
    Slot(std::shared_ptr<StateLife> l, int r) : life(std::move(l)), ref(r) {}
    Slot(const Slot&) = delete;
    Slot& operator=(const Slot&) = delete;
    ~Slot();
    std::shared_ptr<StateLife> life;
    int ref;
    bool released = false;
  };
  std::shared_ptr<Slot> slot_;
};

}  // namespace platform::interpreter
